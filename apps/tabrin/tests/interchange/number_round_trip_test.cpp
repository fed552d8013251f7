// Imported numbers keep their full value: every reader hands the document a raw text that reads
// back to the very double the file held, through our own writers and through openpyxl's. The one
// exception is the sign of zero: a stored number is never a negative zero.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "formula/value.hpp"
#include "interchange/csv.hpp"
#include "interchange/import_action.hpp"
#include "interchange/ods.hpp"
#include "interchange/xlsx.hpp"
#include "model/typed_input.hpp"
#include "test_support.hpp"
#include "testkit/peers.hpp"

namespace tabrin::interchange {
namespace {

const std::vector<double>& values() {
  static const std::vector<double> v = {1e-12, 0.1 + 0.2, 123456789012345678.0, -0.0, 1e308,
                                        5e-324, 1.0 / 3, -2.5, 45356.0};
  return v;
}

// The raw text as the document reads it back, compared bit for bit (so -0 must have become +0).
void expect_reads_back(const std::string& raw, double want, const std::string& where) {
  const formula::Value v = formula::parse_literal(raw);
  ASSERT_TRUE(v.is_number()) << where << ": " << raw;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(v.as_number()), std::bit_cast<std::uint64_t>(want))
      << where << ": " << raw << " for " << fmt::format("{}", want);
}

// What the program keeps of x: every digit, but zero without its sign.
double kept(double x) { return x + 0.0; }

// What openpyxl's XLSX file holds for x: it writes 16 significant digits, so 0.1 + 0.2 arrives
// as 0.3; the reader must keep exactly that value.
double in_peer_xlsx(double x) { return kept(std::strtod(fmt::format("{:.16g}", x).c_str(), nullptr)); }

// Row i of column A holds values()[i] (as `stored` keeps it); every raw text of the import action
// reads back to it.
void expect_sheet_keeps_values(const InterchangeSheet& sheet, const std::string& where,
                               double (*stored)(double) = kept) {
  auto built = build_import_action({sheet}, model::Currency::USD);
  ASSERT_TRUE(built) << where << ": " << built.error().message;
  const auto& cells = std::get<actions::TabrinAction::ImportSheets>(built->action.value).sheets.at(0).cells;
  ASSERT_EQ(cells.size(), values().size()) << where;
  for (std::size_t i = 0; i < values().size(); ++i) {
    EXPECT_EQ(cells[i].row, i);
    expect_reads_back(cells[i].raw, stored(values()[i]), where);
    // A plain number stays a general cell.
    EXPECT_EQ(cells[i].fmt, std::nullopt) << where << ": " << cells[i].raw;
  }
}

InterchangeSheet number_sheet() {
  InterchangeSheet sheet("Numbers", 1, 1);
  for (std::size_t i = 0; i < values().size(); ++i) {
    InterchangeCell cell;
    cell.text = model::number_input_text(values()[i]);  // as the snapshot writes it
    cell.number = values()[i];
    sheet.set_cell(static_cast<std::uint32_t>(i), 0, std::move(cell));
  }
  return sheet;
}

TEST(NumberRoundTrip, ExactNumberTextReadsBack) {
  for (const double x : values()) expect_reads_back(model::number_input_text(x), kept(x), "text");
  EXPECT_EQ(*cell_from_data(CellData::of_float(0.1 + 0.2)).text, "0.30000000000000004");
  EXPECT_EQ(*cell_from_data(CellData::of_serial(45356.25)).text, "45356.25");
}

TEST(NumberRoundTrip, OurXlsxAndOds) {
  testing::TempDir dir;
  const std::string xlsx_path = dir.file("n.xlsx");
  const std::string ods_path = dir.file("n.ods");
  ASSERT_TRUE(xlsx::write_workbook({number_sheet()}, xlsx_path));
  ASSERT_TRUE(ods::write_workbook({number_sheet()}, ods_path));
  const auto from_xlsx = xlsx::read_workbook(xlsx_path);
  ASSERT_TRUE(from_xlsx) << from_xlsx.error().message;
  expect_sheet_keeps_values(from_xlsx->at(0), "xlsx");
  const auto from_ods = ods::read_workbook(ods_path);
  ASSERT_TRUE(from_ods) << from_ods.error().message;
  expect_sheet_keeps_values(from_ods->at(0), "ods");
}

TEST(NumberRoundTrip, OurCsv) {
  std::string text;
  ASSERT_TRUE(csv::write_grid(number_sheet(), [&](std::string_view piece) {
    text += piece;
    return true;
  }));
  const auto sheet = csv::import_text(text, "n");
  ASSERT_TRUE(sheet) << sheet.error().message;
  expect_sheet_keeps_values(*sheet, "csv");
}

TEST(NumberRoundTrip, OpenpyxlXlsx) {
  TABRIN_NEED_PEER(testkit::missing_python_module("openpyxl"));
  testing::TempDir dir;
  const std::string path = dir.file("peer.xlsx");
  std::string list;
  for (const double x : values()) list += fmt::format("float.fromhex('{:a}'),", x);
  const std::string script = fmt::format(
      "import openpyxl\nwb = openpyxl.Workbook()\nfor i, x in enumerate([{}]): wb.active.cell(row=i + 1, column=1, value=x)\n"
      "wb.save('{}')\n",
      list, path);
  testing::write_file(dir.file("w.py"), script);
  ASSERT_EQ(std::system(("/usr/bin/python3 " + dir.file("w.py")).c_str()), 0);
  const auto read = xlsx::read_workbook(path);
  ASSERT_TRUE(read) << read.error().message;
  expect_sheet_keeps_values(read->at(0), "openpyxl", in_peer_xlsx);
}

}  // namespace
}  // namespace tabrin::interchange
