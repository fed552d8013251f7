/*
 * Converts between decimal text and numbers. parse_decimal checks the literal's syntax itself,
 * lets std::from_chars convert it, and uses leading_exponent to settle out-of-range results as
 * infinity or zero. parse_integer reads signed 64-bit integers with its own overflow checks. On
 * the output side, fixed_text spells NaN and the infinities and writes fixed decimals, and the
 * other writers fall back on it. trimmed_decimal_text rounds to ten decimals by hand, and
 * shortest_text rearranges the shortest scientific digits into scientific, automatic or plain
 * notation, reading the exponent back with parse_integer.
 */
#include "model/numeric.hpp"

#include <array>
#include <charconv>
#include <system_error>

namespace tabrin::model {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal exponent of the leading non-zero digit of a syntactically valid literal, clamped
// far beyond the double range. Decides between overflow and underflow when the conversion reports
// a result out of range.
long long leading_exponent(std::string_view mantissa, long long exponent) {
  long long position = 0;  // exponent of the digit being looked at
  const std::size_t point = mantissa.find('.');
  const std::size_t int_digits = point == std::string_view::npos ? mantissa.size() : point;
  // Starts at the exponent of the first digit: for "123.4" the '1' sits at 10^2, so position is
  // int_digits - 1 = 2.
  position = static_cast<long long>(int_digits) - 1;
  for (const char c : mantissa) {
    if (c == '.') continue;
    // Example: mantissa "0.00123" with exponent -400 steps position through 0, -1, -2 and -3 past
    // the zeros, then returns -403, which reads as underflow.
    if (c != '0') return exponent + position;
    --position;
  }
  // An all-zero mantissa has no leading digit; 0 is not positive, so the caller picks zero.
  return 0;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  // The sign is removed here and applied at the end, so from_chars only sees an unsigned body and
  // a negative underflow comes out as -0.0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view body = text.substr(i);

  // Mantissa: digits, optional point, digits; at least one digit in all.
  std::size_t digits = 0;
  std::size_t j = 0;
  while (j < body.size() && is_digit(body[j])) ++j, ++digits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    while (j < body.size() && is_digit(body[j])) ++j, ++digits;
  }
  // Rejects an empty text, a bare sign or a lone "."; "5." and ".5" both pass.
  if (digits == 0) return std::nullopt;
  const std::string_view mantissa = body.substr(0, j);
  long long exponent = 0;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
    ++j;
    bool exp_negative = false;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) exp_negative = body[j++] == '-';
    std::size_t exp_digits = 0;
    while (j < body.size() && is_digit(body[j])) {
      // The exponent stops growing once it reaches 10^9, so a long run of exponent digits cannot
      // overflow long long yet stays far beyond the double range.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[j] - '0');
      ++j, ++exp_digits;
    }
    // An "e" with no digits after it, as in "1e" or "1e+", makes the whole text invalid.
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  // Anything left over, such as a second point or trailing letters, fails the parse.
  if (j != body.size()) return std::nullopt;

  // The syntax is checked; from_chars reads the unsigned body (it refuses a leading "+").
  double value = 0;
  const auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Example: "1e400" has leading exponent 400 and becomes infinity; "1e-400" has -400 and becomes
  // zero.
  if (ec == std::errc::result_out_of_range) {
    value = leading_exponent(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<long long> parse_integer(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // An empty text or a lone sign is not an integer.
  if (i == text.size()) return std::nullopt;
  unsigned long long magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // A magnitude above (max - digit) / 10 would wrap on the next step, so this tests magnitude *
    // 10 + digit <= ULLONG_MAX without overflowing.
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  constexpr unsigned long long max_positive = std::numeric_limits<long long>::max();
  if (negative) {
    if (magnitude > max_positive + 1) return std::nullopt;
    // The magnitude 2^63 only exists as a negative long long, so "-9223372036854775808" maps
    // straight to the minimum instead of negating an out-of-range positive value.
    return magnitude == max_positive + 1 ? std::numeric_limits<long long>::min()
                                         : -static_cast<long long>(magnitude);
  }
  if (magnitude > max_positive) return std::nullopt;
  return static_cast<long long>(magnitude);
}

std::string fixed_text(double x, int decimals) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (decimals < 0) decimals = 0;
  // The largest double has 309 integer digits; the fraction adds `decimals` more.
  std::string out(330 + static_cast<std::size_t>(decimals), '\0');
  const auto [end, ec] =
      std::to_chars(out.data(), out.data() + out.size(), x, std::chars_format::fixed, decimals);
  // A to_chars failure gives an empty string rather than partial text.
  out.resize(ec == std::errc() ? static_cast<std::size_t>(end - out.data()) : 0);
  return out;
}

std::string trimmed_decimal_text(double x) {
  if (!std::isfinite(x)) return fixed_text(x, 0);
  constexpr std::size_t kept = 10;
  // Shortest round-trip digits in plain notation: at most 309 integer digits, or a fraction of at
  // most 343 digits for the smallest subnormal.
  std::array<char, 400> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed);
  // A shortest form that does not fit the buffer falls back to ten fixed decimals.
  if (ec != std::errc()) return fixed_text(x, static_cast<int>(kept));
  std::string text(buf.data(), end);
  const bool negative = text.front() == '-';
  // The sign is set aside so that the rounding carry below meets only digits and the point.
  if (negative) text.erase(0, 1);
  const std::size_t point = text.find('.');
  // Only fractions longer than ten digits are cut, and rounding looks at the eleventh fraction
  // digit alone, rounding half up.
  if (point != std::string::npos && text.size() - point - 1 > kept) {
    const bool round_up = text[point + 1 + kept] >= '5';
    text.resize(point + 1 + kept);
    if (round_up) {
      std::size_t i = text.size();
      bool carry = true;
      // The carry skips over the point: "9.99999999999" rounds to "0.0000000000" with carry still
      // set, the inserted '1' makes "10.0000000000", and stripping leaves "10".
      while (carry && i > 0) {
        --i;
        if (text[i] == '.') continue;
        if (text[i] == '9') {
          text[i] = '0';
        } else {
          ++text[i];
          carry = false;
        }
      }
      if (carry) text.insert(text.begin(), '1');
    }
  }
  // Zeros are stripped only after a point, so an integer such as "100" keeps them.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return negative ? "-" + text : text;
}

