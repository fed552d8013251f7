/*
 * Tests the XLSX writer and reader in three ways: direct checks of the format-code and sheet-name
 * helpers, write-then-read round trips, and imports of packages built in memory. The round-trip
 * tests go through `round_trip`, which writes into a temporary folder, reads the file back with
 * `read_workbook`, and can also pull the raw `sheet1.xml` and `sharedStrings.xml` out of the ZIP
 * with libzip, so a test can check how text was escaped. The import tests fill an `XlsxParts`, zip
 * it, and hand the bytes to `read_workbook_bytes` without touching disk. Failures are matched by a
 * piece of the error message, not by a code.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "interchange/libzip.hpp"
#include "interchange/xlsx.hpp"
#include "test_support.hpp"
#include "zip_builder.hpp"

namespace tabrin::interchange {
namespace {

using model::CellFormat;
using model::Currency;
using testing::text_cell;
using testing::XlsxParts;

// Each format maps to at most one XLSX code. USD, CAD and AUD all expect the same "$" code, JPY
// expects no decimals, and general, boolean and text expect no code at all.
TEST(XlsxExport, NumberFormatCodes) {
  const std::pair<CellFormat, std::optional<std::string>> cases[] = {
      {CellFormat::number(), "#,##0.00"},
      {CellFormat::currency(Currency::USD), "$#,##0.00"},
      {CellFormat::currency(Currency::EUR), "#,##0.00 €"},
      {CellFormat::currency(Currency::GBP), "£#,##0.00"},
      {CellFormat::currency(Currency::JPY), "¥#,##0"},
      {CellFormat::currency(Currency::CHF), "#,##0.00 \"CHF\""},
      {CellFormat::currency(Currency::CAD), "$#,##0.00"},
      {CellFormat::currency(Currency::AUD), "$#,##0.00"},
      {CellFormat::currency(Currency::CNY), "¥#,##0.00"},
      {CellFormat::currency(Currency::INR), "₹#,##0.00"},
      {CellFormat::percent(), "0.00%"},
      {CellFormat::date(model::DateFormat::Long), "yyyy-mm-dd"},
      {CellFormat::time(model::TimeFormat::H12), "hh:mm"},
      {CellFormat::general(), std::nullopt},
      {CellFormat::boolean(), std::nullopt},
      {CellFormat::text(), std::nullopt},
  };
  // The message names the format through `to_text`, because one loop covers all cases and a
  // failure would otherwise not say which one.
  for (const auto& [format, code] : cases) EXPECT_EQ(xlsx::number_format(format), code) << CellFormat::to_text(format);
}

TEST(XlsxExport, SheetNames) {
  EXPECT_EQ(xlsx::sanitize_sheet_name("Q1/Q2"), "Q1_Q2");
  EXPECT_EQ(xlsx::sanitize_sheet_name("[a]:*?\\b"), "_a_____b");
  EXPECT_EQ(xlsx::sanitize_sheet_name("'quoted'"), "_quoted_");
  EXPECT_EQ(xlsx::sanitize_sheet_name("it's"), "it's");
  const std::string forty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  // Duplicates are matched without regard to case, also for non-ASCII letters ("Ünï" against
  // "üNÏ"), and get " (n)" by order of appearance. An empty name becomes "Sheet". The 40-letter
  // name is cut to 31, and its copy to 27 so that 27 + " (2)" is again 31.
  const std::vector<std::string> got = xlsx::worksheet_names({"Data", "data", "DATA", "", forty, forty, "Ünï", "üNÏ"});
  const std::vector<std::string> want = {
      "Data", "data (2)", "DATA (3)", "Sheet", forty.substr(0, 31), forty.substr(0, 27) + " (2)", "Ünï", "üNÏ (2)"};
  EXPECT_EQ(got, want);
}

// Writes sheets and reads them back through the program's own reader.
std::vector<InterchangeSheet> round_trip(const std::vector<InterchangeSheet>& sheets,
                                         std::string* sheet_xml = nullptr,
                                         std::string* strings_xml = nullptr) {
  // The folder is deleted when `round_trip` returns, so the ZIP parts are copied out before that.
  testing::TempDir dir;
  const std::string path = dir.file("book.xlsx");
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can only return from a void function.
  // On a failed read an empty vector is returned, and the caller's size check stops the test.
  const auto written = xlsx::write_workbook(sheets, path);
  EXPECT_TRUE(written) << (written ? "" : written.error().message);
  auto read = xlsx::read_workbook(path);
  EXPECT_TRUE(read) << (read ? "" : read.error().message);
  // The written package is opened a second time on its own to copy raw XML parts. If the open
  // fails, `z` is null and the loop below skips every part.
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  for (const auto& [part, into] :
       {std::pair{"xl/worksheets/sheet1.xml", sheet_xml}, {"xl/sharedStrings.xml", strings_xml}}) {
    zip_stat_t st;
    // A part is skipped when the caller passed no string for it or the package has no such entry,
    // so the caller's string stays empty.
    if (z == nullptr || into == nullptr || zip_stat(z, part, 0, &st) != 0) continue;
    // `st.size` is the uncompressed size, so one `zip_fread` fills the whole buffer.
    into->resize(st.size);
    zip_file_t* f = zip_fopen(z, part, 0);
    zip_fread(f, into->data(), st.size);
    zip_fclose(f);
  }
  if (z != nullptr) zip_close(z);
  return read ? std::move(*read) : std::vector<InterchangeSheet>{};
}

// What comes back: "0042" with the text format keeps its zeros, while with general it becomes 42.
// The EUR currency comes back as general. The `number` field 1e-12 wins over the text "0". Formula
// cells come back with the text format. The US date comes back as an ISO date with the same
// serial.
TEST(XlsxExport, CellsRoundTrip) {
  InterchangeSheet s("Q1/Q2", 1, 1);
  s.set_cell(0, 0, text_cell("0042", CellFormat::text()));
  s.set_cell(0, 1, text_cell("0042"));
  s.set_cell(0, 2, text_cell("1234.5", CellFormat::currency(Currency::EUR)));
  auto tiny = text_cell("0");
  tiny.number = 1e-12;
  s.set_cell(0, 3, tiny);
  s.set_cell(1, 0, text_cell("yes", CellFormat::boolean()));
  s.set_cell(1, 1, text_cell("#DIV/0!", CellFormat::general(), "=1/0"));
  s.set_cell(1, 2, text_cell("b", CellFormat::general(), "=IFS(A1=\"x\",\"a\",TRUE,\"b\")"));
  s.set_cell(1, 3, text_cell("∞"));  // a non-finite value goes out as text
  s.set_cell(2, 0, text_cell("ctl\x01" "char _x0041_"));
  s.set_cell(2, 1, text_cell("45356", CellFormat::date(model::DateFormat::Us)));
  std::string sheet_xml;
  // The second sheet "q1_q2" collides, without regard to case, with the sanitized "Q1_Q2", so it
  // comes back with " (2)".
  const auto back = round_trip({s, InterchangeSheet("q1_q2", 1, 1)}, &sheet_xml);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "Q1_Q2");
  EXPECT_EQ(back[1].name, "q1_q2 (2)");
  const auto& b = back[0];
  EXPECT_EQ(b.cell(0, 0), text_cell("0042", CellFormat::text()));
  EXPECT_EQ(b.cell(0, 1), text_cell("42"));
  EXPECT_EQ(b.cell(0, 2), text_cell("1234.5"));
  // Both sides are checked: the digits written into `<v>` and the text the reader rebuilds from
  // them.
  EXPECT_EQ(b.cell(0, 3).text, "1e-12");  // the file holds the full value, and the import keeps it
  EXPECT_NE(sheet_xml.find("<v>1e-12</v>"), std::string::npos) << sheet_xml;
  EXPECT_EQ(b.cell(1, 0), text_cell("FALSE", CellFormat::boolean()));
  EXPECT_EQ(b.cell(1, 1), text_cell("#DIV/0!", CellFormat::text(), "=1/0"));
  EXPECT_EQ(b.cell(1, 2), text_cell("b", CellFormat::text(), "=IFS(A1=\"x\",\"a\",TRUE,\"b\")"));
  EXPECT_EQ(b.cell(1, 3), text_cell("∞", CellFormat::text()));
  EXPECT_EQ(b.cell(2, 0).text,
            "ctl\x01"
            "char _x0041_");
  EXPECT_EQ(b.cell(2, 1), text_cell("45356", CellFormat::date(model::DateFormat::Iso)));
}

TEST(XlsxExport, ControlCharactersAndEscapeLookalikesComeBackAsTyped) {
  const InterchangeSheet sheet = testing::control_sheet();
  std::string sheet_xml;
  std::string strings_xml;
  const auto back = round_trip({sheet}, &sheet_xml, &strings_xml);
  ASSERT_EQ(back.size(), 1u);
  // Each stored cell of the control sheet, the 36 texts and the formula below them, must come back
  // with the same text and formula.
  for (const auto& [at, cell] : sheet.stored_cells()) {
    EXPECT_EQ(back[0].cell(at.row, at.col).text, cell.text) << "row " << at.row;
    EXPECT_EQ(back[0].cell(at.row, at.col).formula, cell.formula) << "row " << at.row;
  }
  // In the file as the format's escapes, never as raw characters XML refuses; a text that needed
  // escapes is in the string table, the others stay inline.
  for (const char* escaped : {"a_x0000_b", "a_x0001_b", "a_x001F_b", "x_xFFFE_y", "_x005F_x0041_ as typed",
                              "_x005F_x005F_ as typed, _x005F_x00e9_ too"}) {
    EXPECT_NE(strings_xml.find(std::string(">") + escaped + "<"), std::string::npos) << escaped;
  }
  // Tab and carriage return appear as character references and the newline as itself, all in
  // inline strings in the sheet part. The last entry is the formula's cached value.
  for (const char* inline_text : {">a&#9;b<", ">a&#13;b<", ">a\nb<", "two&#9;three&#13;four"}) {
    EXPECT_NE(sheet_xml.find(inline_text), std::string::npos) << inline_text;
  }
  // Byte 0x01 must not appear raw in either part.
  EXPECT_EQ(sheet_xml.find('\x01'), std::string::npos);
  EXPECT_EQ(strings_xml.find('\x01'), std::string::npos);
}

// One cell at the last grid position, zero-based row 1,048,575 and column 16,383, must still give
// a file under 64 KiB, so the empty rows and columns before it cannot be written out.
TEST(XlsxExport, FarCellStreams) {
  InterchangeSheet s("Far", 1, 1);
  s.set_cell(1'048'575, 16'383, text_cell("7"));
  testing::TempDir dir;
  ASSERT_TRUE(xlsx::write_workbook({s}, dir.file("far.xlsx")));
  EXPECT_LT(std::filesystem::file_size(dir.file("far.xlsx")), 64u * 1024);
  auto back = xlsx::read_workbook(dir.file("far.xlsx"));
  ASSERT_TRUE(back);
  // On import the used area moves to A1, so exactly one stored cell remains.
  EXPECT_EQ(back->at(0).stored_cells().size(), 1u);  // imported with its used area at A1
}

// Shared string 1 joins its runs into "rich " and drops the phonetic `rPh` text. String 2 expects
// `_x000D_` to become a carriage return, `_x005F_x0041_` to become the literal "_x0041_", and the
// two surrogate escapes to become one four-byte UTF-8 character.
TEST(XlsxImport, CellTypesStringsAndStyles) {
  XlsxParts parts;
  parts.shared_strings =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>plain</t></si>)"
      R"(<si><r><t>ri</t></r><r><rPr><b/></rPr><t xml:space="preserve">ch </t></r><rPh sb="0" eb="1"><t>PHONETIC</t></rPh></si>)"
      R"(<si><t>a_x000D_b_x005F_x0041_c_xD83D__xDE00_</t></si></sst>)";
  // Style index 1 points at built-in format 14, index 2 at custom date code 164, and index 3 at
  // custom code 165, which the test expects to read as plain.
  parts.styles =
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="2">)"
      R"(<numFmt numFmtId="164" formatCode="[$-409]d\-mmm\-yy;@"/><numFmt numFmtId="165" formatCode="&quot;days&quot; 0.00"/></numFmts>)"
      R"(<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs></styleSheet>)";
  parts.sheet = XlsxParts::sheet_with(
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
      R"(<c r="D1" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c><c r="E1" t="b"><v>1</v></c>)"
      R"(<c r="F1" t="e"><v>#N/A</v></c><c r="G1" t="d"><v>2024-03-05T00:00:00</v></c></row>)"
      R"(<row r="2"><c r="A2" s="1"><v>45356</v></c><c r="B2" s="2"><v>45356.5</v></c><c r="C2" s="3"><v>2.5</v></c>)"
      R"(<c r="D2"><v>42</v></c><c r="E2" t="str"><f>A1&amp;"!"</f><v>plain!</v></c><c r="F2"><f>1+1</f></c></row>)");
  auto sheets = xlsx::read_workbook_bytes(parts.zip());
  ASSERT_TRUE(sheets) << sheets.error().message;
  ASSERT_EQ(sheets->size(), 1u);
  const auto& s = sheets->front();
  EXPECT_EQ(s.name, "Sheet1");
  const auto date = CellFormat::date(model::DateFormat::Iso);
  EXPECT_EQ(s.cell(0, 0), text_cell("plain", CellFormat::text()));
  EXPECT_EQ(s.cell(0, 1), text_cell("rich ", CellFormat::text()));
  EXPECT_EQ(s.cell(0, 2), text_cell("a\rb_x0041_c\xF0\x9F\x98\x80", CellFormat::text()));
  EXPECT_EQ(s.cell(0, 3), text_cell("inline", CellFormat::text()));
  EXPECT_EQ(s.cell(0, 4), text_cell("TRUE", CellFormat::boolean()));
  // Per the expected cells, an error value "#N/A" comes back as the text "#NA", and a `t="d"` cell
  // keeps its ISO text as text rather than becoming a date.
  EXPECT_EQ(s.cell(0, 5), text_cell("#NA", CellFormat::text()));
  EXPECT_EQ(s.cell(0, 6), text_cell("2024-03-05T00:00:00", CellFormat::text()));
  // Styles 1 and 2 make the cell an ISO date and keep the file's number, fraction included
  // (45356.5).
  EXPECT_EQ(s.cell(1, 0), text_cell("45356", date));
  EXPECT_EQ(s.cell(1, 1), text_cell("45356.5", date));
  EXPECT_EQ(s.cell(1, 2), text_cell("2.5"));
  EXPECT_EQ(s.cell(1, 3), text_cell("42"));
  // A string formula keeps its cached value and comes back with the text format.
  EXPECT_EQ(s.cell(1, 4), text_cell("plain!", CellFormat::text(), "=A1&\"!\""));
  EXPECT_EQ(s.cell(1, 5), text_cell("", CellFormat::general(), "=1+1"));  // a formula without a value
}

// The expected kinds show "mm" alone as a month (Date) but "mm:ss" as Time. Quoted literals such
// as "days", "%" and "h" are ignored, and so are the [Red] and [$-409] brackets. In "0;h:mm" only
// the first section counts, so it is Plain.
TEST(XlsxImport, NumberFormatKinds) {
  using K = xlsx::NumberKind;
  const std::pair<std::string_view, K> codes[] = {
      {"h:mm:ss", K::Time},
      {"hh:mm", K::Time},
      {"[h]:mm:ss", K::Time},
      {"mm:ss", K::Time},
      {"mm:ss.0", K::Time},
      {"[mm]", K::Time},
      {"h:mm AM/PM", K::Time12},
      {"h:mm:ss a/p", K::Time12},
      {"[$-409]h:mm:ss AM/PM;@", K::Time12},
      {"yyyy-mm-dd", K::Date},
      {"m/d/yyyy h:mm", K::Date},
      {"dd/mm/yyyy hh:mm:ss AM/PM", K::Date},
      {"mmm-yy", K::Date},
      {"mm", K::Date},
      {"mmmm", K::Date},
      {"[$-409]d\\-mmm\\-yy;@", K::Date},
      {"0%", K::Percent},
      {"0.00%", K::Percent},
      {"#,##0.0%;[Red]-#,##0.0%", K::Percent},
      {"0.00", K::Plain},
      {"\"days\" 0.00", K::Plain},
      {"#,##0.00 \"%\"", K::Plain},
      {"General", K::Plain},
      {"@", K::Plain},
      {"0.00E+00", K::Plain},
      {"[Red]0.00", K::Plain},
      {"\"h\"0", K::Plain},
      {"0;h:mm", K::Plain},
  };
  for (const auto& [code, kind] : codes) EXPECT_EQ(xlsx::number_format_kind(code), kind) << code;
  // Built-in ids 18 and 19 expect Time12; ids 20, 21 and 45 to 47 expect Time; ids 14, 17 and 22
  // expect Date; ids 9 and 10 expect Percent.
  const std::pair<unsigned, K> builtin[] = {
      {0, K::Plain}, {2, K::Plain},   {9, K::Percent}, {10, K::Percent}, {14, K::Date},
      {17, K::Date}, {18, K::Time12}, {19, K::Time12}, {20, K::Time},    {21, K::Time},
      {22, K::Date}, {45, K::Time},   {46, K::Time},   {47, K::Time},    {49, K::Plain},
  };
  for (const auto& [id, kind] : builtin) EXPECT_EQ(xlsx::builtin_number_format_kind(id), kind) << id;
}

// Times import as times (12-hour with AM/PM) and percentages as percentages, dates (with a
// time of day or without) as dates; the number is the one in the file. In a 1904 workbook only
// dates move to the 1900 system.
TEST(XlsxImport, NumberFormatsOfCells) {
  const auto date = CellFormat::date(model::DateFormat::Iso);
  const auto h24 = CellFormat::time(model::TimeFormat::H24);
  const auto h12 = CellFormat::time(model::TimeFormat::H12);
  const struct {
    const char* xf;  // the cell format of the style sheet
    CellFormat format;
  } cases[] = {
      {R"(<xf numFmtId="164"/>)", h24},                    // h:mm:ss
      {R"(<xf numFmtId="165"/>)", h12},                    // h:mm AM/PM
      {R"(<xf numFmtId="166"/>)", date},                   // yyyy-mm-dd hh:mm
      {R"(<xf numFmtId="167"/>)", CellFormat::percent()},  // 0.00%
      {R"(<xf numFmtId="168"/>)", date},                   // yyyy-mm-dd
      {R"(<xf numFmtId="21"/>)", h24},                     // built-in h:mm:ss
      {R"(<xf numFmtId="19"/>)", h12},                     // built-in h:mm:ss AM/PM
      {R"(<xf numFmtId="10"/>)", CellFormat::percent()},   // built-in 0.00%
      {R"(<xf numFmtId="14"/>)", date},
      {R"(<xf numFmtId="2"/>)", CellFormat::general()},
  };
  // Style index 0 is the default `numFmtId="0"`, so case i uses index i + 1. Its cell is in column
  // 'A' + i, A1 to J1 for the ten cases, each holding 0.125.
  std::string xfs = R"(<xf numFmtId="0"/>)";
  std::string cells;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    xfs += cases[i].xf;
    cells += fmt::format(R"(<c r="{}1" s="{}"><v>0.125</v></c>)", static_cast<char>('A' + i), i + 1);
  }
  // The same cells are read once in the 1900 system and once with `date1904="1"`.
  for (const bool date1904 : {false, true}) {
    XlsxParts parts;
    parts.styles =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="5">)"
        R"(<numFmt numFmtId="164" formatCode="h:mm:ss"/><numFmt numFmtId="165" formatCode="h:mm AM/PM"/>)"
        R"(<numFmt numFmtId="166" formatCode="yyyy\-mm\-dd hh:mm"/><numFmt numFmtId="167" formatCode="0.00%"/>)"
        R"(<numFmt numFmtId="168" formatCode="yyyy\-mm\-dd"/></numFmts><cellXfs>)" +
        xfs + "</cellXfs></styleSheet>";
    if (date1904) {
      parts.workbook =
          R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
          R"(<workbookPr date1904="1"/><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    }
    parts.sheet = XlsxParts::sheet_with("<row r=\"1\">" + cells + "</row>");
    const auto sheets = xlsx::read_workbook_bytes(parts.zip());
    ASSERT_TRUE(sheets) << sheets.error().message;
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
      const InterchangeCell cell = sheets->front().cell(0, i);
      EXPECT_EQ(cell.format, cases[i].format) << cases[i].xf;
      // Only the cases with the date format move, including the date-with-time code 166 and
      // built-in 14. In the 1904 file, 0.125 becomes 0.125 + 1462 = 1462.125, while times and
      // percentages keep 0.125.
      const bool moved = date1904 && cases[i].format == date;
      EXPECT_EQ(cell.text, moved ? "1462.125" : "0.125") << cases[i].xf << (date1904 ? " (1904)" : "");
    }
  }
}

// The used area starts at C5, so the shift is two columns and four rows: C5 becomes A1, D becomes
// B, E becomes C, and rows 5 to 7 become 1 to 3. That gives 3 rows and 3 columns. The shared
// formula from D5, with `si="0"`, is reused by D6 and D7 one row lower each.
TEST(XlsxImport, SharedFormulasOffsetAndDate1904) {
  XlsxParts parts;
  parts.workbook =
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<workbookPr date1904="1"/><sheets><sheet name="Main" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  // Data starting at C5: its content lands in A1 and its formulas move with it.
  parts.sheet = XlsxParts::sheet_with(
      R"(<row r="5"><c r="C5"><v>1</v></c><c r="D5"><f t="shared" ref="D5:D7" si="0">C5*2+$C$5+Main!C5</f><v>4</v></c></row>)"
      R"(<row r="6"><c r="C6" s="1"><v>0</v></c><c r="D6"><f t="shared" si="0"/><v>2</v></c></row>)"
      R"(<row r="7"><c r="D7"><f t="shared" si="0"/></c><c r="E7"><f>SUM(A1:C6)+Other!A1</f></c></row>)");
  auto sheets = xlsx::read_workbook_bytes(parts.zip());
  ASSERT_TRUE(sheets) << sheets.error().message;
  const auto& s = sheets->front();
  EXPECT_EQ(s.name, "Main");
  EXPECT_EQ(s.row_count(), 3u);
  EXPECT_EQ(s.column_count(), 3u);
  EXPECT_EQ(s.cell(0, 0).text, "1");
  // Absolute `$C$5` moves with the shift as well, to `$A$1`, and the reference `Main!C5` to the
  // sheet itself loses its prefix and becomes A1.
  EXPECT_EQ(s.cell(0, 1).formula, "=A1*2+$A$1+A1");
  EXPECT_EQ(s.cell(1, 1).formula, "=A2*2+$A$1+A2");
  EXPECT_EQ(s.cell(2, 1).formula, "=A3*2+$A$1+A3");
  EXPECT_EQ(s.cell(2, 2).formula, "=SUM(A1:A2)+Other!A1");  // another sheet's reference is kept
  // C6 holds 0 under style 1. In the 1904 system that moves to 1900-system serial 1462.
  EXPECT_EQ(s.cell(1, 0), text_cell("1462", CellFormat::date(model::DateFormat::Iso)));  // 1904 system
}

// XFE is one column past the last, XFD. Shared string 9 does not exist in the default parts. The
// last case gives 257 rows of 256 cells each, 65,792 in all, over the 65,536-cell cap. Those cells
// carry no `r` attribute.
TEST(XlsxImport, BadInput) {
  const auto fails_with = [](const std::string& bytes, std::string_view message) {
    auto r = xlsx::read_workbook_bytes(bytes);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(message), std::string::npos) << r.error().message;
  };
  XlsxParts far;
  far.sheet = XlsxParts::sheet_with(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)");
  fails_with(far.zip(), "a cell is outside the supported workbook grid");
  XlsxParts missing_string;
  missing_string.sheet = XlsxParts::sheet_with(R"(<row r="1"><c r="A1" t="s"><v>9</v></c></row>)");
  fails_with(missing_string.zip(), "shared string 9 that does not exist");
  fails_with("not a zip at all", "not a readable ZIP package");
  fails_with(testing::make_zip({{"hello.txt", "hi", false, {}, {}}}), "not an XLSX workbook");
  XlsxParts many;
  many.sheet = XlsxParts::sheet_with([] {
    std::string rows;
    for (int r = 1; r <= 257; ++r) {
      rows += "<row r=\"" + std::to_string(r) + "\">";
      for (int c = 0; c < 256; ++c) rows += "<c><v>1</v></c>";
      rows += "</row>";
    }
    return rows;
  }());
  fails_with(many.zip(), "the workbook contains more than 65536 populated cells");
}

}  // namespace
}  // namespace tabrin::interchange
