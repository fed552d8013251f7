/*
 * Tests of formula values: error kinds and their labels by code, reading texts as numbers, the
 * display text of numbers, conversions by tag, shared text buffers, literal parsing of raw input
 * and three kinds of comparison. Most tests run a table of cases through one function and stream
 * the input on failure, so a failing row can be told apart. The tests share only the helpers num
 * and txt and need no order among themselves.
 */
#include "formula/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tabrin::formula {
namespace {

// The expected value for "1e999": a text that overflows reads as infinity instead of being
// refused, unlike the words such as "inf" that stay texts.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Short builders that keep the table rows on one line each.
Value num(double x) { return Value::number(x); }
Value txt(const char* t) { return Value::text(t); }

TEST(ErrorKind, LabelsByCode) {
  const char* labels[] = {"#DIV/0!", "#NAME?", "#REF!", "#VALUE!", "#N/A", "#NUM!", "#CYCLE!", "#ERROR!"};
  // Codes 0 to 7 each give a kind whose label sits at the same index, so the label table must
  // follow code order; 8 is the first code with no kind.
  for (std::uint8_t code = 0; code < 8; ++code) {
    ASSERT_TRUE(error_kind_from_code(code));
    EXPECT_EQ(label(*error_kind_from_code(code)), labels[code]);
  }
  EXPECT_FALSE(error_kind_from_code(8));
}

// Texts read as numbers go through the decimal literal syntax.
TEST(ToNumber, AcceptsOnlyTheDecimalSyntax) {
  const struct {
    const char* text;
    // nullopt means the text is refused as a number; a value means it must read to exactly that
    // double.
    std::optional<double> want;
  } cases[] = {
      {"5", 5},         {"5.", 5},        {".5", 0.5},         {"-.5", -0.5},     {"+7", 7},
      {"1e3", 1000},    {"1E-2", 0.01},   {"2e+2", 200},       {"1e+308", 1e308}, {"1e-12", 1e-12},
      {"1e999", kInf},  {"0.1", 0.1},     {"", std::nullopt},  {".", std::nullopt},
      // the words are texts: a cell holding a name such as Nan never counts as a number
      {"inf", std::nullopt}, {"-Infinity", std::nullopt}, {"INF", std::nullopt}, {"NaN", std::nullopt},
      {"nan", std::nullopt}, {"Nan", std::nullopt},
      {"1e", std::nullopt},  {"1e+", std::nullopt}, {" 1 ", 1}, {"1 2", std::nullopt},
      {"1,000", std::nullopt}, {"0x10", std::nullopt}, {"$5", std::nullopt}, {"1.2.3", std::nullopt},
      {"nan(1)", std::nullopt}, {"infin", std::nullopt}, {"--1", std::nullopt}, {"+", std::nullopt},
  };
  // Outer spaces are dropped (" 1 " gives 1) but inner ones are not ("1 2" is refused).
  for (const auto& c : cases) EXPECT_EQ(txt(c.text).to_number(), c.want) << c.text;
  // The smallest subnormal double must read back exactly, so tiny values are not flushed to zero.
  EXPECT_EQ(txt("4.9406564584124654e-324").to_number(), std::numeric_limits<double>::denorm_min());
}

TEST(ToText, NumbersInGeneralDisplayText) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {42, "42"},
      {-42, "-42"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.3333333333"},
      {12.5, "12.5"},
      {999999999999999, "999999999999999"},
      // From 10^15 on, the shortest digits of the double in scientific notation.
      {1e15, "1E+15"},
      {-12345678901234567890.0, "-1.2345678901234567E+19"},
      {std::numeric_limits<double>::quiet_NaN(), "#NUM!"},
      {kInf, "∞"},
      {-kInf, "-∞"},
      {1e-11, "0"},
  };
  // Display rounds to ten decimals, so 1e-11 shows "0", 1/3 shows ten threes, and -0.0 loses its
  // sign.
  for (const auto& c : cases) EXPECT_EQ(num(c.x).to_text(), c.text) << c.x;
}

