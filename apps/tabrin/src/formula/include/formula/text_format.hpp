// The pattern language of the TEXT function: date and time patterns (yyyy, mmm, dd, hh, ss,
// am/pm, ...) and number patterns (decimals, thousands grouping, percent, a leading dollar sign).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tabrin::formula {

// The time of day of a day serial, each part a whole number. The fraction's magnitude is used,
// so a negative serial reads its fraction the same way; a fraction that rounds up to a whole day
// gives 0:00:00.
struct TimeOfDay {
  std::int64_t hours = 0;    // 0-23
  std::int64_t minutes = 0;  // 0-59
  std::int64_t seconds = 0;  // 0-59
};
TimeOfDay time_of_day(double serial);

// Whether `characters` from `position` on begin with the characters of `token` (false when fewer
// characters remain).
bool pattern_starts_with(std::span<const char32_t> characters, std::size_t position, std::u32string_view token);

// `number` written by `pattern`. Always succeeds.
std::string format_text(double number, std::string_view pattern);

}  // namespace tabrin::formula
