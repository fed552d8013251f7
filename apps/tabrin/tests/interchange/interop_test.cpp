// Interop with the real peers: LibreOffice (headless, a private profile that recalculates every
// file it loads) and openpyxl (Debian's, under /usr/bin/python3). LibreOffice starts slowly, so
// every conversion happens in two runs side by side, once for the whole suite.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formula/evaluator.hpp"
#include "interchange/csv.hpp"
#include "interchange/formula_text.hpp"
#include "interchange/ods.hpp"
#include "interchange/xlsx.hpp"
#include "model/number_format.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"
#include "model/typed_input.hpp"
#include "test_support.hpp"

namespace tabrin::interchange {
namespace {

namespace fs = std::filesystem;
using model::CellFormat;
using nlohmann::json;

const std::string kScript = std::string(TABRIN_SOURCE_DIR) + "/apps/tabrin/tests/interchange/interop.py";

// Inputs of the formula table: A1:A5 numbers, B1:B5 texts (B3 empty).
const std::vector<std::string> kFormulas = {
    // aggregate and criteria
    "=SUM(A1:A5)", "=AVERAGE(A1:A5)", "=COUNT(A1:B5)", "=COUNTA(A1:B5)", "=COUNTBLANK(A1:B5)",
    "=COUNTIF(A1:A5,\">2\")", "=COUNTIFS(A1:A5,\">1\",A1:A5,\"<5\")", "=SUMIF(A1:A5,\">2\")",
    "=SUMIFS(A1:A5,A1:A5,\">1\",A1:A5,\"<5\")", "=AVERAGEIF(A1:A5,\">2\")", "=AVERAGEIFS(A1:A5,A1:A5,\">1\")",
    "=MAX(A1:A5)", "=MIN(A1:A5)", "=MEDIAN(A1:A5)", "=PRODUCT(A1:A5)", "=$A$1+A2*10",
    // logical
    "=IF(A1>0,\"pos\",\"neg\")", "=IFS(A1>3,\"big\",A1>0,\"small\")", "=IFERROR(1/0,\"err\")",
    "=IFNA(VLOOKUP(9,A1:A5,1,FALSE),\"none\")", "=AND(TRUE,A1>0)", "=OR(FALSE,A1>5)", "=NOT(A1>0)",
    "=XOR(TRUE,FALSE)", "=SWITCH(A2,1,\"one\",2,\"two\",\"other\")", "=1/0",
    // math
    "=ABS(-2.5)", "=ROUND(2.345,2)", "=ROUNDUP(2.341,2)", "=ROUNDDOWN(2.349,2)", "=INT(-2.5)", "=MOD(7,3)",
    "=POWER(2,10)", "=SQRT(16)", "=EXP(1)", "=LN(10)", "=LOG(100,10)", "=LOG10(1000)", "=PI()", "=SIGN(-3)",
    "=TRUNC(2.7)", "=CEILING(2.1,1)", "=FLOOR(2.9,1)", "=1/10^12",
    // text
    "=CONCAT(\"a\",B1)", "=CONCATENATE(\"x\",\"y\")", "=TEXTJOIN(\"-\",TRUE,B1:B4)", "=LEFT(\"hello\",2)",
    "=RIGHT(\"hello\",3)", "=MID(\"hello\",2,3)", "=LEN(\"hello\")", "=UPPER(\"abc\")", "=LOWER(\"ABC\")",
    "=PROPER(\"hello world\")", "=TRIM(\"  ab \")", "=SUBSTITUTE(\"aaa\",\"a\",\"b\")", "=REPLACE(\"hello\",1,2,\"J\")",
    "=REPT(\"ab\",3)", "=FIND(\"l\",\"hello\")", "=SEARCH(\"L\",\"hello\")", "=EXACT(\"a\",\"A\")", "=VALUE(\"12.5\")",
    "=CHAR(65)", "=CODE(\"A\")", "=TEXT(1234.5,\"0.00\")", "=B1&\";\"&B2",
    // lookup
    "=VLOOKUP(4,A1:B5,2,FALSE)", "=HLOOKUP(1,A1:B5,2,FALSE)", "=INDEX(A1:B5,2,2)", "=MATCH(4,A1:A5,0)",
    "=CHOOSE(2,\"a\",\"b\",\"c\")",
    // date and time
    "=DATE(2024,3,5)", "=YEAR(45356)", "=MONTH(45356)", "=DAY(45356)", "=WEEKDAY(45356)", "=TIME(10,30,0)",
    "=HOUR(0.4375)", "=MINUTE(0.4375)", "=SECOND(0.4375)",
};

doc::SheetData values_sheet() {
  doc::SheetData s{"Values", {}, {}};
  const auto put = [&](std::uint32_t col, std::uint32_t row, std::string raw, CellFormat f = CellFormat::general()) {
    s.raw[{col, row}] = std::move(raw);
    if (f != CellFormat::general()) s.formats[{col, row}] = f;
  };
  put(0, 0, "42");
  put(1, 0, "2.5");
  put(2, 0, "1e-12");
  put(3, 0, "-3.25");
  put(4, 0, "1e20");
  put(0, 1, "hello");
  put(1, 1, "007", CellFormat::text());
  put(2, 1, "multi\nline");
  put(3, 1, "a  b  c ");
  put(4, 1, "R&D <x> \"q\"");
  put(0, 2, "true", CellFormat::boolean());
  put(1, 2, "false", CellFormat::boolean());
  put(2, 2, "1234.5", CellFormat::currency(model::Currency::EUR));
  put(3, 2, "0.125", CellFormat::percent());
  put(4, 2, "45356", CellFormat::date(model::DateFormat::Iso));
  put(0, 3, "caf\xC3\xA9 \xE2\x82\xAC");
  put(1, 3, "1234.5", CellFormat::number());
  return s;
}

doc::SheetData formulas_sheet() {
  doc::SheetData s{"Formulas", {}, {}};
  for (std::uint32_t r = 0; r < 5; ++r) s.raw[{0, r}] = std::to_string(r + 1);
  const char* texts[] = {"x", "y", nullptr, "z", "w"};
  for (std::uint32_t r = 0; r < 5; ++r) {
    if (texts[r] != nullptr) s.raw[{1, r}] = texts[r];
  }
  for (std::uint32_t i = 0; i < kFormulas.size(); ++i) s.raw[{3, i}] = kFormulas[i];
  return s;
}

struct Dumped {
  std::string name;
  std::map<std::pair<std::uint32_t, std::uint32_t>, json> cells;  // (row, col)
};

std::vector<Dumped> dump(const std::string& path) {
  const std::string command = fmt::format("/usr/bin/python3 '{}' dump '{}'", kScript, path);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  if (pipe != nullptr) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  std::vector<Dumped> sheets;
  const json parsed = json::parse(out, nullptr, false);
  if (!parsed.is_array()) {
    ADD_FAILURE() << "openpyxl could not read " << path << ": " << out;
    return sheets;
  }
  for (const auto& s : parsed) {
    Dumped d{s["name"].get<std::string>(), {}};
    for (const auto& c : s["cells"]) d.cells[{c["row"].get<std::uint32_t>(), c["col"].get<std::uint32_t>()}] = c;
    sheets.push_back(std::move(d));
  }
  return sheets;
}

// Whether a peer's cached value equals the value of one of our cells.
::testing::AssertionResult same_value(const json& peer, const InterchangeCell& ours) {
  const std::string text = ours.text.value_or("");
  if (peer.is_boolean()) {
    if (model::ascii_upper(text) == (peer.get<bool>() ? "TRUE" : "FALSE")) return ::testing::AssertionSuccess();
  } else if (peer.is_number()) {
    const double p = peer.get<double>();
    const auto x = ours.number ? ours.number : cell_number(ours);
    if (x && std::fabs(*x - p) <= 1e-9 * std::max(1.0, std::fabs(p))) return ::testing::AssertionSuccess();
  } else if (peer.is_string()) {
    if (peer.get<std::string>() == text) return ::testing::AssertionSuccess();
  } else if (peer.is_null() && text.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "peer " << peer.dump() << " vs ours \"" << text << "\""
                                       << (ours.formula ? " (" + *ours.formula + ")" : std::string());
}

// A formula of LibreOffice's file in the form ours takes: LibreOffice writes TRUE and FALSE as
// functions (also for plain boolean cells in XLSX), and saving ODF's CEILING and FLOOR as XLSX
// it names them _xlfn.CEILING.MATH and _xlfn.FLOOR.MATH (which the program does not know, so
// their prefix stays).
std::optional<std::string> peer_formula(const InterchangeCell& got) {
  if (!got.formula) return std::nullopt;
  std::string f = *got.formula;
  if (f == "=TRUE()" || f == "=FALSE()") return std::nullopt;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"TRUE()", "TRUE"}, {"FALSE()", "FALSE"}, {"_xlfn.CEILING.MATH(", "CEILING("}, {"_xlfn.FLOOR.MATH(", "FLOOR("}}) {
    for (std::size_t at = f.find(from); at != std::string::npos; at = f.find(from, at + to.size())) f.replace(at, from.size(), to);
  }
  return f;
}

