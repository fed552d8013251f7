// Aggregate and criteria functions.
#include <gtest/gtest.h>

#include <cmath>

#include "formula/criteria.hpp"
#include "formula/functions_aggregate.hpp"
#include "functions_table_support.hpp"

namespace tabrin::formula {
namespace {

Value num(double x) { return Value::number(x); }
Value txt(const char* s) { return Value::text(s); }

TEST(Criterion, OperatorsNumbersAndTexts) {
  struct Case {
    Value criterion;
    Value value;
    bool matches;
  } const cases[] = {
      // Numeric operands compare numbers; empty cells are 0, TRUE is 1, numeric texts count.
      {txt("<5"), num(4), true},
      {txt("<5"), num(5), false},
      {txt("<5"), Value::empty(), true},
      {txt("<5"), Value::boolean(true), true},
      {txt("<=5"), num(5), true},
      {txt(">=10"), txt("12"), true},
      {txt(" >= 10 "), num(10), true},
      {txt(">5"), txt("abc"), false},
      {txt("<>5"), txt("word"), false},  // a word gives no number
      {txt("<>5"), num(6), true},
      {txt("=5"), txt(" 5 "), true},
      {txt("<>5"), num(std::nan("")), true},  // NaN only meets "<>"
      {txt("=5"), num(std::nan("")), false},
      {txt("<5"), Value::error(ErrorKind::DivZero), false},
      // Text operands: "=" and "<>" exact and case-sensitive; ordering never matches.
      {txt("<>x"), txt("y"), true},
      {txt("<>x"), Value::empty(), true},
      {txt("<>x"), txt("x"), false},
      {txt("<>x"), txt("X"), true},
      {txt("=abc"), txt("abc"), true},
      {txt("=abc"), txt("ABC"), false},
      {txt(">abc"), txt("abd"), false},
      {txt("="), Value::empty(), true},  // "=" with nothing after it: the empty text
      {txt("="), txt(""), true},
      {txt("="), num(0), false},
      // Plain equality, without operator.
      {txt("apple"), txt("apple"), true},
      {txt("apple"), txt("Apple"), false},
      {txt(""), Value::empty(), true},
      {txt(""), num(0), false},
      {txt("5"), num(5), true},
      {num(5), txt("5"), true},
      {num(5), num(5.5), false},
      {Value::boolean(true), num(1), true},
      {Value::empty(), Value::empty(), true},
      {Value::empty(), num(0), true},  // both read as the number 0
      {Value::error(ErrorKind::NA), txt("#N/A"), true},
      {Value::error(ErrorKind::NA), Value::error(ErrorKind::NA), true},
      {txt(" apple"), txt("apple"), false},  // untrimmed without an operator
      {txt("a*"), txt("abc"), false},        // no wildcards
  };
  for (const auto& c : cases)
    EXPECT_EQ(Criterion(c.criterion).matches(c.value), c.matches)
        << "criterion " << c.criterion.to_text() << " value " << c.value.to_text();
}

using namespace testing;
using enum ErrorKind;

TEST(AggregateFunctions, Table) {
  const Cells with_error = {{"A1", "1"}, {"A2", "=1/0"}, {"A3", "3"}};
  const Cells four = {{"A1", "1"}, {"A2", "3"}, {"A3", "2"}, {"A4", "4"}};
  expect_rows({
      {{{"A1", "1"}, {"A2", "two"}, {"A3", "TRUE"}}, "=SUM(A1:A3)", N(2)},
      {{{"A1", "1"}, {"A2", "=\"2\""}, {"A3", "TRUE"}}, "=SUM(A1:A3)", N(2)},  // a numeric text is skipped
      {{{"A1", "1"}, {"A2", "x"}, {"A3", "TRUE"}}, "=COUNT(A1:A3)", N(1)},
      {{{"A1", "1"}, {"A2", "x"}, {"A3", "TRUE"}}, "=COUNTA(A1:A3)", N(2 + 1)},
      {{{"A1", "1"}, {"A2", "x"}, {"A3", "TRUE"}}, "=AVERAGE(A1:A3)", N(1)},
      {{}, "=SUM()", N(0)},
      {{}, "=PRODUCT()", N(1)},
      {{}, "=MIN()", N(0)},
      {{}, "=MAX()", N(0)},
      {{}, "=AVERAGE()", E(DivZero)},
      {{}, "=MEDIAN()", E(Num)},
      {{}, "=MEDIAN(A1:A9)", E(Num)},
      {four, "=MEDIAN(A1:A4)", N(2.5)},
      {{}, "=MEDIAN(5)", N(5)},
      {{}, "=MEDIAN(1E308, 1.5E308)", N(1.25e308)},  // no overflow in the midpoint
      {{}, "=MEDIAN(3, -1E308*10, 1)", N(1)},
      {four, "=PRODUCT(A1:A4, 0.5)", N(12)},
      {four, "=SUM(A1:A4, TRUE, \"5\")", N(11)},  // a text argument is skipped too
      {with_error, "=SUM(A1:A3)", E(DivZero)},
      {with_error, "=COUNT(A1:A3)", N(2)},
      {with_error, "=COUNTA(A1:A3)", N(3)},
      {with_error, "=MAX(A1, A3, 1/0, FOO(1))", E(DivZero)},
      {{{"A1", "-5"}, {"A3", "-7"}}, "=MAX(A1:A3)", N(-5)},  // empty cells are not numbers
      {{{"A1", "5"}, {"A3", "7"}}, "=MIN(A1:A3)", N(5)},
      {{}, "=MAX(SQRT(-1), 2)", N(2)},                     // a NaN never wins
      {{}, "=MAX(SQRT(-1), SQRT(-4))", NaN()},              // all NaN: NaN, not -infinity
      {{}, "=MIN(SQRT(-1))", NaN()},
      {{{"A1", "=SQRT(-1)"}}, "=MIN(A1:A5)", NaN()},
      {{}, "=MIN(-1E308*10, 3)", N(-INFINITY)},
      {{{"A2", "x"}, {"A4", "=\"\""}}, "=COUNTBLANK(A1:A5)", N(3)},
  });
}

TEST(CriteriaFunctions, Table) {
  const Cells col = {{"A1", "1"}, {"A2", "7"}, {"A3", "Apple"}, {"A4", "=\"12\""}};  // A4 the text 12, A5 empty
  const Cells pairs = {{"A1", "x"}, {"A2", "y"}, {"A3", "x"},  {"B1", "2"},
                       {"B2", "5"}, {"B3", "1"}, {"C1", "10"}, {"C2", "20"}, {"C3", "30"}};
  expect_rows({
      {col, "=COUNTIF(A1:A5, \"<5\")", N(2)},  // 1 and the empty cell (as 0)
      {col, "=COUNTIF(A1:A5, \"\")", N(1)},
      {col, "=COUNTIF(A1:A5, \"apple\")", N(0)},
      {col, "=COUNTIF(A1:A5, \"Apple\")", N(1)},
      {col, "=COUNTIF(A1:A5, \">=10\")", N(1)},  // the text 12
      {col, "=COUNTIF(A1:A5, \"<>5\")", N(4)},   // not the word
      {col, "=COUNTIF(A1:A5, \"<>x\")", N(5)},
      {col, "=COUNTIF(A1:A5, 7)", N(1)},
      {col, "=COUNTIF(A1:A5, \"7\")", N(1)},
      {col, "=COUNTIF(A1:A5, 1/0)", N(0)},  // an error criterion takes part by its label
      {{{"A1", "=1/0"}}, "=COUNTIF(A1:A2, 1/0)", N(1)},
      {col, "=COUNTIF(A1:A5)", E(Error)},
      {col, "=SUMIF(A1:A5, \">1\")", N(19)},
      {{{"A1", "1"}, {"A2", "2"}, {"A3", "3"}, {"A4", "4"}, {"B1", "10"}, {"B2", "20"}, {"B3", "30"}},
       "=SUMIF(A1:A4, \">0\", B1:B2)", N(30)},  // the sum range is paired position by position
      {{{"A1", "a"}, {"A2", "b"}, {"A3", "a"}, {"B1", "1"}, {"B2", "2"}, {"B3", "TRUE"}},
       "=SUMIF(A1:A3, \"a\", B1:B3)", N(2)},
      {{{"A1", "a"}, {"A3", "a"}, {"B1", "4"}}, "=AVERAGEIF(A1:A3, \"a\", B1:B3)", N(2)},  // empty B3 is 0
      {col, "=AVERAGEIF(A1:A5, \">100\")", E(DivZero)},
      {col, "=AVERAGEIF(A1:A5, \"<10\")", N(8.0 / 3)},  // 1, 7 and the empty cell
      {pairs, "=SUMIFS(C1:C3, A1:A3, \"x\", B1:B3, \">1\")", N(10)},
      {pairs, "=COUNTIFS(A1:A3, \"x\", B1:B3, \">=1\")", N(2)},
      {pairs, "=AVERAGEIFS(C1:C3, A1:A3, \"x\")", N(20)},
      {pairs, "=AVERAGEIFS(C1:C3, A1:A3, \"z\")", E(DivZero)},
      {pairs, "=SUMIFS(C1:C3, A1:A3, \"x\", B1:B2, \">0\")", N(10)},  // cut to the shorter list
      {pairs, "=SUMIFS(C1:C3, A1:A3, \"x\", B1:B3)", N(40)},           // a trailing range is ignored
      {pairs, "=SUMIFS(C1:C3, A1:A3, 1/0)", E(DivZero)},
      {pairs, "=COUNTIFS(A1:A3, \"x\", B1:B3, FOO())", E(Name)},
      {pairs, "=COUNTIFS(A1:A3)", N(0)},
      {pairs, "=COUNTIFS()", N(0)},
      {pairs, "=SUMIFS(C1:C3)", N(0)},
      {pairs, "=AVERAGEIFS(C1:C3)", E(DivZero)},
      {pairs, "=SUMIFS()", E(Error)},
      {pairs, "=AVERAGEIFS()", E(Error)},
      // Differently shaped ranges pair by row-major position: A1:B2 is x, 2, y, 5.
      {pairs, "=COUNTIFS(A1:B2, \"<>x\", C1:C4, \">15\")", N(2)},
  });
}

// Every function of the family over the whole grid of a small sheet: the cells without input
// count exactly as Empty values would.
TEST(AggregateFunctions, WholeGridRangesGiveExactResults) {
  const Cells sheet = {{"A1", "2"}, {"B1", "x"}, {"C3", "4"}, {"XFD1048576", "6"}, {"D2", "TRUE"}};
  constexpr double area = 16384.0 * 1048576.0;
  const char* all = "A1:XFD1048576";
  const auto f = [&](const char* pattern) {
    std::string out = pattern;
    for (std::size_t at; (at = out.find('@')) != std::string::npos;) out.replace(at, 1, all);
    return out;
  };
  expect_rows({
      {sheet, f("=SUM(@)"), N(13)},
      {sheet, f("=PRODUCT(@)"), N(48)},
      {sheet, f("=AVERAGE(@)"), N(13.0 / 4)},
      {sheet, f("=MEDIAN(@)"), N(3)},
      {sheet, f("=MIN(@)"), N(1)},
      {sheet, f("=MAX(@)"), N(6)},
      {sheet, f("=COUNT(@)"), N(3)},
      {sheet, f("=COUNTA(@)"), N(5)},
      {sheet, f("=COUNTBLANK(@)"), N(area - 5)},
      {sheet, f("=COUNTIF(@, \"<5\")"), N(area - 2)},  // all but x and 6: empty cells are 0
      {sheet, f("=COUNTIF(@, \"\")"), N(area - 5)},
      {sheet, f("=SUMIF(@, \">3\")"), N(10)},
      {sheet, f("=AVERAGEIF(@, \"<=0\")"), N(0)},
      {sheet, f("=COUNTIFS(@, \"<>x\", @, \"<>6\")"), N(area - 2)},
      {sheet, f("=SUMIFS(@, @, \">=2\")"), N(12)},
      {sheet, f("=AVERAGEIFS(@, @, \"\")"), N(0)},
      {sheet, f("=SUMIF(A1:A1048576, \"\", B1:B1048576)"), N(0)},
  });
}

TEST(Fold, NaNNeverWins) {
  const double xs[] = {3, std::nan(""), 7, -2};
  EXPECT_EQ(fold_max(xs, -INFINITY), 7);
  EXPECT_EQ(fold_min(xs, INFINITY), -2);
  const double nans[] = {std::nan("")};
  EXPECT_EQ(fold_max(nans, -INFINITY), -INFINITY);
  EXPECT_EQ(fold_min({}, 5), 5);
}

}  // namespace
}  // namespace tabrin::formula
