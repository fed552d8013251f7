// Day serials: a double counting days with day 0 on 1899-12-30 (25569 is 1970-01-01), whose
// fraction is the time of day. Conversions to and from proleptic Gregorian civil dates.
#pragma once

#include <cstdint>

namespace tabrin::model {

inline constexpr double unix_epoch_serial = 25569.0;

struct CivilDate {
  std::int64_t year = 1970;
  std::uint32_t month = 1;  // 1 to 12
  std::uint32_t day = 1;    // 1 to 31
  friend constexpr bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The serial of a civil date. The day is not checked against the month (31 February runs on into
// March), month 0 is December of the year before, months above 12 continue into later years.
// Years are clamped to -10,000,000 ... 10,000,000 and the result to the 32-bit signed range.
double date_serial(std::int64_t year, std::uint32_t month, std::uint32_t day);

// The civil date of a serial rounded down; serials are clamped to -4,000,000 ... 4,000,000 and
// NaN counts as 0.
CivilDate serial_to_date(double serial);

// The civil date of a count of days since 1970-01-01 (clamped as for serial_to_date).
CivilDate civil_from_days(std::int64_t days);

// 1 for Sunday to 7 for Saturday.
int weekday(double serial);

// The wall clock now as a serial in UTC; a clock before 1970 gives 25569.
double now_serial();

}  // namespace tabrin::model