// The text the import keeps for one of our cells once LibreOffice wrote it: numbers in full
// (their shortest exact text; dates and times too, as day serials), booleans in capitals, errors
// by their file names.
std::string imported_text(const InterchangeCell& cell) {
  const std::string text = cell.text.value_or("");
  if (const auto kind = file_error_from_label(text)) return *cell_from_data(CellData::of_error(*kind)).text;
  if (cell.format.kind == model::FormatKind::Boolean) return model::ascii_upper(text);
  const auto x = cell.number ? cell.number : (cell.formula ? std::nullopt : cell_number(cell));
  if (!x || cell.format.kind == model::FormatKind::Text) return text;
  // LibreOffice stores a formula's cached value with 15 significant digits; the import keeps
  // exactly what the file holds.
  if (cell.formula) return model::number_input_text(std::strtod(fmt::format("{:.15g}", *x).c_str(), nullptr));
  return model::number_input_text(*x);
}

class Interop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    ours_ = new std::vector<InterchangeSheet>{sheet_grid(values_sheet()), sheet_grid(formulas_sheet())};
    // A formula whose cached value is wrong on purpose: only a recalculation gives 2.
    (*ours_)[1].set_cell(0, 5, testing::text_cell("999", CellFormat::general(), "=1+1"));
    ASSERT_TRUE(xlsx::write_workbook(*ours_, file("ours_x.xlsx")));
    ASSERT_TRUE(ods::write_workbook(*ours_, file("ours_o.ods")));
    ASSERT_EQ(std::system(fmt::format("/usr/bin/python3 '{}' write-peer '{}'", kScript, file("peer.xlsx")).c_str()), 0);

    // Two LibreOffice runs side by side, each with its own profile set to recalculate on load.
    for (const char* run : {"to_xlsx", "to_ods"}) {
      const fs::path user = dir_->path() / (std::string("profile_") + run) / "user";
      fs::create_directories(user);
      testing::write_file((user / "registrymodifications.xcu").string(),
                          R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
    }
    const auto run = [&](const char* name, const char* format) {
      return fmt::format(
          "soffice --headless --norestore -env:UserInstallation=file://{}/profile_{} --convert-to {} --outdir {}/{} "
          "{} {} >/dev/null 2>&1",
          dir_->path().string(), name, format, dir_->path().string(), name, file("ours_x.xlsx"), file("ours_o.ods"));
    };
    const std::string both = "(" + run("to_xlsx", "xlsx") + ") & (" + run("to_ods", "ods") + ") & wait";
    std::system(both.c_str());
  }
  static void TearDownTestSuite() {
    delete ours_;
    delete dir_;
  }
  static std::string file(const std::string& name) { return dir_->file(name); }

  // Every non-empty cell of ours has the same value in the peer's view of the file.
  static void expect_values(const std::vector<Dumped>& peer, const char* what) {
    ASSERT_EQ(peer.size(), ours_->size()) << what;
    for (std::size_t s = 0; s < ours_->size(); ++s) {
      for (const auto& [at, cell] : (*ours_)[s].stored_cells()) {
        if (s == 1 && at.row == 0 && at.col == 5) continue;  // the deliberately stale cell
        const auto it = peer[s].cells.find({at.row, at.col});
        ASSERT_NE(it, peer[s].cells.end()) << what << ": no cell at " << at.row << "," << at.col;
        EXPECT_TRUE(same_value(it->second["value"], cell)) << what << " " << peer[s].name << " row " << at.row
                                                           << " col " << at.col;
      }
    }
  }

  static testing::TempDir* dir_;
  static std::vector<InterchangeSheet>* ours_;
};

