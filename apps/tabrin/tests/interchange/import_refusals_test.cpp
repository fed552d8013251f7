// What an import refuses, and with which words: a cell longer than a cell may hold, content past
// the grid's last column or row; and the sheet names it shortens instead of refusing.
#include <gtest/gtest.h>

#include <functional>

#include "doc/predicates.hpp"
#include "interchange/csv.hpp"
#include "interchange/ods.hpp"
#include "interchange/xlsx.hpp"
#include "test_support.hpp"
#include "zip_builder.hpp"

namespace tabrin::interchange {
namespace {

using testing::XlsxParts;

// Joins `n` copies of `piece`, reserving the final size first. When `n` is zero the result is
// empty.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Builds an XLSX package with one sheet under the given name and the given row XML. The package
// holds a single shared string at index 0, so a cell with `t="s"` and `<v>0</v>` reads `shared`.
// The name and the string are spliced into the XML as they are, without escaping.
std::string xlsx_sheet(std::string_view name, std::string_view rows, std::string_view shared = "hello") {
  XlsxParts p;
  p.workbook =
      R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<sheets><sheet name=")" + std::string(name) + R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  p.shared_strings = R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>)" +
                     std::string(shared) + "</t></si></sst>";
  p.sheet = XlsxParts::sheet_with(rows);
  return p.zip();
}

// Builds an ODS package with one table whose name and row XML are spliced in unescaped.
std::string ods_table(std::string_view name, std::string_view rows) {
  return testing::ods_zip(testing::ods_content(R"(<table:table table:name=")" + std::string(name) + "\">" +
                                               std::string(rows) + "</table:table>"));
}

// A float cell holding `value`, for placing content after runs of empty cells or rows.
std::string ods_number(int value) {
  return R"(<table:table-cell office:value-type="float" office:value=")" + std::to_string(value) + R"("/>)";
}

// One import case. `read` runs lazily inside the loop, so a case is built without importing
// anything, and `failure` must equal the error text exactly.
struct Reader {
  std::string label;
  std::function<Result<std::vector<InterchangeSheet>>()> read;
  std::string failure;  // empty: the import succeeds
};

// The lambdas capture their input by value, so each `Reader` owns its bytes after the builder's
// argument is gone.
Reader xlsx_reader(std::string label, std::string bytes, std::string failure) {
  return {std::move(label), [bytes] { return xlsx::read_workbook_bytes(bytes); }, std::move(failure)};
}
Reader ods_reader(std::string label, std::string bytes, std::string failure) {
  return {std::move(label), [bytes] { return ods::read_workbook_bytes(bytes); }, std::move(failure)};
}
// Wraps the single CSV sheet, named "Data", in a vector so that all three formats share `Reader`'s
// result type. An import error passes through unchanged.
Reader csv_reader(std::string label, std::string text, std::string failure) {
  return {std::move(label),
          [text]() -> Result<std::vector<InterchangeSheet>> {
            auto sheet = csv::import_text(text, "Data");
            if (!sheet) return std::unexpected(sheet.error());
            return std::vector<InterchangeSheet>{std::move(*sheet)};
          },
          std::move(failure)};
}

