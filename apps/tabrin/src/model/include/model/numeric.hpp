// Number helpers shared by every unit that turns doubles into integers or texts into doubles.
// Converting NaN, an infinity or an out-of-range double with a plain cast is undefined behaviour,
// so every such conversion in the program goes through saturating_cast.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tabrin::model {

// `x` truncated toward zero and clamped to the range of `Int`; NaN gives 0.
template <std::integral Int>
constexpr Int saturating_cast(double x) noexcept {
  if (std::isnan(x)) return 0;
  constexpr Int lo = std::numeric_limits<Int>::min();
  constexpr Int hi = std::numeric_limits<Int>::max();
  // Both bounds are compared as doubles: min is a power of two (or 0) and exact; max + 1 is a
  // power of two, so anything at or above it saturates.
  if (x <= static_cast<double>(lo)) return lo;
  if (x >= static_cast<double>(hi) + 1.0) return hi;
  const double t = std::trunc(x);
  if (t >= static_cast<double>(hi)) return hi;
  return static_cast<Int>(t);
}

// `a + b` clamped to the range of a 32-bit cell coordinate.
constexpr std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) noexcept {
  const std::uint64_t room = std::numeric_limits<std::uint32_t>::max() - a;
  return b > room ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(a + b);
}

// Reads a whole text as a decimal floating-point literal: an optional "+" or "-", digits with an
// optional "." (at least one digit in all), an optional exponent ("e" or "E", optional sign, at
// least one digit). No white space, grouping, hexadecimal forms, and no words: inf, infinity and
// nan are texts (a name such as "Nan" must never turn into a number). Rounds to the nearest
// double; magnitudes beyond the double range give an infinity, those below it a zero of the same
// sign.
std::optional<double> parse_decimal(std::string_view text);

// Reads a whole text as a 64-bit signed integer: an optional "+" or "-", then one or more ASCII
// digits. Absent on anything else or on overflow.
std::optional<long long> parse_integer(std::string_view text);

// `x` with exactly `decimals` digits after the point (none and no point when 0), correctly
// rounded from the exact binary value. Non-finite values give "NaN", "inf" and "-inf".
std::string fixed_text(double x, int decimals);

// `x` rounded to ten digits after the point, then trailing zeros and a trailing point removed
// (0.125, 1000000000000000, -0 for tiny negatives). The rounding starts from the shortest
// decimal that reads back as `x` (halves away from zero), so a typed 123456789012345.6 stays
// 123456789012345.6 instead of showing the binary value's 123456789012345.59375.
// Non-finite values as in fixed_text.
std::string trimmed_decimal_text(double x);

// The shortest text that reads back (parse_decimal) as exactly `x`: the fewest significant digits
// that do (std::to_chars), in plain notation for magnitudes from 10^-7 up to below 10^21
// (0.30000000000000004, 0.0001, 100000000000000000000) and with an exponent outside that range
// (1e-12, 1.2e-11, 1e+21, 1e+308); Plain never uses an exponent (for formats that allow none);
// Scientific always does, the way numbers too large for their digits are shown: one digit before
// the point, "E", the exponent's sign and at least two digits (1E+15, 1.2345678901234567E+19).
// Negative zero is "-0". Non-finite values as in fixed_text.
enum class Notation : std::uint8_t { Auto, Plain, Scientific };
std::string shortest_text(double x, Notation notation = Notation::Auto);

// Whether `x` is a whole number of magnitude below 10^15, the range written without decimals.
bool is_small_integral(double x);

// The decimal digits of a whole number, with "-" when negative (never "-0").
std::string integer_text(double whole);

}  // namespace tabrin::model
