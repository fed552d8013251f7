/*
 * Turns a number and a pattern into display text for either a date and time or a plain number.
 * format_text lowercases the pattern and sends it to format_date_time when it holds "y", "d", "h"
 * or "mmm"; otherwise format_number gets the original pattern. The date path reads the calendar
 * date from model::serial_to_date and the clock time from time_of_day, then scans the pattern for
 * tokens, longest first. The number path counts fraction digits and handles "%", "," and a leading
 * "$".
 */
#include "formula/text_format.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "model/date_serial.hpp"
#include "model/number_format.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::formula {

namespace {

// Indexed by month_index; its first three letters give the "mmm" form.
constexpr std::array<std::string_view, 12> month_names = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};

// More fraction digits than any double has: the rest are zeros, written without formatting.
constexpr std::size_t max_exact_decimals = 1100;

// Each returned element is one code point, so pattern tokens can be compared character by
// character.
std::u32string lower_code_points(std::string_view text) {
  const std::string lowered = model::unicode_lower(text);
  std::u32string out;
  for (std::size_t pos = 0; pos < lowered.size();) out.push_back(model::decode_utf8(lowered, pos));
  return out;
}

bool contains(std::u32string_view haystack, std::u32string_view needle) {
  return haystack.find(needle) != std::u32string_view::npos;
}

// Tokens are tried in a fixed order so the longer spelling wins ("mmmm" before "mmm" before "mm").
// An "m" or "mm" means minutes when it follows "h", "hh" or ":", and the month otherwise; the
// minute flag carries that choice and is cleared after most tokens.
std::string format_date_time(double number, std::u32string_view pattern) {
  const auto date = model::serial_to_date(number);
  const TimeOfDay time = time_of_day(number);
  const bool twelve_hour = contains(pattern, U"am/pm");
  std::int64_t hours = time.hours;
  if (twelve_hour) {
    // Twelve-hour clock: 0 and 12 both show as 12, and 13 shows as 1.
    hours %= 12;
    if (hours == 0) hours = 12;
  }
  const std::string_view marker = time.hours >= 12 ? "PM" : "AM";
  // A month outside 1 to 12 is pulled into range so the month_names lookup cannot go out of
  // bounds.
  const std::size_t month_index = std::clamp<std::size_t>(date.month, 1, 12) - 1;
  // Keeps the result in 0 to 99 even for a negative year, e.g. year -5 gives -5 % 100 = -5, then
  // 95.
  const std::int64_t short_year = ((date.year % 100) + 100) % 100;

  std::string out;
  bool minute = false;
  const std::span<const char32_t> chars(pattern.data(), pattern.size());
  std::size_t i = 0;
  const auto take = [&](std::u32string_view token) {
    if (!pattern_starts_with(chars, i, token)) return false;
    i += token.size();
    return true;
  };
  while (i < chars.size()) {
    if (take(U"am/pm")) {
      out += marker;
    } else if (take(U"yyyy")) {
      out += fmt::format("{:04}", date.year);
      minute = false;
    } else if (take(U"yy")) {
      out += fmt::format("{:02}", short_year);
      minute = false;
    } else if (take(U"mmmm")) {
      out += month_names[month_index];
    } else if (take(U"mmm")) {
      out += month_names[month_index].substr(0, 3);
    } else if (take(U"hh")) {
      out += fmt::format("{:02}", hours);
      minute = true;
    } else if (take(U"h")) {
      out += fmt::format("{}", hours);
      minute = true;
    } else if (take(U"ss")) {
      out += fmt::format("{:02}", time.seconds);
      minute = false;
    } else if (take(U"dd")) {
      out += fmt::format("{:02}", date.day);
      minute = false;
    } else if (take(U"d")) {
      out += fmt::format("{}", date.day);
      minute = false;
    } else if (take(U"mm")) {
      out += fmt::format("{:02}", minute ? time.minutes : static_cast<std::int64_t>(date.month));
      minute = false;
    } else if (take(U"m")) {
      out += fmt::format("{}", minute ? time.minutes : static_cast<std::int64_t>(date.month));
      minute = false;
    } else {
      const char32_t c = chars[i++];
      model::append_utf8(out, c);
      if (c == U':') minute = true;
    }
  }
  return out;
}

// The number with exactly `decimals` fraction digits, no grouping: the correctly rounded decimal
// of the exact binary value, ties to the even digit.
std::string format_ungrouped(double number, std::size_t decimals) {
  // The sign is written here and only the magnitude is formatted, so -0.0 prints without a minus
  // sign.
  if (!std::isfinite(number)) return model::fixed_text(number, 0);
  std::string out = number < 0 ? "-" : "";
  out += model::fixed_text(std::fabs(number), static_cast<int>(std::min(decimals, max_exact_decimals)));
  if (decimals > max_exact_decimals) out.append(decimals - max_exact_decimals, '0');
  return out;
}

// Fraction digits are the "0" and "#" characters between the first "." and the next "." or the
// end, e.g. "0.0#" gives 2. With "0.0%", 0.125 becomes 12.5 and then "12.5%".
std::string format_number(double number, std::string_view pattern) {
  const bool percent = pattern.find('%') != std::string_view::npos;
  if (percent) number *= 100;
  std::size_t decimals = 0;
  if (const std::size_t dot = pattern.find('.'); dot != std::string_view::npos) {
    const std::size_t end = std::min(pattern.find('.', dot + 1), pattern.size());
    decimals = static_cast<std::size_t>(
        std::count_if(pattern.begin() + static_cast<std::ptrdiff_t>(dot) + 1,
                      pattern.begin() + static_cast<std::ptrdiff_t>(end), [](char c) { return c == '0' || c == '#'; }));
  }
  std::string out = pattern.find(',') != std::string_view::npos
                        ? model::format_fixed(number, static_cast<unsigned>(std::min<std::size_t>(decimals, 17)))
                        : format_ungrouped(number, decimals);
  if (percent) out += '%';
  // The "$" goes before any minus sign, so -5 with "$0" gives "$-5".
  if (model::trim_unicode_space(pattern).starts_with('$')) out.insert(out.begin(), '$');
  return out;
}

}  // namespace

TimeOfDay time_of_day(double serial) {
  // Only the fractional part's size counts, so a negative serial gives the same clock time as its
  // positive counterpart.
  const double fraction = std::fabs(serial - std::trunc(serial));
  if (!std::isfinite(fraction)) return {};
  // fraction lies in [0, 1), so the seconds fit an integer without saturation.
  const auto s = static_cast<std::int64_t>(std::round(fraction * 86400.0));
  // A fraction of 0.5 gives 43200 s, i.e. 12:00:00; a fraction that rounds up to 86400 s wraps to
  // hour 0.
  return {(s / 3600) % 24, (s % 3600) / 60, s % 60};
}

bool pattern_starts_with(std::span<const char32_t> characters, std::size_t position, std::u32string_view token) {
  // The first test keeps the subtraction from wrapping around when position lies past the end.
  if (position > characters.size() || characters.size() - position < token.size()) return false;
  return std::equal(token.begin(), token.end(), characters.begin() + static_cast<std::ptrdiff_t>(position));
}

std::string format_text(double number, std::string_view pattern) {
  const std::u32string lowered = lower_code_points(pattern);
  // A pattern like "mm:ss" contains none of these tokens, so it goes to number formatting.
  const bool date_time = contains(lowered, U"y") || contains(lowered, U"d") || contains(lowered, U"h") ||
                         contains(lowered, U"mmm");
  return date_time ? format_date_time(number, lowered) : format_number(number, pattern);
}

}  // namespace tabrin::formula
