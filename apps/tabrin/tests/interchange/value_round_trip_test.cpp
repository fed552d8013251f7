// What goes through a file comes back: a workbook's cells exported by the program and read back,
// by the program itself and through the real peers (openpyxl, LibreOffice headless), keep their
// numbers to the last bit, their texts as texts (also those that look like numbers or words such
// as Nan), a formula's empty result, and a formula that does not parse as what was typed.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formula/value.hpp"
#include "interchange/csv.hpp"
#include "interchange/import_action.hpp"
#include "interchange/xlsx.hpp"
#include "model/typed_input.hpp"
#include "test_support.hpp"

namespace tabrin::interchange {
namespace {

namespace fs = std::filesystem;
using model::CellFormat;
using nlohmann::json;

const std::string kLongText(32'768, 'x');  // one character more than an XLSX cell holds

// One cell of the document, in column A of its own row, and what must come back.
struct Row {
  const char* what;
  std::string raw;
  CellFormat format = CellFormat::general();
  // The number the cell holds, for numbers: the raw text read back must give exactly this double.
  std::optional<double> number;
  // The raw input the document gets back after each trip (none: no cell comes back).
  std::optional<std::string> after_csv;
  std::optional<std::string> after_xlsx;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"formula 0.1+0.2", "=0.1+0.2", CellFormat::general(), 0.1 + 0.2, "0.30000000000000004", "=0.1+0.2"},
      {"typed 0.1+0.2", "0.30000000000000004", CellFormat::general(), 0.1 + 0.2, "0.30000000000000004",
       "0.30000000000000004"},
      {"1e-12", "1e-12", CellFormat::general(), 1e-12, "1e-12", "1e-12"},
      {"long decimal", "123456789.12345679", CellFormat::general(), 123456789.123456789, "123456789.12345679",
       "123456789.12345679"},
      {"negative zero", "-0", CellFormat::general(), 0.0, "0", "0"},
      {"1e308", "1e+308", CellFormat::general(), 1e308, "1e+308", "1e+308"},
      {"percent", "0.1234567891234", CellFormat::percent(), 0.1234567891234, "0.1234567891234", "0.1234567891234"},
      {"text 007", "007", CellFormat::text(), std::nullopt, "007", "007"},
      {"text 1e5", "1e5", CellFormat::text(), std::nullopt, "1e5", "1e5"},
      {"text TRUE", "TRUE", CellFormat::text(), std::nullopt, "TRUE", "TRUE"},
      {"name Nan", "Nan", CellFormat::general(), std::nullopt, "Nan", "Nan"},
      {"word inf", "inf", CellFormat::text(), std::nullopt, "inf", "inf"},
      // A CSV file holds values only: an empty result is an empty field, so no cell comes back.
      {"empty formula result", "=MID(\"abc\",10,2)", CellFormat::general(), std::nullopt, std::nullopt,
       "=MID(\"abc\",10,2)"},
      {"unparsable formula", "=SUM(", CellFormat::general(), std::nullopt, "#ERROR!", "=SUM("},
  };
  return r;
}

doc::SheetData document_sheet(const std::string& name) {
  doc::SheetData s{name, {}, {}};
  for (std::uint32_t i = 0; i < rows().size(); ++i) {
    s.raw[{0, i}] = rows()[i].raw;
    if (rows()[i].format != CellFormat::general()) s.formats[{0, i}] = rows()[i].format;
  }
  return s;
}

// The raw inputs the import action writes for the first sheet, by row.
std::map<std::uint32_t, actions::CellWrite> imported_raws(const std::vector<InterchangeSheet>& sheets) {
  auto built = build_import_action(sheets, model::Currency::USD);
  EXPECT_TRUE(built) << (built ? "" : built.error().message);
  std::map<std::uint32_t, actions::CellWrite> out;
  if (!built) return out;
  for (const auto& w : std::get<actions::TabrinAction::ImportSheets>(built->action.value).sheets.at(0).cells) {
    out.emplace(w.row, w);
  }
  return out;
}

::testing::AssertionResult same_double(double got, double want) {
  if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << fmt::format("{} is not {}", got, want);
}

// Every row came back as `after` says; a number's raw text reads back to the very double.
void expect_rows_back(const std::map<std::uint32_t, actions::CellWrite>& got, std::optional<std::string> Row::*after,
                      const std::string& trip, double (*peer_kept)(double) = [](double x) { return x; }) {
  for (std::uint32_t i = 0; i < rows().size(); ++i) {
    const Row& row = rows()[i];
    const auto it = got.find(i);
    const std::optional<std::string>& want = row.*after;
    if (!want) {
      EXPECT_EQ(it, got.end()) << trip << ": " << row.what;
      continue;
    }
    ASSERT_NE(it, got.end()) << trip << ": " << row.what << " did not come back";
    const std::string& raw = it->second.raw;
    if (row.number && !raw.starts_with('=')) {
      const formula::Value v = formula::parse_literal(raw);
      ASSERT_TRUE(v.is_number()) << trip << ": " << row.what << " came back as " << raw;
      EXPECT_TRUE(same_double(v.as_number(), peer_kept(*row.number))) << trip << ": " << row.what << " " << raw;
    } else {
      EXPECT_EQ(raw, *want) << trip << ": " << row.what;
    }
    if (row.format == CellFormat::text() && trip != "csv") {
      EXPECT_EQ(it->second.fmt, "text") << trip << ": " << row.what << " must stay a text";
    }
  }
}

std::vector<InterchangeSheet> exported(const std::vector<std::string>& names) {
  std::vector<InterchangeSheet> sheets;
  for (const auto& name : names) sheets.push_back(sheet_grid(document_sheet(name)));
  return sheets;
}

TEST(ValueRoundTrip, OwnCsv) {
  std::vector<InterchangeSheet> sheets = exported({"Data"});
  InterchangeCell long_cell;
  long_cell.text = kLongText;
  sheets[0].set_cell(static_cast<std::uint32_t>(rows().size()), 0, long_cell);
  std::string text;
  ASSERT_TRUE(csv::write_grid(sheets[0], [&](std::string_view piece) {
    text += piece;
    return true;
  }));
  const auto back = csv::import_text(text, "Data");
  ASSERT_TRUE(back) << back.error().message;
  const auto raws = imported_raws({*back});
  expect_rows_back(raws, &Row::after_csv, "csv");
  const auto long_back = raws.find(static_cast<std::uint32_t>(rows().size()));
  ASSERT_NE(long_back, raws.end());
  EXPECT_EQ(long_back->second.raw, kLongText);
}

TEST(ValueRoundTrip, OwnXlsx) {
  testing::TempDir dir;
  const std::string path = dir.file("book.xlsx");
  ASSERT_TRUE(xlsx::write_workbook(exported({"Data", "data"}), path));
  const auto back = xlsx::read_workbook(path);
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].name, "Data");
  EXPECT_EQ((*back)[1].name, "data (2)");
  expect_rows_back(imported_raws(*back), &Row::after_xlsx, "xlsx");
  // The empty result is cached as an empty text (not 0); the broken formula is a plain text.
  const auto empty = (*back)[0].cell(12, 0);
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(empty.formula, "=MID(\"abc\",10,2)");
  EXPECT_EQ((*back)[0].cell(13, 0).formula, std::nullopt);
}