std::string shortest_text(double x, Notation notation) {
  if (!std::isfinite(x)) return fixed_text(x, 0);
  // The shortest digits, as d.ddde±x (at most 17 digits and a three-digit exponent).
  std::array<char, 32> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific);
  // A result too long for the buffer falls back to seventeen fixed decimals.
  if (ec != std::errc()) return fixed_text(x, 17);
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The exponent text after "e" keeps its sign and any leading zeros, and parse_integer accepts
  // both.
  const auto exponent = parse_integer(sci.substr(e + 1)).value_or(0);
  // Zero returns early but keeps the sign prefix, so -0.0 gives "-0".
  if (x == 0) return out + "0";
  if (notation == Notation::Scientific) {
    out.push_back(digits.front());
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    const long long magnitude = exponent < 0 ? -exponent : exponent;
    out += exponent < 0 ? "E-" : "E+";
    // The exponent is padded to at least two digits: 1234.5 gives "1.2345E+03".
    if (magnitude < 10) out.push_back('0');
    out += std::to_string(magnitude);
    return out;
  }
  // Auto uses a lower-case e without padding for values below 1e-7 or from 1e21 up.
  if (notation == Notation::Auto && (exponent < -7 || exponent >= 21)) {
    out.push_back(digits.front());
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return out;
  }
  const long long point = exponent + 1;  // digits before the decimal point
  // Example: 0.00125 has digits "125" and exponent -3, so point is -2 and two zeros follow "0.",
  // giving "0.00125".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // Example: 12.5 has digits "125" and point 2, giving "12", ".", "5".
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

bool is_small_integral(double x) {
  // The 10^15 bound is below 2^53, so every accepted value is an exact integer that fits a long
  // long.
  return std::isfinite(x) && std::trunc(x) == x && std::fabs(x) < 1e15;
}

std::string integer_text(double whole) {
  std::array<char, 32> buf{};
  const auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), saturating_cast<long long>(whole));
  // Gives an empty string if to_chars fails.
  return std::string(buf.data(), ec == std::errc() ? end : buf.data());
}

}  // namespace tabrin::model