TEST(Value, ConversionsByTag) {
  const Value err = Value::error(ErrorKind::DivZero);
  const struct {
    Value v;
    std::optional<double> number;
    const char* text;
    bool truth;
  } cases[] = {
      {Value::empty(), 0, "", false},
      {num(0), 0, "0", false},
      {num(2.5), 2.5, "2.5", true},
      {txt(" 7 "), 7, " 7 ", true},
      {txt("7kg"), std::nullopt, "7kg", true},
      {txt(""), std::nullopt, "", false},
      {txt("yes"), std::nullopt, "yes", true},
      {txt("fAlSe"), std::nullopt, "fAlSe", false},
      {txt(" false"), std::nullopt, " false", true},
      {txt("True"), std::nullopt, "True", true},
      {Value::boolean(true), 1, "TRUE", true},
      {Value::boolean(false), 0, "FALSE", false},
      {err, std::nullopt, "#DIV/0!", false},
  };
  // Truth of a text is false only when it is empty or a case-blind "false" with no spaces; "
  // false" is true. An error is false and reads as no number, but its text is its label.
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.to_number(), c.number) << c.text;
    EXPECT_EQ(c.v.to_text(), c.text);
    EXPECT_EQ(c.v.truth(), c.truth) << c.text;
  }
  // A NaN is not zero, so it counts as true.
  EXPECT_TRUE(num(std::nan("")).truth());
}

TEST(Value, TextCopiesShareTheirBuffer) {
  const Value a = txt("a long enough text that would otherwise be copied");
  const Value b = a;
  // Equal data pointers prove the copy shares the buffer of the original rather than duplicating
  // it.
  EXPECT_EQ(a.as_text().data(), b.as_text().data());
  EXPECT_EQ(a, b);
}

TEST(ParseLiteral, ReadsNumbersPercentsBooleansAndTexts) {
  const struct {
    const char* input;
    Value want;
  } cases[] = {
      {"", Value::empty()},
      {" \t\u00a0", Value::empty()},
      {" 42 ", num(42)},
      {"1e3", num(1000)},
      {"1e", txt("1e")},
      {"inf", txt("inf")},
      {"Nan", txt("Nan")},
      {"1e+308", num(1e308)},
      {"0.30000000000000004", num(0.1 + 0.2)},
      {"5%", num(0.05)},
      {"12.5%", num(0.125)},
      {"50 %", num(0.5)},
      {"50%%", txt("50%%")},
      {"%", txt("%")},
      {"true", Value::boolean(true)},
      {"True ", Value::boolean(true)},
      {"FALSE", Value::boolean(false)},
      {"fal\u017fe", Value::boolean(false)},  // long s upper-cases to S
      {"  word  ", txt("  word  ")},
      {"TRUE1", txt("TRUE1")},
      {"\u00a042", num(42)},         // white space beyond ASCII at either end
      {"42\u2003", num(42)},
      {"\v7\t", num(7)},
      {"7\x7f", txt("7\x7f")},       // DEL is no white space
      {"-0.5e-1", num(-0.05)},
  };
  // White space at either end includes non-ASCII spaces and \v; a single trailing "%" (a space
  // before it is allowed) divides by 100, as "12.5%" gives 0.125; booleans match after
  // upper-casing, so "falſe" is FALSE.
  for (const auto& c : cases) EXPECT_EQ(parse_literal(c.input), c.want) << c.input;
}

