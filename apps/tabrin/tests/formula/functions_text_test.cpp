// Text functions: code-point positions, case mapping, and the result length limit.
#include <gtest/gtest.h>

#include <string>

#include "formula/text_ops.hpp"
#include "functions_table_support.hpp"

namespace tabrin::formula {
namespace {

// Positions and counts are zero-based code points, not bytes. text_find gives the first match at
// or after its start, or nullopt when there is none or the start lies past the end. An empty
// needle matches at its start, even when that start equals the length.
TEST(TextOps, PositionsCountCodePoints) {
  // é takes two bytes in UTF-8 but one position, so these two positions span three bytes.
  EXPECT_EQ(text_left("héllo", 2), "hé");
  EXPECT_EQ(text_left("abc", 5), "abc");
  EXPECT_EQ(text_right("日本語テキスト", 3), "キスト");
  EXPECT_EQ(text_right("abc", 0), "");
  EXPECT_EQ(text_mid("aé😀bc", 1, 2), "é😀");
  EXPECT_EQ(text_mid("abc", 9, 2), "");
  EXPECT_EQ(text_mid("", 0, 2), "");
  // The search begins at position 2, past the b at 1, and finds the one at 3.
  EXPECT_EQ(text_find("b", "abcb", 2), 3u);
  EXPECT_EQ(text_find("ö", "zöö", 0), 1u);
  EXPECT_EQ(text_find("", "abc", 3), 3u);
  EXPECT_EQ(text_find("a", "abc", 4), std::nullopt);
  EXPECT_EQ(text_find("x", "abc", 0), std::nullopt);
}

// text_replace swaps count code points from a zero-based start and appends when the start lies
// past the end. text_substitute replaces every match when no occurrence is given, or else only the
// n-th. It leaves the text unchanged when there is no n-th match or the old text is empty. Matches
// do not overlap, so "aaaa" holds two "aa".
TEST(TextOps, ReplaceAndSubstitute) {
  EXPECT_EQ(text_replace("abcdef", 1, 3, "Z"), "aZef");
  EXPECT_EQ(text_replace("abc", 9, 0, "X"), "abcX");
  EXPECT_EQ(text_replace("", 0, 0, "X"), "X");
  EXPECT_EQ(text_replace("héllo", 1, 1, "e"), "hello");
  EXPECT_EQ(text_substitute("aXbXc", "X", "Y", std::nullopt), "aYbYc");
  EXPECT_EQ(text_substitute("aXbXc", "X", "Y", 2), "aXbYc");
  EXPECT_EQ(text_substitute("aXbXc", "X", "Y", 3), "aXbXc");
  EXPECT_EQ(text_substitute("aaaa", "aa", "b", std::nullopt), "bb");
  EXPECT_EQ(text_substitute("abc", "", "Y", std::nullopt), "abc");
}

// Each function gives nullopt for a result over the code-point limit, judged from sizes alone, so
// a count of a trillion is refused at once. An empty text stays empty at any count.
TEST(TextOps, ResultsLongerThanTheLimitAreRefusedBeforeBuilding) {
  const std::string full(max_text_length, 'x');
  EXPECT_EQ(text_repeat("ab", 3), "ababab");
  EXPECT_EQ(text_repeat("x", max_text_length)->size(), max_text_length);
  EXPECT_EQ(text_repeat("x", max_text_length + 1), std::nullopt);
  EXPECT_EQ(text_repeat("é", max_text_length)->size(), 2 * max_text_length);  // code points, not bytes
  EXPECT_EQ(text_repeat("", 1'000'000'000'000), "");
  EXPECT_EQ(text_repeat("ab", 1'000'000'000'000), std::nullopt);
  // Each x becomes two characters, doubling a text already at the limit. Even replacing only the
  // fifth x adds one too many.
  EXPECT_EQ(text_substitute(full, "x", "yy", std::nullopt), std::nullopt);
  EXPECT_EQ(text_substitute(full, "x", "yy", 5), std::nullopt);
  EXPECT_EQ(text_substitute(full, "x", "", std::nullopt), "");
  // Replacing one character with one keeps the length at the limit, while inserting one without
  // removing any goes past it.
  EXPECT_EQ(text_replace(full, 0, 1, "y")->size(), max_text_length);
  EXPECT_EQ(text_replace(full, 0, 0, "y"), std::nullopt);
}

// A capital starts each run of letters, whether it follows a space, an apostrophe or a digit, and
// the rest of the word goes lower case. A leading ß becomes SS while an inner ß stays.
TEST(TextOps, ProperStartsEveryWordWithACapital) {
  EXPECT_EQ(text_proper("o'neil 2nd"), "O'Neil 2Nd");
  EXPECT_EQ(text_proper("hELLO wORLD"), "Hello World");
  EXPECT_EQ(text_proper("élan ßtraße"), "Élan SStraße");
  EXPECT_EQ(text_proper(""), "");
}

// Currency signs, grouping commas and spaces are dropped. Two trailing percent signs still divide
// by 100 only once. A text with no digits gives nullopt.
TEST(TextOps, ValueCleansCurrencyGroupingAndPercent) {
  EXPECT_EQ(text_value("$1,234.50"), 1234.5);
  EXPECT_EQ(text_value("50%"), 0.5);
  EXPECT_EQ(text_value("50%%"), 0.5);
  EXPECT_EQ(text_value("1 2"), 12);
  EXPECT_EQ(text_value("abc"), std::nullopt);
  EXPECT_EQ(text_value(""), std::nullopt);
  EXPECT_EQ(text_value("%"), std::nullopt);
}

using namespace testing;
using enum ErrorKind;

// Builds, for a 1-based row, a formula joining the cell above with itself: row 3 gives "=A2&A2".
std::string fmt_chain(int row) { return "=A" + std::to_string(row - 1) + "&A" + std::to_string(row - 1); }

// LEN and LEFT read an error as its text, so LEN(1/0) counts the seven characters of "#DIV/0!" and
// LEFT gives "#D". UPPER and TRIM return the error itself. Positions are 1-based here: MID and
// FIND treat 0 or less as 1.
TEST(TextFunctions, Table) {
  // A2 is an empty cell and C2 a formula giving an empty text. TEXTJOIN with TRUE skips A2 but
  // keeps C2. B1 shows as 12.5, and C1 has five code points in six bytes.
  const Cells cells = {{"A1", "x"}, {"A3", "y"}, {"B1", "12.50"}, {"C1", "héllo"}, {"C2", "=\"\""}};
  expect_rows({
      {cells, "=LEN(B1)", N(4)},  // the general text of 12.5
      {cells, "=LEN(C1)", N(5)},
      {cells, "=LEN(\"😀é\")", N(2)},
      {cells, "=LEN(1/0)", N(7)},
      {cells, "=LEN()", N(0)},
      {cells, "=UPPER(1/0)", E(DivZero)},
      {cells, "=UPPER(\"straße\")", T("STRASSE")},
      {cells, "=LOWER(\"ÀB\")", T("àb")},
      {cells, "=UPPER()", E(Error)},
      {cells, "=TRIM(\"  a  b \")", T("a  b")},
      {cells, "=TRIM(1/0)", E(DivZero)},
      {cells, "=PROPER(\"o'neil 2nd\")", T("O'Neil 2Nd")},
      {cells, "=LEFT(1/0, 2)", T("#D")},
      {cells, "=LEFT(\"abc\", 5)", T("abc")},
      {cells, "=LEFT(\"abc\", -1)", T("")},
      {cells, "=LEFT(\"abc\")", T("a")},
      {cells, "=LEFT(C1, 2)", T("hé")},
      {cells, "=RIGHT(\"abc\")", T("c")},
      {cells, "=RIGHT(C1, 4)", T("éllo")},
      {cells, "=LEFT()", E(Error)},
      {cells, "=MID(\"abcdef\", 2, 3)", T("bcd")},
      {cells, "=MID(\"abcdef\", 0, 2)", T("ab")},
      {cells, "=MID(\"abc\", 10, 2)", T("")},  // past the end: nothing (not the last character)
      {cells, "=MID(\"abc\", 3, 5)", T("c")},
      {cells, "=MID(\"\", 1, 2)", T("")},
      {cells, "=MID(C1, 2, 3)", T("éll")},
      {cells, "=MID(\"abc\", \"x\", -1)", T("")},
      {cells, "=MID(\"abc\", 1)", E(Error)},
      {cells, "=CONCAT(A1:A3, \"-\", 1, TRUE)", T("xy-1TRUE")},
      {cells, "=CONCATENATE(A1, 1/0, FOO())", E(DivZero)},
      {cells, "=CONCAT()", T("")},
      {cells, "=SUBSTITUTE(\"aXbXc\", \"X\", \"Y\", 2)", T("aXbYc")},
      {cells, "=SUBSTITUTE(\"aXbXc\", \"X\", \"Y\", 0)", T("aXbXc")},
      {cells, "=SUBSTITUTE(\"aXbXc\", \"X\", \"Y\")", T("aYbYc")},
      {cells, "=SUBSTITUTE(\"aXbXc\", \"X\", \"Y\", \"x\")", T("aYbYc")},
      {cells, "=SUBSTITUTE(\"abc\", \"\", \"Y\")", T("abc")},
      {cells, "=SUBSTITUTE(\"abc\", \"b\")", E(Error)},
      {cells, "=REPLACE(\"abcdef\", 2, 3, \"Z\")", T("aZef")},
      {cells, "=REPLACE(\"abc\", 10, 0, \"X\")", T("abcX")},
      {cells, "=REPLACE(\"abc\", 4, 0, \"X\")", T("abcX")},
      {cells, "=REPLACE(\"\", 1, 0, \"X\")", T("X")},
      {cells, "=REPLACE(\"abc\", 2, 99, \"\")", T("a")},
      {cells, "=REPLACE(C1, 2, 1, \"e\")", T("hello")},
      {cells, "=REPLACE(\"abc\", 1, 1)", E(Error)},
      {cells, "=FIND(\"b\", \"abcb\", 3)", N(4)},
      {cells, "=SEARCH(\"B\", \"abc\")", N(2)},
      {cells, "=SEARCH(\"É\", C1)", N(2)},
      {cells, "=FIND(\"B\", \"abc\")", E(Value)},
      {cells, "=FIND(\"a\", \"abc\", 5)", E(Value)},
      {cells, "=FIND(\"\", \"abc\", 4)", N(4)},
      {cells, "=FIND(\"l\", C1)", N(3)},
      {cells, "=FIND(\"a\", \"abc\", -3)", N(1)},
      {cells, "=FIND(\"a\")", E(Error)},
      {cells, "=REPT(\"ab\", 3)", T("ababab")},
      {cells, "=LEN(REPT(\"a\", 20000))", N(10000)},  // the count is capped
      {cells, "=REPT(\"ab\", -2)", T("")},
      {cells, "=REPT()", T("")},
      {cells, "=VALUE(\"$1,234.50\")", N(1234.5)},
      {cells, "=VALUE(\"50%\")", N(0.5)},
      {cells, "=VALUE(\"1 2\")", N(12)},
      {cells, "=VALUE(\"abc\")", E(Value)},
      {cells, "=VALUE()", E(Value)},
      {cells, "=EXACT(\"a\", \"A\")", B(false)},
      {cells, "=EXACT(\"1\", 1)", B(true)},
      {cells, "=EXACT(\"a\")", E(Error)},
      {cells, "=CHAR(65)", T("A")},
      {cells, "=CHAR(233)", T("é")},
      {cells, "=CHAR(55296)", E(Value)},  // the first surrogate
      {cells, "=CHAR(1114112)", E(Value)},
      {cells, "=LEN(CHAR(-5))", N(1)},      // code 0: the NUL character
      {cells, "=CODE(CHAR(1E20))", N(0)},   // beyond 32 bits: 0
      {cells, "=CODE(\"é\")", N(233)},
      {cells, "=CODE(\"\")", E(Value)},
      {cells, "=CODE()", E(Value)},
      {cells, "=TEXTJOIN(\",\", TRUE, A1:A3)", T("x,y")},
      {cells, "=TEXTJOIN(\",\", FALSE, A1:A3)", T("x,,y")},
      {cells, "=TEXTJOIN(\",\", TRUE, C1:C2, \"\")", T("héllo,,")},  // empty texts stay
      {cells, "=TEXTJOIN(\"; \", 0, A1:B1, 1/0)", E(DivZero)},
      {cells, "=TEXTJOIN(\",\", TRUE)", E(Error)},
      {cells, "=TEXT(A9, \"0.00\")", T("0.00")},
      {cells, "=TEXT(\"abc\", \"0.00\")", T("abc")},
      {cells, "=TEXT(TRUE, \"0.0\")", T("1.0")},
      {cells, "=TEXT(1/0, \"0\")", E(DivZero)},
      {cells, "=TEXT(45356, \"d mmm yyyy\")", T("5 Mar 2024")},
      {cells, "=TEXT(1234.567, \"#,##0.00\")", T("1,234.57")},
      {cells, "=TEXT(1)", E(Error)},
  });
}

// No formula can build a text longer than 32,767 code points: the result is "#VALUE!", and the
// check comes before the text is built, so nesting cannot allocate gigabytes.
TEST(TextFunctions, ResultLengthLimit) {
  // Only A1 and B7 hold values, so whole-sheet ranges that skip empty cells join just these two.
  const Cells cells = {{"A1", "x"}, {"B7", "y"}};
  // Sizes are counted in code points against 32,767. Ten thousand abcd make 40,000 and fail. Three
  // runs of 10,000 é make 30,000 despite 60,000 bytes. Runs of 10,000, 10,000, 10,000 and 2,767
  // hit the limit exactly and pass.
  expect_rows({
      {cells, "=LEN(REPT(\"abc\", 10000))", N(30000)},
      {cells, "=REPT(\"abcd\", 10000)", E(Value)},
      {cells, "=REPT(REPT(\"ab\", 10000), 10000)", E(Value)},
      {cells, "=LEN(REPT(\"é\", 10000) & REPT(\"é\", 10000) & REPT(\"é\", 10000))", N(30000)},
      {cells, "=SUBSTITUTE(REPT(\"a\", 10000), \"a\", \"bcde\")", E(Value)},
      {cells, "=CONCAT(REPT(\"a\", 10000), REPT(\"a\", 10000), REPT(\"a\", 10000), REPT(\"a\", 10000))", E(Value)},
      {cells, "=LEN(CONCAT(REPT(\"a\", 10000), REPT(\"a\", 10000), REPT(\"a\", 10000), REPT(\"a\", 2767)))",
       N(32767)},
      {cells, "=TEXTJOIN(\",\", FALSE, A1:XFD1048576)", E(Value)},  // 17 billion empty pieces
      {cells, "=TEXTJOIN(\",\", TRUE, A1:XFD1048576)", T("x,y")},
      {cells, "=TEXTJOIN(\"\", FALSE, A1:XFD1048576)", T("xy")},
      {cells, "=CONCAT(A1:XFD1048576)", T("xy")},
      {cells, "=REPLACE(REPT(\"a\", 10000), 1, 0, REPT(REPT(\"b\", 10000), 3))", E(Value)},
      {cells, "=UPPER(REPT(\"ß\", 10000) & REPT(\"ß\", 10000))", E(Value)},  // each becomes SS
      {cells, "=LEN(TEXT(1, \"0.\" & REPT(\"0\", 10000) & REPT(\"0\", 10000)))", N(20002)},
      {cells, "=REPT(\"a\", 10000) & REPT(\"a\", 10000) & REPT(\"a\", 10000) & REPT(\"a\", 10000)", E(Value)},
  });
  // A cell's own text may be longer than the limit: a function whose result is all or part of it
  // gives "#VALUE!" too, and a result of exactly the limit (counted in code points) is kept.
  const Cells long_cells = {{"A1", std::string(max_text_length + 1, 'x')},
                            {"B1", std::string(10'000'000, 'x')},
                            {"C1", [] {
                               // C1 holds exactly the limit in code points but twice as many
                               // bytes, so it passes only when counting is by code point.
                               std::string s;
                               for (std::size_t i = 0; i < max_text_length; ++i) s += "é";
                               return s;
                             }()}};
  // A1 is one code point over the limit: returning all of it fails even when SUBSTITUTE finds no
  // match. MID from position 2 leaves 32,767, which fits, and LEN gives a number, so it reports
  // 32,768.
  expect_rows({
      {long_cells, "=TEXT(A1, \"0\")", E(Value)},
      {long_cells, "=TEXT(B1, \"0\")", E(Value)},
      {long_cells, "=LEN(TEXT(C1, \"0\"))", N(32767)},
      {long_cells, "=LEFT(A1, 40000)", E(Value)},
      {long_cells, "=LEN(LEFT(A1, 32767))", N(32767)},
      {long_cells, "=RIGHT(B1, 1E9)", E(Value)},
      {long_cells, "=MID(A1, 1, 40000)", E(Value)},
      {long_cells, "=LEN(MID(A1, 2, 40000))", N(32767)},
      {long_cells, "=SUBSTITUTE(A1, \"z\", \"y\")", E(Value)},
      {long_cells, "=SUBSTITUTE(A1, \"\", \"y\")", E(Value)},
      {long_cells, "=SUBSTITUTE(A1, \"x\", \"y\", 0)", E(Value)},
      {long_cells, "=SUBSTITUTE(A1, \"x\", \"y\", 50000)", E(Value)},
      {long_cells, "=LEN(SUBSTITUTE(A1, \"xx\", \"x\", 1))", N(32767)},
      {long_cells, "=TRIM(A1)", E(Value)},
      {long_cells, "=LEN(A1)", N(32768)},
  });
  // A chain of cells, each joining the one above with itself, would double to terabytes.
  Cells chain = {{"A1", "=REPT(\"ab\", 10000)"}};
  // A1 holds 20,000 characters, so unchecked, row 60 would hold 20,000 times 2^59.
  for (int r = 2; r <= 60; ++r) chain.emplace_back("A" + std::to_string(r), fmt_chain(r));
  // A2 would need 40,000 characters, so it holds #VALUE!, and LEN counts that error text's seven
  // characters.
  expect_rows({{chain, "=A60", E(Value)}, {chain, "=LEN(A2)", N(7)}});
}

}  // namespace
}  // namespace tabrin::formula
