/*
 * Tests conversion between zero-based column numbers and letters, and the writing and reading of
 * A1-style references with one-based rows. Letters are bijective base 26: A is 0 and Z is 25, so
 * 26 is AA (27 = 1×26 + 1) and 702 is AAA. parse_cell_ref trims white space, ignores letter case,
 * allows one $ before the column and one before the row, and accepts leading zeros. It refuses row
 * 0 and any row or column that does not fit in 32 bits.
 */
#include "model/cell_ref.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tabrin::model {
namespace {

TEST(ColumnLetters, BijectiveBase26) {
  const struct {
    std::uint32_t col;
    const char* letters;
  } cases[] = {{0, "A"},      {25, "Z"},    {26, "AA"},     {27, "AB"},
               {701, "ZZ"},   {702, "AAA"}, {16383, "XFD"}, {2147483646u, "FXSHRXW"},
               {4294967294u, "MWLQKWU"}, {4294967295u, "MWLQKWV"}};
  for (const auto& c : cases) {
    EXPECT_EQ(column_letters(c.col), c.letters) << c.col;
    // column_index refuses MWLQKWV, so the largest 32-bit column round-trips in one direction
    // only.
    if (c.col < 4294967295u) {
      EXPECT_EQ(column_index(c.letters), c.col) << c.letters;
    }
  }
}

TEST(ColumnIndex, RefusesEmptyNonLettersAndOverflow) {
  EXPECT_EQ(column_index("xfd"), 16383u);
  EXPECT_EQ(column_index(""), std::nullopt);
  EXPECT_EQ(column_index("A1"), std::nullopt);
  EXPECT_EQ(column_index("É"), std::nullopt);
  EXPECT_EQ(column_index("MWLQKWV"), std::nullopt);  // one past the largest 32-bit column
  EXPECT_EQ(column_index("AAAAAAAA"), std::nullopt);
}

TEST(CellRefText, WritesOneBasedRows) {
  EXPECT_EQ(cell_ref_text(0, 0), "A1");
  EXPECT_EQ(cell_ref_text(1, 6), "B7");
  EXPECT_EQ(cell_ref_text(16383, 1048575), "XFD1048576");
  EXPECT_EQ(cell_ref_text(0, 4294967294u), "A4294967295");
  // Row 4294967295 cannot be written one higher, so it gives the same text as the row below it.
  EXPECT_EQ(cell_ref_text(0, 4294967295u), "A4294967295");
}

TEST(ParseCellRef, AcceptsAndRefuses) {
  const struct {
    const char* text;
    std::optional<CellPos> expected;
  } cases[] = {
      {"A1", CellPos{0, 0}},
      {"a1", CellPos{0, 0}},
      {"$A$1", CellPos{0, 0}},
      {"$B$3", CellPos{1, 2}},
      {"A$1", CellPos{0, 0}},
      {"A01", CellPos{0, 0}},
      {"  B7  ", CellPos{1, 6}},
      {"\u00a0B7\u3000", CellPos{1, 6}},  // Unicode white space is trimmed too
      {"\tB7\n", CellPos{1, 6}},
      {"XFD1048576", CellPos{16383, 1048575}},
      {"XFE1", CellPos{16384, 0}},  // beyond the grid: the callers refuse it
      {"A4294967295", CellPos{0, 4294967294u}},
      {"A4294967296", std::nullopt},
      {"A0", std::nullopt},
      {"A", std::nullopt},
      {"1", std::nullopt},
      {"A1B", std::nullopt},
      {"A-1", std::nullopt},
      {"A 1", std::nullopt},
      {"A1:B2", std::nullopt},
      {"$$A1", std::nullopt},
      {"A$$1", std::nullopt},
      {"", std::nullopt},
      {"MWLQKWU1", CellPos{4294967294u, 0}},
      {"MWLQKWV1", std::nullopt},
      {"AAAAAAAA1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cell_ref(c.text), c.expected) << '"' << c.text << '"';
}

TEST(HasNonDigit, StopsAtFirstOtherByte) {
  EXPECT_FALSE(has_non_digit(""));
  EXPECT_FALSE(has_non_digit("0123456789"));
  EXPECT_TRUE(has_non_digit("12a"));
  EXPECT_TRUE(has_non_digit("1 2"));
  // The check is per byte, so any non-ASCII digit counts as a non-digit.
  EXPECT_TRUE(has_non_digit("\xd9\xa3"));  // ARABIC-INDIC DIGIT THREE is not an ASCII digit
}

}  // namespace
}  // namespace tabrin::model
