// Logical and math functions. The rounding family rounds the decimal digits a number shows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formula/rounding.hpp"
#include "functions_table_support.hpp"

namespace tabrin::formula {
namespace {

// Each case gives its own expected result. Negative digits round left of the point: 1234.5678 at
// -2 gives 1200. 123 at -5 gives 100000 away from zero but 0 half away from zero, since 123 is
// under half of 100000.
TEST(RoundDecimal, RoundsTheDigitsTheUserSees) {
  using enum RoundMode;
  // One row: the value, the decimal places (negative counts tens, hundreds and so on), the mode,
  // and the exact double the call must return.
  struct Case {
    double x;
    std::int64_t digits;
    RoundMode mode;
    double expected;
  } const cases[] = {
      {2.5, 0, HalfAwayFromZero, 3},
      {-2.5, 0, HalfAwayFromZero, -3},
      {1.25, 1, HalfAwayFromZero, 1.3},
      {1234.5678, -2, HalfAwayFromZero, 1200},
      {1234.5678, 2, HalfAwayFromZero, 1234.57},
      {999.5, 0, HalfAwayFromZero, 1000},
      {0.049, 1, HalfAwayFromZero, 0},
      {1.005, 2, HalfAwayFromZero, 1.01},  // 1.005 shows as 1.005, though its binary value lies below
      {1.13, 2, TowardZero, 1.13},         // binary scaling would give 1.12
      {1.99, 1, TowardZero, 1.9},
      {-1.9, 0, TowardZero, -1},
      {0.1 + 0.2, 1, AwayFromZero, 0.3},   // 0.30000000000000004 shows as 0.3
      {-1.2, 0, AwayFromZero, -2},
      {0.0004, 2, AwayFromZero, 0.01},
      {123, -5, AwayFromZero, 100000},
      {123, -5, HalfAwayFromZero, 0},
      {5, 308, HalfAwayFromZero, 5},       // 5 * 1e308 would overflow
      {5, 100000, TowardZero, 5},          // digits are clamped
      {5, -100000, HalfAwayFromZero, 0},
      {1e-320, 308, AwayFromZero, 1e-308},
      {0.30000000000000004, 17, TowardZero, 0.30000000000000004},  // beyond 15 digits: unchanged
  };
  // EXPECT_EQ compares doubles exactly, so an expected 1.3 must equal the literal 1.3 bit for bit,
  // not merely come close.
  for (const auto& c : cases)
    EXPECT_EQ(round_decimal(c.x, c.digits, c.mode), c.expected)
        << c.x << " digits " << c.digits << " mode " << static_cast<int>(c.mode);
}

// NaN and both infinities come back unchanged whatever the digits or mode, negative digits
// included.
TEST(RoundDecimal, NonFiniteValuesPassThrough) {
  // NaN never equals itself, so this checks with isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(round_decimal(std::nan(""), 2, RoundMode::HalfAwayFromZero)));
  EXPECT_EQ(round_decimal(INFINITY, 2, RoundMode::TowardZero), INFINITY);
  EXPECT_EQ(round_decimal(-INFINITY, -2, RoundMode::AwayFromZero), -INFINITY);
}

using namespace testing;
using enum ErrorKind;

// An error used as a condition is returned as it is, and an empty cell counts as false. The text
// "yes" takes the first branch and "false" the second. IFS and SWITCH give NA when nothing
// matches, and IFS stops at the first error among the conditions it reaches. IFNA catches only NA,
// so a division by zero passes through it. SWITCH matches texts regardless of case and matches an
// error by its text.
TEST(LogicalFunctions, Table) {
  // Neither text holds a number, so AND and OR skip both: over A1:A2 they give true and false, the
  // same as with no arguments.
  const Cells words = {{"A1", "yes"}, {"A2", "no"}};
  // Each row builds a fresh sheet from its own cells, so no row sees another row's cells.
  expect_rows({
      {{}, "=IF(1/0, 1, 2)", E(DivZero)},
      {{}, "=IF(0, 1)", B(false)},
      {{}, "=IF(A9, 1, 2)", N(2)},
      {{}, "=IF(\"yes\", 1, 2)", N(1)},
      {{}, "=IF(\"false\", 1, 2)", N(2)},
      {{}, "=IF(TRUE, 1, 1/0)", N(1)},  // the branch not taken is never evaluated
      {{}, "=IF(1)", E(Error)},
      {{}, "=IF()", E(Error)},
      {{}, "=IFS(FALSE, 1)", E(NA)},
      {{}, "=IFS(TRUE, 1, 2)", N(1)},
      {{}, "=IFS()", E(NA)},
      {{}, "=IFS(0, 1, 1/0, 2, TRUE, 3)", E(DivZero)},
      {{}, "=IFS(0, 1/0, 1, \"b\")", T("b")},
      {{}, "=IFNA(1/0, 0)", E(DivZero)},
      {{}, "=IFNA(MATCH(9, A1:A2, 0), \"none\")", T("none")},
      {{}, "=IFERROR(1/0, 0)", N(0)},
      {{}, "=IFERROR(5, 1/0)", N(5)},
      {{}, "=IFERROR(1)", E(Error)},
      {{}, "=SWITCH(2, 1, \"a\", 2, \"b\")", T("b")},
      {{}, "=SWITCH(3, 1, \"a\", 2, \"b\")", E(NA)},
      {{}, "=SWITCH(3, 1, \"a\", 2, \"b\", \"c\")", T("c")},
      {{}, "=SWITCH(\"ABC\", \"Abc\", 1)", N(1)},
      {{}, "=SWITCH(1/0, \"#DIV/0!\", \"label\")", T("label")},
      {{}, "=SWITCH(1)", E(NA)},
      {{}, "=SWITCH()", E(Error)},
      {{}, "=TRUE()", B(true)},
      {{}, "=FALSE(1/0)", B(false)},
      {{{"A1", "1"}}, "=AND(A1:A2)", B(false)},  // the empty cell is false
      {{{"A1", "1"}}, "=AND(A1)", B(true)},
      {{}, "=AND()", B(true)},
      {{}, "=OR()", B(false)},
      {words, "=OR(A1:A2)", B(false)},
      {words, "=AND(A1:A2)", B(true)},  // texts without a number are skipped
      {{}, "=AND(FALSE, 1/0)", E(DivZero)},
      {{}, "=OR(TRUE, \"2\")", B(true)},
      {{}, "=OR(SQRT(-1))", B(true)},  // NaN is not 0
      {{}, "=XOR(TRUE, TRUE, TRUE)", B(true)},
      {{}, "=XOR(TRUE, TRUE)", B(false)},
      {{}, "=NOT(A9)", B(true)},
      {{}, "=NOT(1/0)", E(Value)},
      {{}, "=NOT(\"x\")", E(Value)},
      {{}, "=NOT(\"0\")", B(true)},
      {{}, "=NOT(1, 2)", E(Error)},
      {{}, "=NOT()", E(Error)},
  });
}

// Argument counts are checked per function: ABS and PI ignore extra arguments even when these are
// errors, while MOD and POWER reject a third. SQRT and LN of a negative give NaN, not an error.
// MOD takes the divisor's sign, so MOD(-3, 2) is 1 and MOD(3, -2) is -1. When both arguments are
// bad, an error outranks a text that holds no number. ROUND reads text or error digits as 0.
TEST(MathFunctions, Table) {
  expect_rows({
      {{}, "=ABS(-2.5)", N(2.5)},
      {{}, "=ABS(\"x\")", E(Value)},
      {{}, "=ABS(1/0)", E(DivZero)},
      {{}, "=ABS()", E(Error)},
      {{}, "=ABS(-1, 1/0)", N(1)},  // only the first argument is used
      {{}, "=SQRT(-1)", NaN()},
      {{}, "=SQRT(16)", N(4)},
      {{}, "=INT(-1.5)", N(-2)},
      {{}, "=FLOOR(2.7)", N(2)},
      {{}, "=CEILING(2.1)", N(3)},
      {{}, "=CEILING(-2.7)", N(-2)},
      {{}, "=SIGN(0)", N(0)},
      {{}, "=SIGN(-0)", N(0)},
      {{}, "=SIGN(-5)", N(-1)},
      {{}, "=SIGN(0.001)", N(1)},
      {{}, "=SIGN(SQRT(-1))", NaN()},
      {{}, "=EXP(0)", N(1)},
      {{}, "=LN(0)", N(-INFINITY)},
      {{}, "=LN(-1)", NaN()},
      {{}, "=LOG10(1000)", N(3)},
      {{}, "=LOG(8, 2)", N(3)},
      {{}, "=LOG(100)", N(2)},
      {{}, "=LOG(100, \"x\")", N(2)},
      {{}, "=LOG()", N(-INFINITY)},
      {{}, "=LOG(1/0)", E(DivZero)},
      {{}, "=PI(1/0)", N(3.141592653589793)},
      {{}, "=MOD(-3, 2)", N(1)},
      {{}, "=MOD(3, -2)", N(-1)},
      {{}, "=MOD(5.5, 2)", N(1.5)},
      {{}, "=MOD(5, 0)", E(DivZero)},
      {{}, "=MOD(1/0, FOO())", E(DivZero)},
      {{}, "=MOD(\"x\", 1/0)", E(DivZero)},
      {{}, "=MOD(\"x\", 2)", E(Value)},
      {{}, "=MOD(1E20, 3)", N(1)},  // exact: 1E20 / 3 needs more than 53 bits
      {{}, "=MOD(1)", E(Error)},
      {{}, "=MOD(1, 2, 3)", E(Error)},
      {{}, "=POWER(2, 0.5)", N(std::sqrt(2.0))},
      {{}, "=POWER(2, 3, 4)", E(Error)},
      {{}, "=ROUND(2.5)", N(3)},
      {{}, "=ROUND(-2.5)", N(-3)},
      {{}, "=ROUND(1.25, 1)", N(1.3)},
      {{}, "=ROUND(1234.5678, -2)", N(1200)},
      {{}, "=ROUND(5, 308)", N(5)},
      {{}, "=ROUND(2.567, \"x\")", N(3)},  // digits without a number: a whole number
      {{}, "=ROUND(2.567, 1/0)", N(3)},
      {{}, "=ROUND(2.567, 1.9)", N(2.6)},   // digits truncated
      {{}, "=ROUND(\"x\")", E(Value)},
      {{}, "=ROUND()", E(Error)},
      {{}, "=ROUNDDOWN(1.99, 1)", N(1.9)},
      {{}, "=ROUNDDOWN(1.13, 2)", N(1.13)},
      {{}, "=ROUNDUP(0.1+0.2, 1)", N(0.3)},
      {{}, "=ROUNDUP(-1.2)", N(-2)},
      {{}, "=TRUNC(-1.9)", N(-1)},
      {{}, "=TRUNC(1E300*1E300)", N(INFINITY)},
  });
}
}  // namespace
}  // namespace tabrin::formula