testing::TempDir* Interop::dir_ = nullptr;
std::vector<InterchangeSheet>* Interop::ours_ = nullptr;

TEST_F(Interop, OpenpyxlOpensOurXlsxWithEqualValuesAndFormulas) {
  const auto peer = dump(file("ours_x.xlsx"));
  expect_values(peer, "openpyxl");
  ASSERT_EQ(peer.size(), 2u);
  EXPECT_EQ(peer[0].name, "Values");
  for (std::uint32_t i = 0; i < kFormulas.size(); ++i) {
    const auto it = peer[1].cells.find({i, 3});
    ASSERT_NE(it, peer[1].cells.end());
    EXPECT_EQ(it->second["formula"], xlsx_formula(kFormulas[i]));
  }
}

TEST_F(Interop, LibreOfficeRecalculatesOurFilesToOurValues) {
  for (const char* name : {"to_xlsx/ours_x.xlsx", "to_xlsx/ours_o.xlsx"}) {
    ASSERT_TRUE(fs::exists(file(name))) << "LibreOffice did not convert " << name;
    const auto peer = dump(file(name));
    expect_values(peer, name);
    ASSERT_EQ(peer.size(), 2u);
    const auto stale = peer[1].cells.find({0, 5});
    ASSERT_NE(stale, peer[1].cells.end());
    EXPECT_EQ(stale->second["value"], 2) << "LibreOffice did not recalculate " << name;
  }
}