TEST(ImportRefusals, LongCellsAndContentPastTheGrid) {
  // "é" is two bytes in UTF-8, so the limit counts bytes, not characters: 16,384 of them fill
  // 32,768 bytes exactly, and one more goes over.
  const std::string fits = repeat("é", 16'384);     // 32,768 bytes
  const std::string too_long = repeat("é", 16'385);  // 32,770 bytes
  // Each long-content case puts its content at B3 so the message can be matched exactly. The CSV
  // text starts with two empty lines and an empty first field, and the ODS table has two empty
  // rows and an empty first cell. The long XLSX formula of 32,800 characters is refused with the
  // same words as text.
  const std::string long_message = "cell B3 on sheet \"Data\" is longer than the 32768-byte limit of a cell";
  // The grid ends at column XFD (16,384 columns) and row 1,048,576. XFE1 and row 1,048,577 each
  // lie one step past that.
  const std::string outside = "a cell is outside the supported workbook grid";
  // The last ODS cases probe the edges. 1,048,575 repeated rows followed by 16,383 empty cells and
  // one value land on the very last cell and are accepted. 16,383 empty cells followed by a value
  // repeated twice put the second copy one column past the end. Empty repeats that run past the
  // grid hold no content, so they are not refused.
  const std::vector<Reader> readers = {
      xlsx_reader("xlsx longest text", xlsx_sheet("Data", R"(<row r="3"><c r="B3" t="s"><v>0</v></c></row>)", fits), ""),
      xlsx_reader("xlsx shared text", xlsx_sheet("Data", R"(<row r="3"><c r="B3" t="s"><v>0</v></c></row>)", too_long),
                  long_message),
      xlsx_reader("xlsx inline text",
                  xlsx_sheet("Data", R"(<row r="3"><c r="A1"><v>1</v></c><c r="B3" t="inlineStr"><is><t>)" + too_long +
                                         "</t></is></c></row>"),
                  long_message),
      xlsx_reader("xlsx formula",
                  xlsx_sheet("Data", R"(<row r="3"><c r="B3"><f>LEN(")" + repeat("x", 32'800) + R"(")</f></c></row>)"),
                  long_message),
      ods_reader("ods text (the name is the file's, the cell its place there)",
                 ods_table("Data", R"(<table:table-row/><table:table-row/><table:table-row><table:table-cell/>)"
                                   R"(<table:table-cell office:value-type="string"><text:p>)" +
                                       too_long + "</text:p></table:table-cell></table:table-row>"),
                 long_message),
      csv_reader("csv field", "\n\n," + too_long + "\n", long_message),
      csv_reader("csv longest field", "\n\n," + fits + "\n", ""),
      // Past the grid.
      xlsx_reader("xlsx past the last column", xlsx_sheet("Data", R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)"), outside),
      xlsx_reader("xlsx past the last row", xlsx_sheet("Data", R"(<row r="1048577"><c r="A1048577"><v>1</v></c></row>)"),
                  outside),
      ods_reader("ods after 10^9 empty cells",
                 ods_table("Data", R"(<table:table-row><table:table-cell table:number-columns-repeated="1000000000"/>)" +
                                       ods_number(1) + "</table:table-row>"),
                 outside),
      ods_reader("ods after 10^9 empty rows",
                 ods_table("Data", R"(<table:table-row table:number-rows-repeated="1000000000"><table:table-cell/></table:table-row>)"
                                   "<table:table-row>" + ods_number(1) + "</table:table-row>"),
                 outside),
      ods_reader("ods value repeated past the last column",
                 ods_table("Data", R"(<table:table-row><table:table-cell table:number-columns-repeated="16383"/>)"
                                   R"(<table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="1"/></table:table-row>)"),
                 outside),
      ods_reader("ods value in the last column of the last row",
                 ods_table("Data", R"(<table:table-row table:number-rows-repeated="1048575"><table:table-cell/></table:table-row>)"
                                   R"(<table:table-row><table:table-cell table:number-columns-repeated="16383"/>)" +
                                       ods_number(1) + "</table:table-row>"),
                 ""),
      ods_reader("ods empty cells past the grid are no content",
                 ods_table("Data", "<table:table-row>" + ods_number(1) +
                                       R"(<table:table-cell table:number-columns-repeated="1000000000"/></table:table-row>)"
                                       R"(<table:table-row table:number-rows-repeated="1000000000"><table:table-cell/></table:table-row>)"),
                 ""),
  };
  // An empty `failure` means the import must succeed. Otherwise it must fail, and `ASSERT_FALSE`
  // stops the test before `error()` is read from a result that succeeded.
  for (const auto& r : readers) {
    const auto result = r.read();
    if (r.failure.empty()) {
      EXPECT_TRUE(result) << r.label << ": " << (result ? "" : result.error().message);
    } else {
      ASSERT_FALSE(result) << r.label;
      EXPECT_EQ(result.error().message, r.failure) << r.label;
    }
  }
}

// A stem of 150 "é" comes back as its first 100, which is still a valid sheet name.
TEST(ImportRefusals, LongSheetNamesAreCutNotRefused) {
  const std::string long_stem = repeat("é", 150);
  const std::string cut = repeat("é", 100);
  const std::string csv_name = csv::sheet_name_for_path("/tmp/" + long_stem + ".csv");
  EXPECT_EQ(csv_name, cut);
  EXPECT_TRUE(doc::valid_sheet_name(csv_name));
  // A name already at the cut length comes back unchanged.
  EXPECT_EQ(csv::sheet_name_for_path("/tmp/" + cut + ".csv"), cut);

  // XLSX and ODS sheet names are cut the same way as the name taken from a CSV path.
  const auto xlsx = xlsx::read_workbook_bytes(xlsx_sheet(long_stem, R"(<row r="1"><c r="A1"><v>1</v></c></row>)"));
  ASSERT_TRUE(xlsx) << xlsx.error().message;
  EXPECT_EQ(xlsx->at(0).name, cut);
  const auto ods = ods::read_workbook_bytes(ods_table(long_stem, "<table:table-row>" + ods_number(1) + "</table:table-row>"));
  ASSERT_TRUE(ods) << ods.error().message;
  EXPECT_EQ(ods->at(0).name, cut);
}

}  // namespace
}  // namespace tabrin::interchange
