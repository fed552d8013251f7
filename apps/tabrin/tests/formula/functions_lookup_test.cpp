// Lookup functions: VLOOKUP, HLOOKUP, INDEX, MATCH, CHOOSE.
#include <gtest/gtest.h>

#include "functions_table_support.hpp"

namespace tabrin::formula {
namespace {

using namespace testing;
using enum ErrorKind;

TEST(LookupFunctions, Table) {
  const Cells table = {{"A1", "1"}, {"A2", "2"}, {"A3", "3"}, {"B1", "one"}, {"B2", "two"}, {"B3", "three"}};
  const Cells unsorted = {{"A1", "1"}, {"A2", "3"}, {"A3", "2"}, {"A4", "4"}, {"B1", "r1"}, {"B2", "r2"}};
  const Cells grid = {{"A1", "a1"}, {"B1", "b1"}, {"C1", "c1"}, {"A2", "a2"},
                      {"B2", "b2"}, {"C2", "c2"}, {"A3", "a3"}, {"C3", "c3"}};
  const Cells ascending = {{"A1", "1"}, {"A2", "2"}, {"A3", "3"}, {"A4", "4"}};
  const Cells descending = {{"A1", "5"}, {"A2", "4"}, {"A3", "3"}};
  const Cells row = {{"A1", "10"}, {"B1", "20"}, {"C1", "30"}, {"A2", "x"}, {"B2", "y"}, {"C2", "z"}};
  // A sorted table with empty rows below its data (and a gap inside it).
  const Cells gaps = {{"A1", "10"}, {"A2", "20"}, {"A4", "30"}, {"B1", "low"}, {"B2", "mid"}, {"B4", "high"}};
  expect_rows({
      {table, "=VLOOKUP(2, A1:B3, 2)", T("two")},
      {table, "=VLOOKUP(2.5, A1:B3, 2)", T("two")},
      {table, "=VLOOKUP(2.5, A1:B3, 2, FALSE)", E(NA)},
      {table, "=VLOOKUP(2, A1:B3, 2, 0)", T("two")},
      {table, "=VLOOKUP(2, A1:B3, 2, \"x\")", T("two")},  // no number: approximate
      {table, "=VLOOKUP(0, A1:B3, 2)", E(NA)},
      {table, "=VLOOKUP(9, A1:B3, 2)", T("three")},
      {table, "=VLOOKUP(2, A1:B3, 3)", E(Ref)},
      {table, "=VLOOKUP(2, A1:B3, 0)", E(Value)},
      {table, "=VLOOKUP(2, A1:B3, \"x\")", E(Value)},
      {table, "=VLOOKUP(2, 5, 1)", E(Ref)},
      {table, "=VLOOKUP(1/0, A1:B3, 2)", E(DivZero)},
      {table, "=VLOOKUP(2, A1:B3)", E(Error)},
      {table, "=VLOOKUP(2, B3:A1, 2)", T("two")},  // corners in any order
      {{{"A1", "x"}, {"A2", "ABC"}, {"B2", "found"}}, "=VLOOKUP(\"abc\", A1:B2, 2, FALSE)", T("found")},
      {unsorted, "=VLOOKUP(2, A1:B4, 2)", T("r1")},  // stops at 3
      {gaps, "=VLOOKUP(99, A1:B10, 2)", T("high")},  // empty rows are passed over
      {gaps, "=VLOOKUP(25, A1:B10, 2)", T("mid")},
      {gaps, "=VLOOKUP(99, A1:B1048576, 2)", T("high")},
      {gaps, "=VLOOKUP(0, A1:B10, 2, FALSE)", Empty()},  // the empty A3 equals 0: B3
      {row, "=HLOOKUP(20, A1:C2, 2)", T("y")},
      {row, "=HLOOKUP(25, A1:C2, 2)", T("y")},
      {row, "=HLOOKUP(25, A1:C2, 2, FALSE)", E(NA)},
      {row, "=HLOOKUP(20, A1:C2, 3)", E(Ref)},
      {row, "=HLOOKUP(99, A1:E2, 2)", T("z")},
      {grid, "=INDEX(A1:C3, 2, 3)", T("c2")},
      {grid, "=INDEX(A1:C1, 2)", T("b1")},
      {grid, "=INDEX(A1:A3, 2)", T("a2")},
      {grid, "=INDEX(A1:C3, 2)", T("a2")},
      {grid, "=INDEX(A1:C3, 3, 2)", Empty()},
      {grid, "=INDEX(A1:C3, 4, 1)", E(Ref)},
      {grid, "=INDEX(A1:C3, 1, 4)", E(Ref)},
      {grid, "=INDEX(A1:C3, 0, 1)", E(Value)},
      {grid, "=INDEX(A1:C3)", E(Value)},
      {grid, "=INDEX(B2)", E(Value)},  // n is 0 without a second argument
      {grid, "=INDEX(B2, 1, 1)", T("b2")},
      {grid, "=INDEX(5, 1)", E(Ref)},
      {grid, "=INDEX()", E(Ref)},
      {grid, "=INDEX(A1:C3, 2, \"x\")", T("a2")},  // a column without a number: as if absent
      {ascending, "=MATCH(3, A1:A4)", N(3)},
      {ascending, "=MATCH(3.5, A1:A4)", N(3)},
      {ascending, "=MATCH(0, A1:A4)", E(NA)},
      {ascending, "=MATCH(2, A1:A4, 0)", N(2)},
      {ascending, "=MATCH(\"2\", A1:A4, 0)", N(2)},
      {ascending, "=MATCH(9, A1:A4, 0)", E(NA)},
      {ascending, "=MATCH(3, A1:A4, \"x\")", N(3)},
      {ascending, "=MATCH(99, A1:A1048576)", N(4)},  // the empty cells below are passed over
      {ascending, "=MATCH(0, A1:A8, 0)", N(5)},      // exact: the first empty cell equals 0
      {ascending, "=MATCH(\"\", A1:A8, 0)", N(5)},
      {{{"A1", "1"}, {"A3", "0"}}, "=MATCH(0, A1:A3, 0)", N(2)},
      {descending, "=MATCH(3, A1:A3, -1)", N(3)},
      {descending, "=MATCH(4.5, A1:A3, -1)", N(1)},
      {descending, "=MATCH(6, A1:A3, -1)", E(NA)},
      {descending, "=MATCH(1, A1:A9, -1)", N(3)},
      {row, "=MATCH(\"Y\", A2:C2, 0)", N(2)},  // a single row is scanned along the row
      {row, "=MATCH(20, A1:C2, 0)", E(NA)},     // otherwise down the first column
      {{{"A1", "=1/0"}}, "=MATCH(1/0, A1:A2, 0)", N(1)},
      {ascending, "=MATCH(1, 5)", E(NA)},
      {ascending, "=MATCH(1)", E(Error)},
      {{}, "=CHOOSE(2, \"a\", \"b\", \"c\")", T("b")},
      {{}, "=CHOOSE(4, \"a\", \"b\", \"c\")", E(Value)},
      {{}, "=CHOOSE(0, \"a\")", E(Value)},
      {{}, "=CHOOSE(1.9, \"a\", \"b\")", T("a")},
      {{}, "=CHOOSE(1, \"a\", 1/0)", T("a")},
      {{}, "=CHOOSE(1/0, \"a\")", E(Value)},
      {{}, "=CHOOSE()", E(Value)},
  });
}

// Lookups and the logical functions that expand ranges over the whole grid of a small sheet.
TEST(LookupFunctions, WholeGridRangesGiveExactResults) {
  const Cells sheet = {{"A1", "1"}, {"A2", "2"}, {"B2", "two"}, {"C1", "x"}, {"XFD1048576", "last"}};
  expect_rows({
      {sheet, "=VLOOKUP(5, A1:XFD1048576, 2)", T("two")},
      {sheet, "=VLOOKUP(0, A1:XFD1048576, 3, FALSE)", Empty()},  // A3, the first empty cell
      {sheet, "=VLOOKUP(\"none\", A1:XFD1048576, 2, FALSE)", E(NA)},
      {sheet, "=HLOOKUP(\"x\", A1:XFD1048576, 2, FALSE)", Empty()},
      {sheet, "=HLOOKUP(\"zz\", A1:XFD1048576, 1)", T("x")},
      {sheet, "=MATCH(5, A1:XFD1048576)", N(2)},
      {sheet, "=MATCH(0, A1:XFD1048576, 0)", N(3)},
      {sheet, "=MATCH(\"y\", A1:XFD1048576, 0)", E(NA)},
      {sheet, "=INDEX(A1:XFD1048576, 1048576, 16384)", T("last")},
      {sheet, "=AND(A1:XFD1048576)", B(false)},
      {sheet, "=OR(A1:XFD1048576)", B(true)},
      {sheet, "=XOR(A1:XFD1048576)", B(false)},
  });
}

}  // namespace
}  // namespace tabrin::formula
