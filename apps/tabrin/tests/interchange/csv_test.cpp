/*
 * Tests the CSV module: the reader that turns text into a sparse map from column and row to field
 * text, field quoting and the row and grid writers, a round trip through import and write, the
 * import limits with their error messages, and the sheet name taken from a file path.
 */
#include <gtest/gtest.h>

#include "interchange/csv.hpp"

namespace tabrin::interchange {
namespace {

using Cells = csv::Cells;

// Positions are {column, row}. Empty fields, quoted or not, store nothing, so each expected list
// holds only the non-empty fields.
TEST(CsvReader, FieldsQuotesAndLineEnds) {
  struct Case {
    const char* name;
    std::string text;
    Cells cells;
  };
  const Case cases[] = {
      {"gaps leave no entry", "a,,b", {{{0, 0}, "a"}, {{2, 0}, "b"}}},
      {"quoted comma", "\"x,y\",z", {{{0, 0}, "x,y"}, {{1, 0}, "z"}}},
      {"doubled quote", "\"a\"\"b\"", {{{0, 0}, "a\"b"}}},
      {"quote opens mid-field", "a\"b,c\"d", {{{0, 0}, "ab,cd"}}},
      {"CR LF like LF", "a\r\nb\r\n", {{{0, 0}, "a"}, {{0, 1}, "b"}}},
      {"CR outside quotes dropped", "a\rb", {{{0, 0}, "ab"}}},
      {"CR inside quotes kept", "\"a\rb\"", {{{0, 0}, "a\rb"}}},
      {"unterminated quote runs to the end", "x,\"abc\ndef", {{{0, 0}, "x"}, {{1, 0}, "abc\ndef"}}},
      {"quoted empty field", "\"\",b", {{{1, 0}, "b"}}},
      {"final line feed adds no row", "a\n", {{{0, 0}, "a"}}},
      {"blank lines keep their row", "a\n\nb", {{{0, 0}, "a"}, {{0, 2}, "b"}}},
      {"not trimmed", " a ", {{{0, 0}, " a "}}},
      {"BOM is not part of A1", "\xEF\xBB\xBF" "a,b", {{{0, 0}, "a"}, {{1, 0}, "b"}}},
      {"BOM only at the start", "a,\xEF\xBB\xBF" "b", {{{0, 0}, "a"}, {{1, 0}, "\xEF\xBB\xBF" "b"}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(csv::read_sheet(c.text), c.cells) << c.name;
}

TEST(CsvWriter, QuotingAndRows) {
  EXPECT_EQ(csv::quote_field("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(csv::quote_field("c,d"), "\"c,d\"");
  EXPECT_EQ(csv::quote_field("l\nf"), "\"l\nf\"");
  EXPECT_EQ(csv::quote_field("c\rr"), "\"c\rr\"");
  EXPECT_EQ(csv::quote_field(""), "");
  EXPECT_EQ(csv::quote_field("plain"), "plain");
  // A field is quoted only when it holds a quote, comma, LF or CR. Every row ends with LF, so an
  // empty row gives a bare line.
  EXPECT_EQ(csv::write_sheet({{"a", "", "b"}, {}, {"x,y"}}), "a,,b\n\n\"x,y\"\n");
  // A first field that starts with a byte-order mark is quoted so that it survives reading.
  EXPECT_EQ(csv::write_sheet({{"\xEF\xBB\xBFx"}}), "\"\xEF\xBB\xBFx\"\n");
}

TEST(CsvWriter, GridRoundTrip) {
  // The input holds a quoted comma with doubled quotes, an empty line, a multi-line field and a
  // BOM that is not at the start.
  auto sheet = csv::import_text("a,\"b,\"\"c\"\"\"\n\n,\"multi\nline\",\xEF\xBB\xBF\n", "S");
  ASSERT_TRUE(sheet);
  std::string out;
  ASSERT_TRUE(csv::write_grid(*sheet, [&](std::string_view piece) {
    out.append(piece);
    return true;
  }));
  // write_grid writes the full three-column rectangle, so short rows get trailing commas. A BOM
  // that is not in the first field goes out unquoted, and re-importing gives the same stored
  // cells.
  EXPECT_EQ(out, "a,\"b,\"\"c\"\"\",\n,,\n,\"multi\nline\",\xEF\xBB\xBF\n");
  auto again = csv::import_text(out, "S");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->stored_cells(), sheet->stored_cells());
}

TEST(CsvImport, Limits) {
  // 16384 commas put x at column index 16384, past the grid.
  auto far = csv::import_text(std::string(16384, ',') + "x", "S");
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().message, "a cell is outside the supported workbook grid");

  std::string area = "a";
  // 1000 rows by 1001 columns make 1001000 cells by area, over the limit, although only two cells
  // are filled.
  area += std::string(999, '\n') + std::string(1000, ',') + "b";
  auto big = csv::import_text(area, "S");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "CSV dimensions require 1001000 cells, above the 1000000 import limit");

  // 256 rows of 256 one-letter fields pass; one more field does not.
  std::string full;
  // 256 × 256 = 65536 populated cells, exactly the limit; the extra v on a new row makes 65537.
  for (int r = 0; r < 256; ++r) {
    for (int c = 0; c < 256; ++c) full += c == 0 ? "v" : ",v";
    full += "\n";
  }
  EXPECT_TRUE(csv::import_text(full, "S"));
  auto over = csv::import_text(full + "v", "S");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "more than 65536 populated cells");

  auto empty = csv::import_text("", "S");
  ASSERT_TRUE(empty);
  // Empty text still gives a one-by-one sheet, with no stored cells.
  EXPECT_EQ(empty->row_count(), 1u);
  EXPECT_EQ(empty->column_count(), 1u);
  EXPECT_TRUE(empty->stored_cells().empty());
}

TEST(CsvImport, SheetNameFromPath) {
  // Only the last extension is removed, and not when that would leave an empty name. A name that
  // is not valid UTF-8 falls back to "Imported".
  EXPECT_EQ(csv::sheet_name_for_path("/tmp/data.csv"), "data");
  EXPECT_EQ(csv::sheet_name_for_path("/tmp/archive.2024.csv"), "archive.2024");
  EXPECT_EQ(csv::sheet_name_for_path("/tmp/.csv"), ".csv");
  EXPECT_EQ(csv::sheet_name_for_path("/tmp/noext"), "noext");
  EXPECT_EQ(csv::sheet_name_for_path("/tmp/\xFF.csv"), "Imported");
}

}  // namespace
}  // namespace tabrin::interchange