// XLSX caps a cell at 32,767 characters: a longer text refuses the export with a message that
// names the cell, and nothing is cut; one at the cap goes out whole.
TEST(ValueRoundTrip, XlsxCellTextLimit) {
  testing::TempDir dir;
  std::vector<InterchangeSheet> sheets = exported({"Data", "Long"});
  sheets[1].set_cell(2, 1, testing::text_cell(kLongText, CellFormat::text()));
  const auto refused = xlsx::write_workbook(sheets, dir.file("long.xlsx"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the cell Long!B3 holds 32768 characters, more than the 32767 an XLSX cell can hold");
  // Counted as Excel counts: a character beyond the Basic Multilingual Plane takes two.
  std::string astral;
  for (int i = 0; i < 16'384; ++i) astral += "\xF0\x9F\x98\x80";
  sheets[1].set_cell(2, 1, testing::text_cell(astral + "x"));
  const auto refused_astral = xlsx::write_workbook(sheets, dir.file("long.xlsx"));
  ASSERT_FALSE(refused_astral);
  EXPECT_NE(refused_astral.error().message.find("holds 32769 characters"), std::string::npos) << refused_astral.error().message;

  sheets[1].set_cell(2, 1, testing::text_cell(kLongText.substr(1), CellFormat::text()));
  ASSERT_TRUE(xlsx::write_workbook(sheets, dir.file("cap.xlsx")));
  const auto back = xlsx::read_workbook(dir.file("cap.xlsx"));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ((*back)[1].cell(2, 1).text, kLongText.substr(1));
}

// ---- The peers -----------------------------------------------------------------------------

const std::string kScript = std::string(TABRIN_SOURCE_DIR) + "/apps/tabrin/tests/interchange/interop.py";

std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

// openpyxl writes numbers with 16 significant digits, so a file it saved holds that rounding.
double openpyxl_kept(double x) { return std::strtod(fmt::format("{:.16g}", x).c_str(), nullptr); }

TEST(ValueRoundTrip, ThroughOpenpyxl) {
  testing::TempDir dir;
  const std::string ours = dir.file("ours.xlsx");
  ASSERT_TRUE(xlsx::write_workbook(exported({"Data", "data"}), ours));
  // openpyxl reads every number exactly (its JSON carries the shortest exact digits), every text
  // as a text, and the formulas as formulas.
  const json dumped = json::parse(run(fmt::format("/usr/bin/python3 '{}' dump '{}'", kScript, ours)), nullptr, false);
  ASSERT_TRUE(dumped.is_array()) << "openpyxl could not read our file";
  ASSERT_EQ(dumped.size(), 2u);
  EXPECT_EQ(dumped[1]["name"], "data (2)");
  std::map<std::uint32_t, json> cells;
  for (const auto& c : dumped[0]["cells"]) cells[c["row"].get<std::uint32_t>()] = c;
  for (std::uint32_t i = 0; i < rows().size(); ++i) {
    const Row& row = rows()[i];
    ASSERT_TRUE(cells.contains(i)) << row.what;
    const json& c = cells[i];
    if (row.raw.starts_with('=') && row.raw != "=SUM(") {
      EXPECT_EQ(c["formula"], row.raw) << row.what;
    } else {
      EXPECT_TRUE(c["formula"].is_null()) << row.what;
    }
    if (row.number) {
      ASSERT_TRUE(c["value"].is_number()) << row.what << ": " << c.dump();
      EXPECT_TRUE(same_double(c["value"].get<double>(), *row.number)) << row.what;
    } else if (row.raw == "=MID(\"abc\",10,2)") {
      EXPECT_TRUE(c["value"].is_null() || c["value"] == "") << c.dump();
    } else {
      EXPECT_EQ(c["value"], *row.after_xlsx) << row.what;
    }
  }
  // Saved again by openpyxl and read by the program: what openpyxl kept comes back.
  const std::string resaved = dir.file("resaved.xlsx");
  ASSERT_EQ(std::system(fmt::format("/usr/bin/python3 -c \"import openpyxl; openpyxl.load_workbook('{}').save('{}')\"",
                                    ours, resaved)
                            .c_str()),
            0);
  const auto back = xlsx::read_workbook(resaved);
  ASSERT_TRUE(back) << back.error().message;
  expect_rows_back(imported_raws(*back), &Row::after_xlsx, "openpyxl", openpyxl_kept);
}

// LibreOffice writes numbers with 15 significant digits, so a file it saved holds that rounding.
double libreoffice_kept(double x) { return std::strtod(fmt::format("{:.15g}", x).c_str(), nullptr); }

TEST(ValueRoundTrip, ThroughLibreOffice) {
  testing::TempDir dir;
  std::vector<InterchangeSheet> sheets = exported({"Data", "data"});
  // That LibreOffice reads every digit shows in what it computes from them (recalculated on
  // load): less its whole part, a long decimal keeps digits a 15-digit reading would have lost.
  const std::pair<double, double> checks[] = {{123456789.123456789, 123456789}, {1234.5678901234567, 1234}};
  InterchangeSheet check("Check", 1, 1);
  for (std::uint32_t row = 0; row < 2; ++row) {
    InterchangeCell x;
    x.text = model::number_input_text(checks[row].first);
    x.number = checks[row].first;
    check.set_cell(row, 0, x);
    check.set_cell(row, 1, testing::text_cell("0", CellFormat::general(), fmt::format("=A{}-{}", row + 1, checks[row].second)));
  }
  sheets.push_back(std::move(check));
  const std::string ours = dir.file("ours.xlsx");
  ASSERT_TRUE(xlsx::write_workbook(sheets, ours));

  const fs::path user = dir.path() / "profile" / "user";
  fs::create_directories(user);
  testing::write_file((user / "registrymodifications.xcu").string(),
                      R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
  const fs::path out = dir.path() / "lo";
  fs::create_directories(out);
  run(fmt::format("soffice --headless --norestore -env:UserInstallation=file://{}/profile --convert-to xlsx "
                  "--outdir {} {} >/dev/null 2>&1",
                  dir.path().string(), out.string(), ours));
  const std::string converted = (out / "ours.xlsx").string();
  ASSERT_TRUE(fs::exists(converted)) << "LibreOffice did not convert our file";
  const auto back = xlsx::read_workbook(converted);
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[1].name, "data (2)");
  expect_rows_back(imported_raws(*back), &Row::after_xlsx, "libreoffice", libreoffice_kept);
  const InterchangeSheet& checked = (*back)[2];
  for (std::uint32_t row = 0; row < 2; ++row) {
    const auto got = checked.cell(row, 1).text;
    ASSERT_TRUE(got) << "row " << row;
    const double fraction = checks[row].first - checks[row].second;
    EXPECT_EQ(*got, model::number_input_text(libreoffice_kept(fraction))) << "LibreOffice read row " << row << " inexactly";
  }
}

}  // namespace
}  // namespace tabrin::interchange
