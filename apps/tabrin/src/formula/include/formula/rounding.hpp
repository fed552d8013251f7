// Rounding on the decimal digits a number shows, for ROUND, ROUNDDOWN, TRUNC and ROUNDUP.
// Scaling the binary value by a power of ten (x * 100, round, / 100) rounds the binary
// approximation instead: 1.13 * 100 is 112.99999999999999 and truncates to 1.12, and 5 * 1e308
// overflows. Working on the number's fifteen significant decimal digits gives the result a user
// expects from the digits on the screen.
#pragma once

#include <cstdint>

namespace tabrin::formula {

enum class RoundMode : std::uint8_t {
  HalfAwayFromZero = 0,  // ROUND
  TowardZero = 1,        // ROUNDDOWN, TRUNC
  AwayFromZero = 2,      // ROUNDUP
};

// `x` rounded to `digits` places after the decimal point (negative digits round to tens,
// hundreds, ...). Digits are clamped to -308 ... 308. NaN and the infinities are returned as they
// are; a rounding place beyond the fifteen significant digits leaves `x` unchanged.
double round_decimal(double x, std::int64_t digits, RoundMode mode);

}  // namespace tabrin::formula
