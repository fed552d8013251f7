/*
 * Tests the model's numeric helpers: clamping casts from double to integers, a clamped add, strict
 * decimal and integer parsers, and the fixed, trimmed and shortest text forms of a double. Each
 * test compares exact results for literal cases. The last test feeds the shortest text back into
 * parse_decimal, so the printer and the parser are checked against each other bit for bit.
 */
#include "model/numeric.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace tabrin::model {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// NaN gives zero and each infinity gives the matching bound. Finite values keep their part toward
// zero, so -7.9 gives -7 and 2147483647.9 stays at INT32_MAX; values past the range clamp.
TEST(SaturatingCast, ClampsNonFiniteAndOutOfRangeValues) {
  EXPECT_EQ(saturating_cast<std::int32_t>(nan), 0);
  EXPECT_EQ(saturating_cast<std::int32_t>(inf), INT32_MAX);
  EXPECT_EQ(saturating_cast<std::int32_t>(-inf), INT32_MIN);
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.9), INT32_MAX);
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483648.0), INT32_MAX);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2147483648.5), INT32_MIN);
  EXPECT_EQ(saturating_cast<std::int32_t>(-7.9), -7);
  EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), INT64_MAX);
  EXPECT_EQ(saturating_cast<std::int64_t>(-9.3e18), INT64_MIN);
  // The literal is 2^53 + 1, which no double can hold, so the argument is already 2^53 before the
  // cast.
  EXPECT_EQ(saturating_cast<std::int64_t>(9007199254740993.0), 9007199254740992);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-1.0), 0u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.5), UINT32_MAX);
  EXPECT_EQ(saturating_cast<std::uint64_t>(1e30), UINT64_MAX);
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
}

TEST(SaturatingAdd, StopsAtTheLargestCoordinate) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    std::uint32_t a;
    std::uint64_t b;
    std::uint32_t sum;
  };
  // The second operand is 64 bits wide, so 7 + 2^40 must clamp to the 32-bit maximum instead of
  // wrapping.
  for (const Case& c : {Case{0, 5, 5}, Case{kMax - 1, 1, kMax}, Case{kMax - 1, 2, kMax}, Case{7, 1ULL << 40, kMax},
                        Case{kMax, 0, kMax}}) {
    EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
  }
}

TEST(ParseDecimal, AcceptsTheDecimalSyntaxOnly) {
  struct Case {
    const char* text;
    double value;
  };
  const Case accepted[] = {
      {"5", 5},
      {"5.", 5},
      {".5", 0.5},
      {"+5", 5},
      {"-5.25", -5.25},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"2.5e-1", 0.25},
      {"007", 7},
      {"0.1", 0.1},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0},
      {"0e999999999999", 0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.000001e-320", 0},
      {"4.9e-324", 4.9e-324},
  };
  for (const auto& c : accepted) {
    const auto got = parse_decimal(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.value) << c.text;
  }
  // EXPECT_EQ cannot tell -0.0 from 0, so the sign of the underflowed result is checked on its
  // own.
  EXPECT_TRUE(std::signbit(*parse_decimal("-1e-400")));

  // The whole text must be the number. Blanks, grouping, hex, symbols and a lone sign or exponent
  // marker are all refused, as are the special words.
  const char* refused[] = {"",      ".",  "+",    "-",     "e5",     "1e",    "1e+",     "1.2.3",
                           " 5",    "5 ", "0x10", "0x1p3", "nan(1)", "nan()", "infinit", "infinityy",
                           "1,000", "$5", "5%",   "--5",   "+-5",    "1e5.5", "١",
                           // words are texts, never the special values
                           "inf", "-Infinity", "INF", "+infinity", "nan", "-NaN", "Nan"};
  for (const char* text : refused) EXPECT_FALSE(parse_decimal(text).has_value()) << text;
}