TEST_F(Interop, FilesWrittenByLibreOfficeImportWithEqualCells) {
  for (const char* name : {"to_xlsx/ours_x.xlsx", "to_xlsx/ours_o.xlsx", "to_ods/ours_x.ods", "to_ods/ours_o.ods"}) {
    ASSERT_TRUE(fs::exists(file(name))) << "LibreOffice did not convert " << name;
    const std::string path = file(name);
    auto read = path.ends_with(".ods") ? ods::read_workbook(path) : xlsx::read_workbook(path);
    ASSERT_TRUE(read) << name << ": " << read.error().message;
    ASSERT_EQ(read->size(), 2u) << name;
    for (std::size_t s = 0; s < 2; ++s) {
      EXPECT_EQ((*read)[s].name, (*ours_)[s].name);
      for (const auto& [at, cell] : (*ours_)[s].stored_cells()) {
        const InterchangeCell& got = (*read)[s].cell(at.row, at.col);
        if (s == 1 && at.row == 0 && at.col == 5) {
          EXPECT_EQ(got.text, "2") << name;
          continue;
        }
        EXPECT_EQ(peer_formula(got), cell.formula) << name << " row " << at.row << " col " << at.col;
        EXPECT_EQ(got.text, imported_text(cell)) << name << " row " << at.row << " col " << at.col;      }
    }
  }
}

TEST_F(Interop, FilesWrittenByOpenpyxlImportWithEqualCells) {
  const auto peer = dump(file("peer.xlsx"));
  auto read = xlsx::read_workbook(file("peer.xlsx"));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->size(), peer.size());
  for (std::size_t s = 0; s < peer.size(); ++s) {
    EXPECT_EQ((*read)[s].name, peer[s].name);
    // The used area moves to A1.
    std::uint32_t row0 = UINT32_MAX, col0 = UINT32_MAX;
    for (const auto& [at, _] : peer[s].cells) row0 = std::min(row0, at.first), col0 = std::min(col0, at.second);
    for (const auto& [at, c] : peer[s].cells) {
      const InterchangeCell& got = (*read)[s].cell(at.first - row0, at.second - col0);
      if (c["formula"].is_string()) {
        const std::string f = shift_formula_to_origin(
            normalize_formula(c["formula"].get<std::string>(), FormulaSyntax::Xlsx, peer[s].name), col0, row0);
        EXPECT_EQ(got.formula, f);
        continue;
      }
      const json& v = c["value"];
      if (v.is_boolean()) {
        EXPECT_EQ(got.text, v.get<bool>() ? "TRUE" : "FALSE");
      } else if (v.is_number()) {
        EXPECT_EQ(got.text, model::number_input_text(v.get<double>()));
        EXPECT_EQ(got.format.kind, c["date"].get<bool>() ? model::FormatKind::Date : model::FormatKind::General);
      } else {
        EXPECT_EQ(got.text, v.get<std::string>());
        EXPECT_EQ(got.format, CellFormat::text());
      }
    }
  }
  // The formula that names its own sheet keeps its reference, moved with the used area.
  EXPECT_EQ((*read)[1].cell(2, 2).formula, "=A1*2");
}

