#include "formula/rounding.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace tabrin::formula {

namespace {

constexpr int significant_digits = 15;

// "1" followed by `digits` then "e" exponent, parsed back to the nearest double.
double digits_to_double(const std::string& mantissa, std::int64_t exponent) {
  const std::string text = fmt::format("{}e{}", mantissa, exponent);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

double round_decimal(double x, std::int64_t digits, RoundMode mode) {
  if (!std::isfinite(x) || x == 0.0) return x;
  digits = std::clamp<std::int64_t>(digits, -308, 308);
  const bool negative = std::signbit(x);

  // Fifteen significant digits of |x|: d.dddddddddddddde±XX, correctly rounded.
  const std::string sci = fmt::format("{:.{}e}", std::fabs(x), significant_digits - 1);
  const std::size_t e_pos = sci.find('e');
  std::string all;
  all.reserve(significant_digits);
  for (std::size_t i = 0; i < e_pos; ++i)
    if (sci[i] != '.') all.push_back(sci[i]);
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);

  // Digit i has the place value 10^(exponent - i); keep those at or above 10^(-digits).
  const std::int64_t keep = exponent + digits + 1;
  if (keep >= significant_digits) return x;

  std::string kept;
  bool up = false;
  if (keep < 0) {
    // Every digit lies below the place after the rounding one: less than half a unit.
    up = mode == RoundMode::AwayFromZero;
  } else {
    kept = all.substr(0, static_cast<std::size_t>(keep));
    const std::string_view rest = std::string_view(all).substr(static_cast<std::size_t>(keep));
    switch (mode) {
      case RoundMode::HalfAwayFromZero: up = rest.front() >= '5'; break;
      case RoundMode::TowardZero: up = false; break;
      case RoundMode::AwayFromZero: up = rest.find_first_not_of('0') != std::string_view::npos; break;
    }
  }
  if (up) {
    // Decimal increment of the kept digits, growing by one digit on a full carry (999 -> 1000).
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0)
      kept.insert(kept.begin(), '1');
    else
      ++kept[static_cast<std::size_t>(i)];
  }
  if (kept.empty() || kept.find_first_not_of('0') == std::string::npos) return 0.0;
  const double magnitude = digits_to_double(kept, -digits);
  return negative ? -magnitude : magnitude;
}

}  // namespace tabrin::formula