TEST(CompareValues, NumbersWhenBothAreNumericElseBytes) {
  const Value empty = Value::empty();
  const struct {
    BinaryOp op;
    Value left, right;
    Value want;
  } cases[] = {
      {BinaryOp::Less, txt("abc"), txt("abd"), Value::boolean(true)},
      {BinaryOp::Less, txt("B"), txt("a"), Value::boolean(true)},
      {BinaryOp::Less, txt("ab"), txt("abc"), Value::boolean(true)},
      {BinaryOp::Equal, txt("a"), txt("A"), Value::boolean(false)},
      {BinaryOp::Equal, num(1), Value::boolean(true), Value::boolean(true)},
      {BinaryOp::Equal, empty, num(0), Value::boolean(true)},
      {BinaryOp::Equal, txt("12"), num(12), Value::boolean(true)},
      {BinaryOp::Less, num(9), num(10), Value::boolean(true)},
      {BinaryOp::Less, txt("9x"), txt("10x"), Value::boolean(false)},
      {BinaryOp::Equal, empty, txt(""), Value::boolean(true)},
      {BinaryOp::Less, empty, txt("a"), Value::boolean(true)},
      {BinaryOp::NotEqual, num(1), num(2), Value::boolean(true)},
      {BinaryOp::Greater, num(2), num(1), Value::boolean(true)},
      {BinaryOp::LessEqual, num(2), num(2), Value::boolean(true)},
      {BinaryOp::GreaterEqual, num(1), num(2), Value::boolean(false)},
      {BinaryOp::Less, txt("é"), txt("z"), Value::boolean(false)},  // UTF-8 bytes above ASCII
      {BinaryOp::Equal, num(std::nan("")), num(1), Value::error(ErrorKind::Value)},
      {BinaryOp::NotEqual, txt("nan"), num(1), Value::boolean(true)},  // a text, not a NaN
  };
  // When both sides read as numbers (empty as 0, booleans, numeric texts) they compare as numbers;
  // otherwise by bytes, so "B" < "a" and "9x" > "10x". A NaN operand gives #VALUE! instead of a
  // boolean.
  for (const auto& c : cases) {
    EXPECT_EQ(compare_values(c.op, c.left, c.right), c.want)
        << c.left.to_text() << operator_text(c.op) << c.right.to_text();
  }
}

TEST(ValuesEqual, NumbersElseTextsIgnoringAsciiCase) {
  EXPECT_TRUE(values_equal(txt("a"), txt("A")));
  EXPECT_TRUE(values_equal(txt("12"), num(12)));
  EXPECT_TRUE(values_equal(Value::boolean(true), num(1)));
  // An error equals a text that matches its label, case folded.
  EXPECT_TRUE(values_equal(Value::error(ErrorKind::NA), txt("#n/a")));
  EXPECT_FALSE(values_equal(txt("é"), txt("É")));  // only ASCII letters fold
  EXPECT_FALSE(values_equal(txt("ab"), txt("abc")));
  // NaN never equals anything, itself included.
  EXPECT_FALSE(values_equal(num(std::nan("")), num(std::nan(""))));
  EXPECT_TRUE(values_equal(Value::empty(), txt("")));
}

TEST(ValueLessOrEqual, NumbersElseLowerCasedTexts) {
  EXPECT_TRUE(value_less_or_equal(txt("Apple"), txt("apple")));
  EXPECT_TRUE(value_less_or_equal(txt("apple"), txt("Apple")));
  EXPECT_TRUE(value_less_or_equal(num(2), txt("10")));
  EXPECT_FALSE(value_less_or_equal(txt("10"), num(2)));
  // Unlike values_equal, this order lower-cases beyond ASCII, so "É" and "é" are each less than or
  // equal to the other.
  EXPECT_TRUE(value_less_or_equal(txt("É"), txt("é")));  // full Unicode lower-casing
  EXPECT_FALSE(value_less_or_equal(num(std::nan("")), num(1)));
  // Lower-cased, "b" follows "a", so here "B" is not before "a", the opposite of the byte order
  // compare_values uses.
  EXPECT_TRUE(value_less_or_equal(txt("B"), txt("a")) == false);
}

}  // namespace
}  // namespace tabrin::formula