// ---- What goes through a file comes back ------------------------------------------------------
// Our writers, LibreOffice and our readers in turn: absolute references, tabs and carriage
// returns, functions the program does not evaluate, references to other sheets, two sheets whose
// names differ in case only; and dates, times and long durations from an ODS file LibreOffice
// wrote.

doc::SheetData trip_sheet(std::string name, std::vector<std::pair<doc::CellCoord, std::string>> cells,
                          std::map<doc::CellCoord, CellFormat> formats = {}) {
  doc::SheetData s{std::move(name), {}, std::move(formats)};
  for (auto& [at, raw] : cells) s.raw[at] = std::move(raw);
  return s;
}

// The workbook of the trip: Main holds the formulas, the others what they refer to.
std::vector<InterchangeSheet> trip_workbook() {
  return {sheet_grid(trip_sheet("Main", {{{0, 0}, "1"},
                                         {{0, 1}, "2"},
                                         {{0, 2}, "4"},
                                         {{1, 0}, "=$A$1*2+A$1+$A1"},
                                         {{1, 1}, "=_xlfn.STDEV.S(A1:A3)"},
                                         {{1, 2}, "=_xlfn.XLOOKUP(2,A1:A3,A1:A3)"},
                                         {{1, 3}, "=SUM(Data!A1:A2)"},
                                         {{1, 4}, "='My Data'!$A$1*2"},
                                         {{2, 0}, "a\tb\rc"},
                                         {{2, 1}, "\tled by a tab"}},
                                        {{{2, 0}, CellFormat::text()}, {{2, 1}, CellFormat::text()}})),
          sheet_grid(trip_sheet("Data", {{{0, 0}, "5"}, {{0, 1}, "6"}})),
          sheet_grid(trip_sheet("My Data", {{{0, 0}, "7"}})),
          sheet_grid(trip_sheet("DATA", {{{0, 0}, "8"}}))};
}

// A workbook of dates, times and durations as LibreOffice reads it from flat ODS.
const std::string kTimesFods = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:date-style style:name="N2"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
<number:time-style style:name="N3" number:truncate-on-overflow="false"><number:hours/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
<style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>
<style:style style:name="ce3" style:family="table-cell" style:data-style-name="N3"/>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Times">
<table:table-row><table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2024-02-29"/></table:table-row>
<table:table-row><table:table-cell table:style-name="ce2" office:value-type="date" office:date-value="2024-02-29T13:45:30"/></table:table-row>
<table:table-row><table:table-cell table:style-name="ce3" office:value-type="time" office:time-value="PT13H45M30S"/></table:table-row>
<table:table-row><table:table-cell table:style-name="ce3" office:value-type="time" office:time-value="PT36H00M00S"/></table:table-row>
<table:table-row><table:table-cell table:style-name="ce3" office:value-type="time" office:time-value="-PT01H30M00S"/></table:table-row>
<table:table-row><table:table-cell table:formula="of:=[.A2]+[.A4]" office:value-type="float" office:value="0"/></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
)";

class RoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    ASSERT_TRUE(xlsx::write_workbook(trip_workbook(), file("rt_x.xlsx")));
    ASSERT_TRUE(ods::write_workbook(trip_workbook(), file("rt_o.ods")));
    testing::write_file(file("times.fods"), kTimesFods);
    for (const char* run : {"to_xlsx", "to_ods"}) {
      const fs::path user = dir_->path() / (std::string("profile_") + run) / "user";
      fs::create_directories(user);
      testing::write_file((user / "registrymodifications.xcu").string(),
                          R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
    }
    const auto run = [&](const char* name, const char* format, const std::string& inputs) {
      return fmt::format(
          "soffice --headless --norestore -env:UserInstallation=file://{}/profile_{} --convert-to {} --outdir {}/{} "
          "{} >/dev/null 2>&1",
          dir_->path().string(), name, format, dir_->path().string(), name, inputs);
    };
    const std::string ours = file("rt_x.xlsx") + " " + file("rt_o.ods");
    const std::string both =
        "(" + run("to_xlsx", "xlsx", ours) + ") & (" + run("to_ods", "ods", ours + " " + file("times.fods")) + ") & wait";
    std::system(both.c_str());
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string file(const std::string& name) { return dir_->file(name); }
  static Result<std::vector<InterchangeSheet>> read(const std::string& path) {
    return path.ends_with(".ods") ? ods::read_workbook(path) : xlsx::read_workbook(path);
  }
  static testing::TempDir* dir_;
};