TEST(ParseInteger, SignedDecimalWithinSixtyFourBits) {
  EXPECT_EQ(parse_integer("+42"), 42);
  EXPECT_EQ(parse_integer("-0042"), -42);
  EXPECT_EQ(parse_integer("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parse_integer("-9223372036854775808"), INT64_MIN);
  for (const char* bad :
       {"", "+", "9223372036854775808", "-9223372036854775809", "1.0", " 1", "1e3", "99999999999999999999"}) {
    EXPECT_FALSE(parse_integer(bad).has_value()) << bad;
  }
}

TEST(FixedText, RoundsTheExactBinaryValue) {
  EXPECT_EQ(fixed_text(2.5, 0), "2");       // ties go to even
  EXPECT_EQ(fixed_text(0.125, 2), "0.12");  // 0.125 is exact: tie to even
  EXPECT_EQ(fixed_text(1.005, 2), "1.00");  // 1.005 is just below in binary
  EXPECT_EQ(fixed_text(-1.5, 0), "-2");
  // The largest finite double has 309 integer digits, so with no decimals it prints as 309
  // characters and no exponent.
  EXPECT_EQ(fixed_text(1.7976931348623157e308, 0).size(), 309u);
  EXPECT_EQ(fixed_text(nan, 2), "NaN");
  EXPECT_EQ(fixed_text(-inf, 2), "-inf");
  // Ten decimals with trailing zeros dropped: -1e-12 rounds to a zero that keeps its sign, and
  // 0.99999999999 rounds up to 1.
  EXPECT_EQ(trimmed_decimal_text(1.0 / 3.0), "0.3333333333");
  EXPECT_EQ(trimmed_decimal_text(1e15), "1000000000000000");
  EXPECT_EQ(trimmed_decimal_text(-1e-12), "-0");
  EXPECT_EQ(trimmed_decimal_text(0.99999999999), "1");
}

// The shortest text of a double reads back as that very double, bit for bit, in both notations.
TEST(ShortestText, ReadsBackExactly) {
  struct Case {
    double x;
    const char* text;
    const char* plain;
  };
  const Case cases[] = {
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {1e-12, "1e-12", "0.000000000001"},
      {0.000000000012, "1.2e-11", "0.000000000012"},
      {123456789.123456789, "123456789.12345679", "123456789.12345679"},
      {1e-7, "0.0000001", "0.0000001"},
      {1.5e-8, "1.5e-8", "0.000000015"},
      {1e20, "100000000000000000000", "100000000000000000000"},
      {1e21, "1e+21", "1000000000000000000000"},
      {-2.5, "-2.5", "-2.5"},
      {-0.0, "-0", "-0"},
      {5e-324, "5e-324", nullptr},
      {1.7976931348623157e308, "1.7976931348623157e+308", nullptr},
      {inf, "inf", "inf"},
  };
  // Scientific notation uses an upper-case E and a signed two-digit exponent, unlike the
  // lower-case e of the automatic form.
  EXPECT_EQ(shortest_text(1e-12, Notation::Scientific), "1E-12");
  EXPECT_EQ(shortest_text(-0.25, Notation::Scientific), "-2.5E-01");
  EXPECT_EQ(shortest_text(1e15, Notation::Scientific), "1E+15");
  for (const auto& c : cases) {
    EXPECT_EQ(shortest_text(c.x), c.text);
    // nullptr marks a case whose plain form is not compared; for these extremes it runs to
    // hundreds of digits.
    if (c.plain != nullptr) {
      EXPECT_EQ(shortest_text(c.x, Notation::Plain), c.plain);
    }
  }
  // A sweep over bit patterns: every finite double, both notations, bit for bit.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20'000; ++i) {
    // One xorshift step per pass gives a fixed sequence of 64-bit patterns, so any failure repeats
    // on every run.
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    const double x = std::bit_cast<double>(state);
    // Only infinities and NaN are skipped; zeros of either sign and subnormals are kept.
    if (!std::isfinite(x)) continue;
    for (const Notation n : {Notation::Auto, Notation::Plain, Notation::Scientific}) {
      const std::string text = shortest_text(x, n);
      const auto back = parse_decimal(text);
      ASSERT_TRUE(back.has_value()) << text;
      // Comparing bits rather than values also tells -0.0 from 0.0.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), state) << text;
    }
  }
}

}  // namespace
}  // namespace tabrin::model
