/*
 * Tests the ODS writer and reader against each other and against hand-built XML. Writer tests fill
 * InterchangeSheets, write them with ods::write_workbook into a TempDir, open the package with
 * open_package to compare its entries and search content.xml for exact fragments, and then usually
 * read the file back with ods::read_workbook. Import tests build content.xml with
 * testing::ods_content, zip it with testing::ods_zip and pass the bytes to
 * ods::read_workbook_bytes, checking each cell's text, format and translated formula. Free helpers
 * (escaping, widest_row, table_names, date and time parsing) are checked directly.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "interchange/libzip.hpp"
#include "interchange/ods.hpp"
#include "model/numeric.hpp"
#include "model/typed_input.hpp"
#include "test_support.hpp"
#include "zip_builder.hpp"

namespace tabrin::interchange {
namespace {

using model::CellFormat;
using testing::text_cell;

// Pins the byte sizes of the writer's constant package parts, so any edit to those constants has
// to update these numbers as well.
TEST(OdsWriter, FixedParts) {
  EXPECT_EQ(ods::kMimetype.size(), 46u);
  EXPECT_EQ(ods::kManifest.size(), 397u);
  // 361 bytes, plus the declaration of the "of" namespace that formulas need.
  EXPECT_EQ(ods::kContentRootStart.size(), 361u + std::string_view(" xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\"").size());
  EXPECT_EQ(ods::kFixedStyles.size(), 3283u);
}

// escape_text leaves double quotes alone because they are harmless in element content, while
// escape_attribute must also escape them. widest_row returns the size of the longest inner row,
// and 0 when there are no rows.
TEST(OdsWriter, Escapes) {
  EXPECT_EQ(ods::escape_text("R&D <b> \"q\""), "R&amp;D &lt;b&gt; \"q\"");
  EXPECT_EQ(ods::escape_attribute("R&D \"Q1\""), "R&amp;D &quot;Q1&quot;");
  EXPECT_EQ(ods::widest_row(std::vector<std::vector<InterchangeCell>>{{}, {{}, {}, {}}, {{}}}), 3u);
  EXPECT_EQ(ods::widest_row(std::vector<std::vector<InterchangeCell>>{}), 0u);
}

// The package's entries and content.xml, read with libzip.
struct Package {
  // Entry names in the archive's index order, which PackageAndCellTemplates compares as a whole.
  std::vector<std::string> names;
  // Parallel to names: true where the entry is stored with no compression (ZIP_CM_STORE).
  std::vector<bool> stored;
  // The uncompressed bytes of content.xml, left empty if the package has no such entry.
  std::string content;
};

// On an open failure it returns an empty Package, so the callers' comparisons and finds fail
// instead of dereferencing a null archive. Only content.xml is read into memory; for the other
// entries just the name and compression method are kept.
Package open_package(const std::string& path) {
  Package p;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) return p;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    p.names.emplace_back(st.name);
    p.stored.push_back(st.comp_method == ZIP_CM_STORE);
    if (std::string_view(st.name) == "content.xml") {
      // st.size is the uncompressed size, so the buffer is sized first and then filled by a single
      // zip_fread.
      p.content.resize(st.size);
      zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
      zip_fread(f, p.content.data(), st.size);
      zip_fclose(f);
    }
  }
  zip_close(z);
  return p;
}

// One sheet covers every cell template the writer has (styled numbers, a formula, a boolean, text,
// a number whose value differs from its text, multi-line text) and a gap cell. A second, empty
// sheet shows the smallest table that is still written.
TEST(OdsWriter, PackageAndCellTemplates) {
  // The sheet name holds & and quotes, so it checks attribute escaping in table:name.
  InterchangeSheet s("R&D \"Q1\"", 1, 1);
  s.set_cell(0, 0, text_cell("1234.5", CellFormat::currency(model::Currency::EUR)));
  s.set_cell(0, 1, text_cell("0.125", CellFormat::percent()));
  s.set_cell(0, 2, text_cell("45356", CellFormat::date(model::DateFormat::Iso)));
  // The formula's A1 references must become ODF's bracketed form: $A$1:B3 is written as
  // [.$A$1:.B3] under the of: prefix.
  s.set_cell(1, 0, text_cell("7", CellFormat::general(), "=SUM($A$1:B3)*C1"));
  // The text "yes" is not taken as true: the expected XML below has office:boolean-value="false"
  // and shows FALSE.
  s.set_cell(1, 1, text_cell("yes", CellFormat::boolean()));
  s.set_cell(1, 2, text_cell("007", CellFormat::text()));
  // The value written comes from the number field (1e-12, printed as 0.000000000001 in plain
  // digits), while the displayed text:p stays "0".
  auto tiny = text_cell("0");
  tiny.number = 1e-12;
  s.set_cell(2, 0, tiny);
  // The line feed splits the text into two text:p elements. The second of two spaces becomes
  // <text:s/>, and < is escaped.
  s.set_cell(2, 2, text_cell("two\nlines  x<"));
  testing::TempDir dir;
  const std::string path = dir.file("out.ods");
  // The Empty sheet with 0 rows and 0 columns is still written as one column and one row holding
  // one empty cell, as the expected XML below shows.
  ASSERT_TRUE(ods::write_workbook({s, InterchangeSheet("Empty", 0, 0)}, path));
  const Package p = open_package(path);
  // mimetype comes first and is stored uncompressed, as ODF packages require; the manifest and
  // content are compressed, and no other entries are written.
  ASSERT_EQ(p.names, (std::vector<std::string>{"mimetype", "META-INF/manifest.xml", "content.xml"}));
  EXPECT_EQ(p.stored, (std::vector<bool>{true, false, false}));
  const std::string& c = p.content;
  EXPECT_TRUE(c.starts_with(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                            std::string(ods::kContentRootStart) + "<office:automatic-styles>" +
                            std::string(ods::kFixedStyles) + std::string(ods::kTimeStyles) +
                            "</office:automatic-styles><office:body><office:spreadsheet>"));
  // number-columns-repeated is the widest row (3). The unset cell at row 2, column 1 becomes a
  // bare <table:table-cell/>. The EUR cell's shown text uses a comma for decimals and the sign
  // after the number, and the date is written as a float under coDate rather than as a date
  // value-type.
  const std::string table =
      "<table:table table:name=\"R&amp;D &quot;Q1&quot;\"><table:table-column table:number-columns-repeated=\"3\"/>"
      "<table:table-row>"
      "<table:table-cell table:style-name=\"coEUR\" office:value-type=\"currency\" office:value=\"1234.5\"><text:p>1.234,50 €</text:p></table:table-cell>"
      "<table:table-cell table:style-name=\"coPct\" office:value-type=\"percentage\" office:value=\"0.125\"><text:p>12.50%</text:p></table:table-cell>"
      "<table:table-cell table:style-name=\"coDate\" office:value-type=\"float\" office:value=\"45356\"><text:p>2024-03-05</text:p></table:table-cell>"
      "</table:table-row><table:table-row>"
      "<table:table-cell table:formula=\"of:=SUM([.$A$1:.B3])*[.C1]\" office:value-type=\"float\" office:value=\"7\"><text:p>7</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"><text:p>FALSE</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><text:p>007</text:p></table:table-cell>"
      "</table:table-row><table:table-row>"
      "<table:table-cell office:value-type=\"float\" office:value=\"0.000000000001\"><text:p>0</text:p></table:table-cell>"
      "<table:table-cell/>"
      "<table:table-cell office:value-type=\"string\"><text:p>two</text:p><text:p>lines <text:s/>x&lt;</text:p></table:table-cell>"
      "</table:table-row></table:table>"
      "<table:table table:name=\"Empty\"><table:table-column table:number-columns-repeated=\"1\"/>"
      "<table:table-row><table:table-cell/></table:table-row></table:table>"
      "</office:spreadsheet></office:body></office:document-content>";
  // On a miss, the message prints the content from the first table onward so the difference can be
  // seen.
  EXPECT_NE(c.find(table), std::string::npos) << c.substr(c.find("<table:table "));

  // And the program reads its own file back.
  auto back = ods::read_workbook(path);
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ(back->at(0).name, "R&D \"Q1\"");
  // The formula comes back in A1 style with its $ markers, and it is equal in text, format and
  // formula to what was written.
  EXPECT_EQ(back->at(0).cell(1, 0), text_cell("7", CellFormat::general(), "=SUM($A$1:B3)*C1"));
  // Reading rebuilds the line feed from the paragraph break and the two spaces from <text:s/>, and
  // it gives the text format.
  EXPECT_EQ(back->at(0).cell(2, 2), text_cell("two\nlines  x<", CellFormat::text()));
  EXPECT_EQ(back->at(0).cell(2, 0).text, "1e-12");  // the full value, not its display text
}

// A time is written as its number (the day fraction, to the last bit) with a time style of its
// own style (24-hour or with AM/PM), as a date has its date style; the program reads both back
// with their formats.
TEST(OdsWriter, TimesAndDatesKeepTheirStylesAndNumbers) {
  // Each case holds a raw number, its format and the exact cell XML expected for it. For example,
  // 0.8958333333333334 is 21.5/24, so it shows as 9:30 PM under H12.
  const struct {
    const char* raw;
    CellFormat format;
    const char* cell;
  } cases[] = {
      {"0.3958333333333333", CellFormat::time(model::TimeFormat::H24),
       R"(<table:table-cell table:style-name="coTimeH24" office:value-type="float" office:value="0.3958333333333333"><text:p>09:30</text:p></table:table-cell>)"},
      {"0.8958333333333334", CellFormat::time(model::TimeFormat::H12),
       R"(<table:table-cell table:style-name="coTimeH12" office:value-type="float" office:value="0.8958333333333334"><text:p>9:30 PM</text:p></table:table-cell>)"},
      {"45356.75", CellFormat::time(model::TimeFormat::H24),
       R"(<table:table-cell table:style-name="coTimeH24" office:value-type="float" office:value="45356.75"><text:p>18:00</text:p></table:table-cell>)"},
      {"0.1234567890123457", CellFormat::time(model::TimeFormat::H12),
       R"(<table:table-cell table:style-name="coTimeH12" office:value-type="float" office:value="0.1234567890123457"><text:p>2:57 AM</text:p></table:table-cell>)"},
      {"45356", CellFormat::date(model::DateFormat::Iso),
       R"(<table:table-cell table:style-name="coDate" office:value-type="float" office:value="45356"><text:p>2024-03-05</text:p></table:table-cell>)"},
  };
  // The time styles used are coTimeH24 and coTimeH12. For the fourth case, 0.1234567890123457 ×
  // 86400 is about 10667 seconds, or 2:57:47, shown as 2:57 AM: the seconds are dropped and not
  // rounded into the minute.
  InterchangeSheet s("Times", 1, 1);
  for (std::uint32_t r = 0; r < std::size(cases); ++r)
    s.set_cell(r, 0, text_cell(cases[r].raw, cases[r].format));
  testing::TempDir dir;
  const std::string path = dir.file("times.ods");
  ASSERT_TRUE(ods::write_workbook({s}, path));
  const Package p = open_package(path);
  // Each office:value must repeat the raw digits as given (16 significant digits), not a rounded
  // form.
  for (const auto& c : cases) EXPECT_NE(p.content.find(c.cell), std::string::npos) << c.cell;
  EXPECT_NE(p.content.find(ods::kTimeStyles), std::string::npos);
  const auto back = ods::read_workbook(path);
  ASSERT_TRUE(back) << back.error().message;
  for (std::uint32_t r = 0; r < std::size(cases); ++r) {
    const InterchangeCell cell = back->front().cell(r, 0);
    // Read back, each cell must equal its raw text and format exactly, so the 45356.75 date-time
    // keeps its date part under the time format.
    EXPECT_EQ(cell, text_cell(cases[r].raw, cases[r].format))
        << cases[r].raw << " read as " << cell.text.value_or("nothing") << " "
        << CellFormat::to_text(cell.format);
  }
}

// A single cell in the last row and last column (zero-based 1048575, 16383) must not make the
// writer emit a million rows.
TEST(OdsWriter, FarCellStreams) {
  InterchangeSheet s("Far", 1, 1);
  s.set_cell(1'048'575, 16'383, text_cell("7"));
  testing::TempDir dir;
  ASSERT_TRUE(ods::write_workbook({s}, dir.file("far.ods")));
  // The size bound only holds if empty rows and cells are collapsed into repeat counts, as the
  // expected fragment below shows.
  EXPECT_LT(std::filesystem::file_size(dir.file("far.ods")), 64u * 1024);
  const Package p = open_package(dir.file("far.ods"));
  // All 1048575 empty rows above the cell are one row element, and its column count of 16384 is
  // the sheet's widest row.
  EXPECT_NE(p.content.find("<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell "
                           "table:number-columns-repeated=\"16384\"/></table:table-row>"),
            std::string::npos);
}

TEST(OdsImport, ValueTypesRepeatsAndFormulas) {
  // Two empty rows lead the table, so the reader moves everything up by two rows; columns keep
  // their places because column A is used by the date cell on the next row. The trailing run of
  // 1048570 empty rows adds nothing to the sheet.
  const std::string content = testing::ods_content(
      R"(<table:table table:name="Main"><table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="2"/></table:table-row>)"
      R"(<table:table-row><table:table-cell/><table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="2.5" table:formula="of:=[.B4]+[Main.C4];[Other.A1]"><text:p>x</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="percentage" office:value="0.5"/><table:table-cell office:value-type="currency" office:value="-3"/></table:table-row>)"
      R"(<table:table-row><table:table-cell office:value-type="date" office:date-value="2024-03-05"/>)"
      R"(<table:table-cell office:value-type="time" office:time-value="PT10H30M00S"/><table:table-cell office:value-type="boolean" office:boolean-value="true"/>)"
      R"(<table:table-cell office:value-type="string"><text:p>two</text:p><text:p>lines<text:s text:c="2"/>x<text:tab/><text:span>y</text:span><text:line-break/>z</text:p><office:annotation><text:p>note</text:p></office:annotation></table:table-cell>)"
      R"(<table:covered-table-cell office:value-type="string" office:string-value="attr"><text:p>shown</text:p></table:covered-table-cell>)"
      R"(<table:table-cell table:formula="of:=1/0" office:value-type="string" office:string-value="" calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell></table:table-row>)"
      R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="1024"/></table:table-row></table:table>)"
      R"(<table:table table:name="Second"/>)");
  auto sheets = ods::read_workbook_bytes(testing::ods_zip(content));
  ASSERT_TRUE(sheets) << sheets.error().message;
  ASSERT_EQ(sheets->size(), 2u);
  const auto& s = sheets->at(0);
  // The used area starts at row 3: the rows above it are not kept.
  EXPECT_EQ(s.row_count(), 2u);
  EXPECT_EQ(s.column_count(), 6u);
  EXPECT_FALSE(s.cell(0, 0).text);
  // The references shift up by the two dropped rows: [.B4] becomes B2, and [Main.C4] becomes C2
  // without its own sheet's name. The unknown sheet Other stays as Other!A1, and ODF's ';'
  // separator becomes ','.
  EXPECT_EQ(s.cell(0, 1), text_cell("2.5", CellFormat::general(), "=B2+C2,Other!A1"));
  EXPECT_EQ(s.cell(0, 2), s.cell(0, 1));  // the repeat is expanded
  EXPECT_EQ(s.cell(0, 3), text_cell("0.5", CellFormat::percent()));
  EXPECT_EQ(s.cell(0, 4), text_cell("-3"));  // currency formats are not kept
  EXPECT_EQ(s.cell(1, 0), text_cell("45356", CellFormat::date(model::DateFormat::Iso)));
  // PT10H30M00S is 10.5 hours, and 10.5/24 = 0.4375 of a day.
  EXPECT_EQ(s.cell(1, 1), text_cell("0.4375", CellFormat::time(model::TimeFormat::H24)));
  EXPECT_EQ(s.cell(1, 2), text_cell("TRUE", CellFormat::boolean()));
  // text:s c="2" gives two spaces, text:tab a tab and text:line-break a line feed; span text is
  // kept, and the annotation's paragraph is ignored.
  EXPECT_EQ(s.cell(1, 3), text_cell("two\nlines  x\ty\nz", CellFormat::text()));
  // A covered cell takes its office:string-value attribute ("attr") over its displayed paragraph
  // ("shown").
  EXPECT_EQ(s.cell(1, 4), text_cell("attr", CellFormat::text()));
  // A cell with an error value type is read as the text #Div0, and its formula is kept.
  EXPECT_EQ(s.cell(1, 5), text_cell("#Div0", CellFormat::text(), "=1/0"));
  EXPECT_TRUE(sheets->at(1).stored_cells().empty());
}

// Shapes anchored in a cell (a frame with a text box, a rectangle, a group, a 3D scene) and
// comments carry paragraphs of their own: only the cell's own paragraphs are its text.
TEST(OdsImport, ShapesInACellGiveItNoText) {
  // Shapes are built as fragments and placed before, after or inside the cell's paragraphs; each
  // gives paragraphs that must not count as the cell's text.
  const std::string frame =
      R"(<draw:frame svg:width="2cm" svg:height="1cm"><draw:text-box><text:p>Nothing</text:p><text:p>to do</text:p></draw:text-box></draw:frame>)";
  const std::string rect = R"(<draw:rect svg:width="2cm" svg:height="1cm"><text:p/><text:p/></draw:rect>)";
  const std::string group =
      R"(<draw:g><draw:rect><text:p>inner</text:p></draw:rect><draw:custom-shape><text:p>shape</text:p></draw:custom-shape></draw:g>)";
  const std::string scene = R"(<dr3d:scene><dr3d:cube/><text:p>cube</text:p></dr3d:scene>)";
  const struct {
    const char* what;
    std::string cell;  // the content of one table:table-cell
    std::optional<std::string> text;
  } cases[] = {
      {"frame in an empty cell", frame, std::nullopt},
      {"rectangle in an empty cell", rect, std::nullopt},
      {"group in an empty cell", group, std::nullopt},
      {"3D scene in an empty cell", scene, std::nullopt},
      {"frame after the text", "<text:p>src1</text:p>" + frame, "src1"},
      {"rectangle after the text", "<text:p>src1</text:p>" + rect, "src1"},
      {"group before the text", group + "<text:p>src1</text:p>", "src1"},
      {"frame inside the paragraph", "<text:p>sr" + frame + "c1</text:p>", "src1"},
      {"two paragraphs around a shape", "<text:p>one</text:p>" + rect + "<text:p>two</text:p>", "one\ntwo"},
  };
  for (const auto& c : cases) {
    // A cell with text is written as a string cell by some, with no value type by others.
    for (const char* type : {"", c.text ? " office:value-type=\"string\"" : ""}) {
      // The first cell (a float) anchors the used area at column A, so the cell under test stays
      // at row 0, column 1.
      const auto sheets = ods::read_workbook_bytes(testing::ods_zip(testing::ods_content(
          std::string(
              R"(<table:table table:name="S"><table:table-row><table:table-cell office:value-type="float" office:value="1"/>)"
              "<table:table-cell") +
          type + ">" + c.cell + "</table:table-cell></table:table-row></table:table>")));
      ASSERT_TRUE(sheets) << c.what << ": " << sheets.error().message;
      const InterchangeCell cell = sheets->front().cell(0, 1);
      // A cell holding only a shape reads as having no text at all, not as an empty string.
      EXPECT_EQ(cell.text, c.text) << c.what << type;
      if (c.text) {
        EXPECT_EQ(cell.format, CellFormat::text()) << c.what << type;
      }
    }
  }
}

TEST(OdsImport, ReferencesToAnotherSheetFollowItsArea) {
  // Data's values start at B2 and move to A1 on import; Main's formula follows them.
  const auto sheets = ods::read_workbook_bytes(testing::ods_zip(testing::ods_content(
      R"(<table:table table:name="Main"><table:table-row>)"
      R"(<table:table-cell table:formula="of:=SUM([$Data.B2:.B3])+[$Data.A1]+[$Data.$C$4]" office:value-type="float" office:value="0"/>)"
      R"(</table:table-row></table:table>)"
      R"(<table:table table:name="Data"><table:table-row/><table:table-row><table:table-cell/>)"
      R"(<table:table-cell office:value-type="float" office:value="5"/></table:table-row></table:table>)")));
  ASSERT_TRUE(sheets) << sheets.error().message;
  // Data's area moves up one row and left one column: B2:B3 becomes A1:A2, and $C$4 becomes $B$3
  // with its $ markers kept. A1 lies outside the moved area, so it becomes #REF!.
  EXPECT_EQ(sheets->at(0).cell(0, 0).formula, "=SUM(Data!A1:A2)+#REF!+Data!$B$3");
  EXPECT_EQ(sheets->at(1).cell(0, 0).text, "5");
}

// date_value_serial counts days from 1899-12-30 (serial 0), with the time of day as a fraction.
// time_value_days reads ISO 8601 durations in days.
TEST(OdsImport, DatesAndTimesAreDaySerials) {
  const struct {
    const char* text;
    std::optional<double> serial;
  } dates[] = {
      {"2024-02-29", 45351},
      {"2024-02-29T13:45:30", 45351 + (13 * 3600 + 45 * 60 + 30) / 86400.0},
      {"2024-02-29T12:00:00.5", 45351.5 + 0.5 / 86400},
      {"1899-12-30T00:00:00", 0},
      {"1899-12-29", -1},
      {"2024-02-29T06:00:00Z", 45351.25},  // a zone is not applied
      {"2024-02-29T06:00:00+01:00", 45351.25},
      {"2024-13-01", std::nullopt},
      {"2024-02", std::nullopt},
      {"2024-02-29T", std::nullopt},
      {"yesterday", std::nullopt},
  };
  // Results are compared exactly, so the parser must yield the same double as these expressions.
  // For example, 13:45:30 is 49530 s, and 49530/86400 = 0.5732638…
  for (const auto& d : dates) EXPECT_EQ(ods::date_value_serial(d.text), d.serial) << d.text;
  const struct {
    const char* text;
    std::optional<double> days;
  } times[] = {
      {"PT13H45M30S", (13 * 3600 + 45 * 60 + 30) / 86400.0},
      {"PT36H00M00S", 1.5},  // over 24 hours
      {"-PT1H", -1.0 / 24},
      {"P1DT12H", 1.5},
      {"PT0.5S", 0.5 / 86400},
      {"P2W", 14},
      {"P1M", std::nullopt},  // months have no fixed length
      {"PT", std::nullopt},
      {"13:45", std::nullopt},
  };
  // Hours may exceed 24, a leading '-' negates, and weeks count as 7 days. Months, an empty PT and
  // clock notation give nullopt.
  for (const auto& t : times) EXPECT_EQ(ods::time_value_days(t.text), t.days) << t.text;

  // In a file: date, date-time and time cells with their formats; formulas over them compute.
  const auto sheets = ods::read_workbook_bytes(testing::ods_zip(testing::ods_content(
      R"(<table:table table:name="T"><table:table-row>)"
      R"(<table:table-cell office:value-type="date" office:date-value="2024-02-29T13:45:30"/>)"
      R"(<table:table-cell office:value-type="time" office:time-value="PT36H00M00S"/>)"
      R"(<table:table-cell office:value-type="date" office:date-value="not a date"/>)"
      R"(</table:table-row></table:table>)")));
  ASSERT_TRUE(sheets) << sheets.error().message;
  const auto& s = sheets->at(0);
  // A date-time keeps the date format, and its fraction (0.5732638889 for 13:45:30) stays in the
  // number.
  EXPECT_EQ(s.cell(0, 0).format, CellFormat::date(model::DateFormat::Iso));
  EXPECT_NEAR(*model::parse_decimal(*s.cell(0, 0).text), 45351.5732638889, 1e-9);
  EXPECT_EQ(s.cell(0, 1), text_cell("1.5", CellFormat::time(model::TimeFormat::H24)));
  EXPECT_EQ(s.cell(0, 2), text_cell("not a date", CellFormat::text()));  // kept as it was written
}

// XML cannot carry C0 controls other than tab, line feed and carriage return, nor U+FFFE and
// U+FFFF: they are left out, and the writer names every cell that lost some. Tab, line feed and
// carriage return come back, in cell texts and in a formula's string.
TEST(OdsWriter, CharactersXmlCannotCarryAreLeftOutAndNamed) {
  // Each control text whose cleaned form differs from the original must be named as
  // Controls!A<row+1>, in row order before the second sheet's cells.
  const InterchangeSheet sheet = testing::control_sheet();
  InterchangeSheet other("My data", 1, 1);
  // set_cell takes (row, column), so (1, 2) is named C2, and the sheet name with a space is
  // quoted.
  other.set_cell(1, 2, text_cell("bell\x07", CellFormat::text()));
  // A control character inside a formula's string also counts as a loss, so A3 is named.
  other.set_cell(2, 0, text_cell("1", CellFormat::general(), "=LEN(\"x\x01y\")"));
  testing::TempDir dir;
  const std::string path = dir.file("controls.ods");
  const auto written = ods::write_workbook({sheet, other}, path);
  ASSERT_TRUE(written) << written.error().message;
  std::vector<std::string> named;
  const std::vector<std::string> texts = testing::control_texts();
  for (std::uint32_t r = 0; r < texts.size(); ++r) {
    if (testing::without_unsafe_characters(texts[r]) != texts[r])
      named.push_back(fmt::format("Controls!A{}", r + 1));
  }
  named.push_back("'My data'!C2");
  named.push_back("'My data'!A3");
  EXPECT_EQ(*written, named);
  // The count pins the helper data, so a change to control_texts shows up here.
  EXPECT_EQ(named.size(), 29u + 2 + 2);

  const auto back = ods::read_workbook(path);
  ASSERT_TRUE(back) << back.error().message;
  for (std::uint32_t r = 0; r < texts.size(); ++r) {
    EXPECT_EQ(back->front().cell(r, 0).text, testing::without_unsafe_characters(texts[r])) << "row " << r;
  }
  // The formula sits in the row right after the control texts.
  const InterchangeCell formula = back->front().cell(static_cast<std::uint32_t>(texts.size()), 0);
  EXPECT_EQ(formula.formula, testing::kBrokenLineFormula);
  EXPECT_EQ(formula.text, testing::kBrokenLineValue);
  const Package p = open_package(path);
  // Line feed, tab and carriage return in the formula attribute are written as character
  // references, since XML attribute normalization would otherwise turn them into spaces.
  EXPECT_NE(p.content.find("table:formula=\"of:=&quot;one&#10;two&#9;three&#13;four&quot;\""),
            std::string::npos);
}

// A time shows as its cell style says (12-hour with AM/PM, from the cell's own style or its
// column's), a percentage as a percentage; dates, with a time of day or not, stay dates.
TEST(OdsImport, TimeStylesAndPercentages) {
  // N1 has an AM/PM part and N2 has none. N3 is a date style with hours and AM/PM. Column A
  // defaults to ce2 (24-hour), columns B and C to ce1 (12-hour), and column D has no default
  // style.
  const std::string content =
      R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" office:version="1.2"><office:automatic-styles>)"
      R"(<number:time-style style:name="N1"><number:hours/><number:text>:</number:text><number:minutes number:style="long"/><number:text> </number:text><number:am-pm/></number:time-style>)"
      R"(<number:time-style style:name="N2"><number:hours/><number:text>:</number:text><number:minutes number:style="long"/></number:time-style>)"
      R"(<number:date-style style:name="N3"><number:year/><number:text> </number:text><number:hours/><number:am-pm/></number:date-style>)"
      R"(<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>)"
      R"(<style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>)"
      R"(<style:style style:name="ce3" style:family="table-cell" style:data-style-name="N3"/>)"
      R"(</office:automatic-styles><office:body><office:spreadsheet><table:table table:name="T">)"
      R"(<table:table-column table:default-cell-style-name="ce2"/>)"
      R"(<table:table-column table:number-columns-repeated="2" table:default-cell-style-name="ce1"/><table:table-column/>)"
      R"(<table:table-row>)"
      R"(<table:table-cell table:style-name="ce1" office:value-type="time" office:time-value="PT13H45M00S"/>)"
      R"(<table:table-cell office:value-type="time" office:time-value="PT13H45M00S"/>)"
      R"(<table:table-cell table:style-name="ce2" office:value-type="time" office:time-value="PT13H45M00S"/>)"
      R"(<table:table-cell office:value-type="time" office:time-value="PT13H45M00S"/>)"
      R"(<table:table-cell table:style-name="ce3" office:value-type="date" office:date-value="2024-02-29T12:00:00"/>)"
      R"(<table:table-cell office:value-type="percentage" office:value="0.125"/>)"
      R"(</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>)";
  // The cells, in order, are: own ce1 over column ce2, column ce1 alone, own ce2 over column ce1,
  // no style at all, a ce3 date-time, and a percentage.
  const auto sheets = ods::read_workbook_bytes(testing::ods_zip(content));
  ASSERT_TRUE(sheets) << sheets.error().message;
  const auto& s = sheets->front();
  const auto h12 = CellFormat::time(model::TimeFormat::H12);
  const auto h24 = CellFormat::time(model::TimeFormat::H24);
  // The expected text is built with number_input_text, so the check does not depend on how many
  // digits the reader prints for 13:45 as a day fraction.
  const std::string t = model::number_input_text((13 * 60 + 45) / 1440.0);
  EXPECT_EQ(s.cell(0, 0), text_cell(t, h12));  // its own style over its column's
  EXPECT_EQ(s.cell(0, 1), text_cell(t, h12));  // its column's
  EXPECT_EQ(s.cell(0, 2), text_cell(t, h24));
  // With neither a cell nor a column style, a time falls back to 24-hour.
  EXPECT_EQ(s.cell(0, 3), text_cell(t, h24));
  // A date style with hours and AM/PM still makes a date: 2024-02-29T12:00 is serial 45351.5.
  EXPECT_EQ(s.cell(0, 4), text_cell("45351.5", CellFormat::date(model::DateFormat::Iso)));
  EXPECT_EQ(s.cell(0, 5), text_cell("0.125", CellFormat::percent()));
}

TEST(OdsWriter, TabsCarriageReturnsAndRepeatedTableNames) {
  InterchangeSheet first("Data", 1, 1);
  first.set_cell(0, 0, text_cell("a\tb\rc\t", CellFormat::text()));
  std::vector<InterchangeSheet> sheets = {first, InterchangeSheet("data", 0, 0), InterchangeSheet("DATA", 0, 0),
                                          InterchangeSheet("data (2)", 0, 0)};
  // Names are compared without regard to case. A clash gets " (n)" with the next free n (DATA
  // becomes DATA (3)), a name already taken by such a suffix gets its own suffix (data (2) (2)),
  // and an empty name becomes Sheet.
  EXPECT_EQ(ods::table_names({"Data", "data", "DATA", "data (2)", ""}),
            (std::vector<std::string>{"Data", "data (2)", "DATA (3)", "data (2) (2)", "Sheet"}));
  testing::TempDir dir;
  const std::string path = dir.file("tabs.ods");
  ASSERT_TRUE(ods::write_workbook(sheets, path));
  const Package p = open_package(path);
  // The tab and carriage return are written as numeric character references, and reading gives
  // back the same characters.
  EXPECT_NE(p.content.find("<text:p>a&#9;b&#13;c&#9;</text:p>"), std::string::npos);
  for (const char* name : {"\"Data\"", "\"data (2)\"", "\"DATA (3)\"", "\"data (2) (2)\""}) {
    EXPECT_NE(p.content.find(std::string("table:name=") + name), std::string::npos) << name;
  }
  const auto back = ods::read_workbook(path);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->at(0).cell(0, 0).text, "a\tb\rc\t");
}

}  // namespace
}  // namespace tabrin::interchange