testing::TempDir* RoundTrip::dir_ = nullptr;

TEST_F(RoundTrip, FormulasTextsAndSheetNamesComeBack) {
  struct Trip {
    std::string path;
    bool lands_in_ods;  // the last file written is ODS
    bool through_peer;  // LibreOffice read and wrote it
  };
  const Trip trips[] = {
      {file("rt_x.xlsx"), false, false},
      {file("rt_o.ods"), true, false},
      {file("to_xlsx/rt_x.xlsx"), false, true},
      {file("to_xlsx/rt_o.xlsx"), false, true},
      {file("to_ods/rt_x.ods"), true, true},
      {file("to_ods/rt_o.ods"), true, true},
  };
  for (const auto& trip : trips) {
    SCOPED_TRACE(trip.path);
    ASSERT_TRUE(fs::exists(trip.path)) << "LibreOffice did not convert it";
    const auto sheets = read(trip.path);
    ASSERT_TRUE(sheets) << sheets.error().message;
    // Two names that differ in case only: the second is renamed by our writers, so no reader
    // renames it its own way.
    std::vector<std::string> names;
    for (const auto& sheet : *sheets) names.push_back(sheet.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Main", "Data", "My Data", "DATA (2)"}));
    ASSERT_EQ(sheets->size(), 4u);
    const InterchangeSheet& main = sheets->front();
    // Functions not evaluated here keep their names, in the spelling of the last format.
    const std::string prefix = trip.lands_in_ods ? "COM.MICROSOFT." : "_xlfn.";
    EXPECT_EQ(main.cell(0, 1).formula, "=$A$1*2+A$1+$A1");
    EXPECT_EQ(main.cell(1, 1).formula, "=" + prefix + "STDEV.S(A1:A3)");
    EXPECT_EQ(main.cell(3, 1).formula, "=SUM(Data!A1:A2)");
    EXPECT_EQ(main.cell(4, 1).formula, "='My Data'!$A$1*2");
    if (!trip.through_peer) {
      // The peer at hand does not know XLOOKUP; our own files keep it as written.
      EXPECT_EQ(main.cell(2, 1).formula, "=" + prefix + "XLOOKUP(2,A1:A3,A1:A3)");
    }
    EXPECT_EQ(main.cell(0, 2).text, "a\tb\rc");
    EXPECT_EQ(main.cell(1, 2).text, "\tled by a tab");
    if (trip.through_peer) {
      // The formulas work there: LibreOffice recalculated them on loading.
      EXPECT_EQ(main.cell(0, 1).text, "4");
      EXPECT_NEAR(*model::parse_decimal(*main.cell(1, 1).text), std::sqrt(7.0 / 3), 1e-12);
      EXPECT_EQ(main.cell(3, 1).text, "11");
      EXPECT_EQ(main.cell(4, 1).text, "14");
    }
  }
}

TEST_F(RoundTrip, OpenpyxlSeesOurXlsxFormulasAsWritten) {
  const auto peer = dump(file("rt_x.xlsx"));
  ASSERT_EQ(peer.size(), 4u);
  EXPECT_EQ(peer[3].name, "DATA (2)");
  const auto formula = [&](std::uint32_t row) { return peer[0].cells.at({row, 1})["formula"]; };
  EXPECT_EQ(formula(0), "=$A$1*2+A$1+$A1");
  EXPECT_EQ(formula(1), "=_xlfn.STDEV.S(A1:A3)");
  EXPECT_EQ(formula(2), "=_xlfn.XLOOKUP(2,A1:A3,A1:A3)");
  EXPECT_EQ(formula(3), "=SUM(Data!A1:A2)");
  EXPECT_EQ(formula(4), "='My Data'!$A$1*2");
}

TEST_F(RoundTrip, DatesTimesAndDurationsFromLibreOfficesOds) {
  ASSERT_TRUE(fs::exists(file("to_ods/times.ods"))) << "LibreOffice did not convert the flat file";
  const auto date = CellFormat::date(model::DateFormat::Iso);
  const auto time = CellFormat::time(model::TimeFormat::H24);
  const struct {
    double value;
    CellFormat format;
  } expected[] = {
      {45351, date},
      {45351 + (13 * 3600 + 45 * 60 + 30) / 86400.0, date},
      {(13 * 3600 + 45 * 60 + 30) / 86400.0, time},
      {1.5, time},
      {-1.5 / 24, time},
  };
  const auto from_peer = ods::read_workbook(file("to_ods/times.ods"));
  ASSERT_TRUE(from_peer) << from_peer.error().message;
  const InterchangeSheet& sheet = from_peer->front();
  for (std::uint32_t r = 0; r < std::size(expected); ++r) {
    const InterchangeCell cell = sheet.cell(r, 0);
    ASSERT_TRUE(cell.text) << "row " << r;
    EXPECT_NEAR(*model::parse_decimal(*cell.text), expected[r].value, 1e-9) << "row " << r << ": " << *cell.text;
    EXPECT_EQ(cell.format, expected[r].format) << "row " << r;
  }
  // A formula over a date-time and a duration computes here as it did there.
  formula::RawInputs inputs;
  for (const auto& [at, cell] : sheet.stored_cells()) {
    inputs[{at.col, at.row}] = std::string(cell.formula ? *cell.formula : *cell.text);
  }
  const auto values = formula::recalculate(inputs);
  const double sum = expected[1].value + expected[3].value;
  ASSERT_TRUE(values.at({0, 5}).to_number()) << values.at({0, 5}).to_text();
  EXPECT_NEAR(*values.at({0, 5}).to_number(), sum, 1e-9);
  EXPECT_NEAR(*model::parse_decimal(*sheet.cell(5, 0).text), sum, 1e-9);  // LibreOffice's own result

  // Through our writers the values stay; XLSX keeps the date and time formats as dates.
  for (const char* name : {"times_x.xlsx", "times_o.ods"}) {
    const std::string path = file(name);
    ASSERT_TRUE(std::string_view(name).ends_with(".ods")
                    ? ods::write_workbook(*from_peer, path).has_value()
                    : xlsx::write_workbook(*from_peer, path).has_value());
    const auto back = read(path);
    ASSERT_TRUE(back) << back.error().message;
    for (std::uint32_t r = 0; r < std::size(expected); ++r) {
      EXPECT_NEAR(*model::parse_decimal(*back->front().cell(r, 0).text), expected[r].value, 1e-9) << name << " row " << r;
    }
  }
}

// ---- Characters XML cannot carry --------------------------------------------------------------
// Our XLSX keeps every C0 control character and U+FFFE/U+FFFF through the format's "_xHHHH_"
// escape, and a text that looks like such an escape as it was typed; our ODS leaves out what XML
// cannot carry and keeps tab, line feed and carriage return, in texts and in a formula's string.
// The peers see the same: openpyxl reads the XLSX file, and LibreOffice shows both files' cells
// as CSV text (a format that holds every character).

class ControlCharacters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    ASSERT_TRUE(xlsx::write_workbook({testing::control_sheet()}, file("ctl_x.xlsx")));
    const auto left_out = ods::write_workbook({testing::control_sheet()}, file("ctl_o.ods"));
    ASSERT_TRUE(left_out) << left_out.error().message;
    ASSERT_FALSE(left_out->empty());
    const fs::path user = dir_->path() / "profile" / "user";
    fs::create_directories(user);
    testing::write_file((user / "registrymodifications.xcu").string(),
                        R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
    // Comma separated, double quotes, UTF-8.
    std::system(
        fmt::format("soffice --headless --norestore -env:UserInstallation=file://{}/profile --convert-to "
                    "'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir {}/csv {} {} >/dev/null 2>&1",
                    dir_->path().string(), dir_->path().string(), file("ctl_x.xlsx"), file("ctl_o.ods"))
            .c_str());
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string file(const std::string& name) { return dir_->file(name); }
  // Column A of LibreOffice's CSV text of one of our files, by row.
  static std::map<std::uint32_t, std::string> peer_column(const std::string& name) {
    std::map<std::uint32_t, std::string> column;
    const std::string path = file("csv/" + name);
    EXPECT_TRUE(fs::exists(path)) << "LibreOffice did not convert " << name;
    for (auto& [at, text] : csv::read_sheet(testing::read_file(path))) {
      if (at.first == 0) column.emplace(at.second, std::move(text));
    }
    return column;
  }
  static testing::TempDir* dir_;
};

testing::TempDir* ControlCharacters::dir_ = nullptr;

// openpyxl (3.0) does not decode the escapes of characters XML cannot carry (it cannot hold
// them in a cell either): it shows each as the file writes it, "_x0001_". A text that only looks
// like an escape it reads as typed, but for a typed "_x005F_": openpyxl takes every "x005F_" out
// of a shared string, its own escape included.
std::string as_openpyxl_shows(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += fmt::format("_x{:04X}_", c);
    } else if (text.substr(i, 3) == "\xEF\xBF\xBE" || text.substr(i, 3) == "\xEF\xBF\xBF") {
      out += text[i + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_";
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

TEST_F(ControlCharacters, OpenpyxlReadsOurXlsxTextsAsTheFormatKeepsThem) {
  const auto peer = dump(file("ctl_x.xlsx"));
  ASSERT_EQ(peer.size(), 1u);
  const std::vector<std::string> texts = testing::control_texts();
  for (std::uint32_t r = 0; r < texts.size(); ++r) {
    if (texts[r].starts_with("_x005F_")) continue;
    const auto it = peer[0].cells.find({r, 0});
    ASSERT_NE(it, peer[0].cells.end()) << "row " << r;
    EXPECT_EQ(it->second["value"], as_openpyxl_shows(texts[r])) << "row " << r;
  }
  EXPECT_EQ(peer[0].cells.at({static_cast<std::uint32_t>(texts.size() - 2), 0})["value"], "_x0041_ as typed");
  const auto formula = peer[0].cells.find({static_cast<std::uint32_t>(texts.size()), 0});
  ASSERT_NE(formula, peer[0].cells.end());
  EXPECT_EQ(formula->second["formula"], testing::kBrokenLineFormula);
  EXPECT_EQ(formula->second["value"], testing::kBrokenLineValue);
}

TEST_F(ControlCharacters, LibreOfficeShowsOurTextsAsTheFormatKeepsThem) {
  const std::vector<std::string> texts = testing::control_texts();
  const auto from_xlsx = peer_column("ctl_x.csv");
  const auto from_ods = peer_column("ctl_o.csv");
  for (std::uint32_t r = 0; r < texts.size(); ++r) {
    const auto x = from_xlsx.find(r);
    ASSERT_NE(x, from_xlsx.end()) << "row " << r;
    EXPECT_EQ(x->second, texts[r]) << "xlsx row " << r;
    const auto o = from_ods.find(r);
    ASSERT_NE(o, from_ods.end()) << "row " << r;
    EXPECT_EQ(o->second, testing::without_unsafe_characters(texts[r])) << "ods row " << r;
  }
  // The formula's string keeps its line break, tab and carriage return through both files.
  const auto row = static_cast<std::uint32_t>(texts.size());
  EXPECT_EQ(from_xlsx.at(row), testing::kBrokenLineValue);
  EXPECT_EQ(from_ods.at(row), testing::kBrokenLineValue);
}

TEST_F(ControlCharacters, OurReadersGetBackWhatEachFileHolds) {
  const auto xlsx_back = xlsx::read_workbook(file("ctl_x.xlsx"));
  const auto ods_back = ods::read_workbook(file("ctl_o.ods"));
  ASSERT_TRUE(xlsx_back) << xlsx_back.error().message;
  ASSERT_TRUE(ods_back) << ods_back.error().message;
  const InterchangeSheet sheet = testing::control_sheet();
  for (const auto& [at, cell] : sheet.stored_cells()) {
    const std::string text(*cell.text);
    EXPECT_EQ(xlsx_back->front().cell(at.row, at.col).text, text) << "xlsx row " << at.row;
    EXPECT_EQ(ods_back->front().cell(at.row, at.col).text, testing::without_unsafe_characters(text))
        << "ods row " << at.row;
    EXPECT_EQ(xlsx_back->front().cell(at.row, at.col).formula, cell.formula) << "xlsx row " << at.row;
    EXPECT_EQ(ods_back->front().cell(at.row, at.col).formula, cell.formula) << "ods row " << at.row;
  }
}

}  // namespace
}  // namespace tabrin::interchange
