// What an ODS export shows elsewhere: each kind of cell (times in both styles, a date-time under a
// time format, a date, a percentage, currencies, a general number, a text, a boolean) written by
// our writer is read back by our reader with its exact number and its format, and LibreOffice
// (headless, a private profile) shows it as the window does and keeps its value and format when it
// saves the file as XLSX.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "formula/value.hpp"
#include "interchange/csv.hpp"
#include "interchange/ods.hpp"
#include "interchange/xlsx.hpp"
#include "model/numeric.hpp"
#include "model/typed_input.hpp"
#include "model/value_display.hpp"
#include "test_support.hpp"
#include "testkit/peers.hpp"

namespace tabrin::interchange {
namespace {

namespace fs = std::filesystem;
using model::CellFormat;
using model::Currency;
using model::DateFormat;
using model::TimeFormat;

struct Case {
  const char* what;
  std::string raw;
  CellFormat format;
  // What the window shows, and LibreOffice with it.
  std::string shown;
  // The format the cell has after our reader, and after LibreOffice's XLSX and our XLSX reader
  // (currency formats are not kept by the readers).
  CellFormat read_back;
};

// A typed input as the window stores it.
model::InterpretedInput typed(std::string_view text) {
  return model::interpret_input(text, Currency::USD);
}

std::vector<Case> cases() {
  const auto h24 = CellFormat::time(TimeFormat::H24);
  const auto h12 = CellFormat::time(TimeFormat::H12);
  const auto iso = CellFormat::date(DateFormat::Iso);
  return {
      {"typed 9:30", typed("9:30").raw, h24, "09:30", h24},
      {"9:30 in 12-hour style", typed("9:30").raw, h12, "9:30 AM", h12},
      {"21:30 in 12-hour style", typed("21:30").raw, h12, "9:30 PM", h12},
      {"00:05 in 12-hour style", typed("0:05").raw, h12, "12:05 AM", h12},
      {"an XLSX hh:mm:ss time", typed("13:45:30").raw, h24, "13:45", h24},
      {"an XLSX time of 15 digits", "0.395833333333333", h24, "09:30", h24},
      {"a date-time under a time format", "45356.75", h24, "18:00", h24},
      {"midnight", "0", h24, "00:00", h24},
      {"date", typed("2024-03-05").raw, iso, "2024-03-05", iso},
      {"percent", "0.125", CellFormat::percent(), "12.50%", CellFormat::percent()},
      {"currency USD", "1234.5", CellFormat::currency(Currency::USD), "$1,234.50", CellFormat::general()},
      {"currency GBP", "-5", CellFormat::currency(Currency::GBP), "-£5.00", CellFormat::general()},
      {"general number", "2.5", CellFormat::general(), "2.5", CellFormat::general()},
      {"text", "007", CellFormat::text(), "007", CellFormat::text()},
      {"boolean", "TRUE", CellFormat::boolean(), "TRUE", CellFormat::boolean()},
  };
}

// The cases in column A, one a row.
InterchangeSheet case_sheet() {
  doc::SheetData data{"Shown", {}, {}};
  const auto all = cases();
  for (std::uint32_t r = 0; r < all.size(); ++r) {
    data.raw[{0, r}] = all[r].raw;
    if (all[r].format != CellFormat::general()) data.formats[{0, r}] = all[r].format;
  }
  return sheet_grid(data);
}

TEST(OdsDisplay, EveryKindOfCellReadsBackHereAndShowsInLibreOfficeAsInTheWindow) {
  const auto all = cases();
  // The table's own premise: the window shows what the table says.
  for (const auto& c : all) {
    const formula::Value value =
        c.format.kind == model::FormatKind::Text || c.format.kind == model::FormatKind::Boolean
            ? formula::Value::text(c.raw)
            : formula::Value::number(*model::parse_decimal(c.raw));
    EXPECT_EQ(model::format_value(value, c.format), c.shown) << c.what;
  }

  testing::TempDir dir;
  const std::string ods = dir.file("shown.ods");
  const auto written = ods::write_workbook({case_sheet()}, ods);
  ASSERT_TRUE(written) << written.error().message;

  // Our reader: the exact number (or text) and the format.
  const auto ours = ods::read_workbook(ods);
  ASSERT_TRUE(ours) << ours.error().message;
  ASSERT_EQ(ours->size(), 1u);
  for (std::uint32_t r = 0; r < all.size(); ++r) {
    const InterchangeCell cell = ours->front().cell(r, 0);
    EXPECT_EQ(cell.text, all[r].raw) << all[r].what;
    EXPECT_EQ(cell.format, all[r].read_back)
        << all[r].what << ": read as " << CellFormat::to_text(cell.format);
  }

  // LibreOffice: the shown texts (CSV "as shown"), and the values and formats it saves as XLSX.
  TABRIN_NEED_PEER(testkit::missing_program("soffice"));
  const auto convert = [&](const std::string& profile, const std::string& filter, const std::string& out) {
    return fmt::format(
        "soffice --headless --norestore -env:UserInstallation=file://{}/{} --convert-to '{}' --outdir {}/{} "
        "{} "
        ">/dev/null 2>&1",
        dir.path().string(), profile, filter, dir.path().string(), out, ods);
  };
  const std::string both =
      "(" + convert("profile_csv", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true", "csv") +
      ") & (" + convert("profile_xlsx", "xlsx", "xlsx") + ") & wait";
  std::system(both.c_str());

  const std::string csv_path = dir.file("csv/shown.csv");
  ASSERT_TRUE(fs::exists(csv_path)) << "LibreOffice did not convert the file to CSV";
  std::map<std::uint32_t, std::string> shown;
  for (auto& [at, text] : csv::read_sheet(testing::read_file(csv_path))) {
    if (at.first == 0) shown.emplace(at.second, std::move(text));
  }
  const std::string xlsx_path = dir.file("xlsx/shown.xlsx");
  ASSERT_TRUE(fs::exists(xlsx_path)) << "LibreOffice did not convert the file to XLSX";
  const auto peer = xlsx::read_workbook(xlsx_path);
  ASSERT_TRUE(peer) << peer.error().message;
  ASSERT_EQ(peer->size(), 1u);
  for (std::uint32_t r = 0; r < all.size(); ++r) {
    const Case& c = all[r];
    EXPECT_EQ(shown[r], c.shown) << c.what << ": LibreOffice shows it otherwise";
    const InterchangeCell cell = peer->front().cell(r, 0);
    EXPECT_EQ(cell.format, c.read_back) << c.what << ": read as " << CellFormat::to_text(cell.format);
    ASSERT_TRUE(cell.text) << c.what;
    const auto x = model::parse_decimal(c.raw);
    if (x && c.format.kind != model::FormatKind::Text && c.format.kind != model::FormatKind::Boolean) {
      // LibreOffice saves numbers with 15 significant digits.
      const auto back = model::parse_decimal(*cell.text);
      ASSERT_TRUE(back) << c.what << ": " << *cell.text;
      EXPECT_NEAR(*back, *x, 1e-14 * std::max(1.0, std::fabs(*x))) << c.what;
    } else {
      EXPECT_EQ(cell.text, c.raw) << c.what;
    }
  }
}

}  // namespace
}  // namespace tabrin::interchange
