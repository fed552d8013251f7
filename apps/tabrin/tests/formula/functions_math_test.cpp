// Logical and math functions. The rounding family rounds the decimal digits a number shows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formula/rounding.hpp"

namespace tabrin::formula {
namespace {

TEST(RoundDecimal, RoundsTheDigitsTheUserSees) {
  using enum RoundMode;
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
  for (const auto& c : cases)
    EXPECT_EQ(round_decimal(c.x, c.digits, c.mode), c.expected)
        << c.x << " digits " << c.digits << " mode " << static_cast<int>(c.mode);
}

TEST(RoundDecimal, NonFiniteValuesPassThrough) {
  EXPECT_TRUE(std::isnan(round_decimal(std::nan(""), 2, RoundMode::HalfAwayFromZero)));
  EXPECT_EQ(round_decimal(INFINITY, 2, RoundMode::TowardZero), INFINITY);
  EXPECT_EQ(round_decimal(-INFINITY, -2, RoundMode::AwayFromZero), -INFINITY);
}

}  // namespace
}  // namespace tabrin::formula
