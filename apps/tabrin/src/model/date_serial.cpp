/*
 * Converts between spreadsheet date serials and Gregorian civil dates; a serial's whole part is
 * the day and its fraction is the time of day. The arithmetic counts days in 400-year eras of
 * 146097 days with years starting in March. civil_from_days works in days since 1970-01-01, and
 * serial 25569 is that day, so the serial functions shift by epoch_serial_days.
 */
#include "model/date_serial.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "model/numeric.hpp"

namespace tabrin::model {
namespace {

constexpr std::int64_t serial_limit = 4'000'000;
constexpr std::int64_t year_limit = 10'000'000;
constexpr std::int64_t epoch_serial_days = 25'569;

// Rounds toward negative infinity, unlike built-in division: floor_div(-1, 400) is -1, not 0. This
// keeps the year of era non-negative for years before 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The whole day of a serial, rounded down and clamped; NaN counts as 0.
std::int64_t clamped_day(double serial) {
  if (std::isnan(serial)) return 0;
  return std::clamp(saturating_cast<std::int64_t>(std::floor(serial)), -serial_limit, serial_limit);
}

}  // namespace

double date_serial(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  std::int64_t y = std::clamp(year, -year_limit, year_limit);
  std::int64_t mp = 0;
  // Starting the year in March puts the leap day at its end; January and February belong to the
  // previous year, at month positions 10 and 11.
  if (month < 3) {
    y -= 1;
    mp = static_cast<std::int64_t>(month) + 9;
  } else {
    mp = static_cast<std::int64_t>(month) - 3;
  }
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * mp + 2) / 5 + static_cast<std::int64_t>(day) - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y is 1969, mp 10, era 4, yoe 369, doy 306 and doe 135080, so the serial is
  // 4*146097 + 135080 - 693899 = 25569. The constant is 719468 - 25569, which mirrors
  // civil_from_days.
  const std::int64_t serial = era * 146'097 + doe - 693'899;
  return static_cast<double>(std::clamp<std::int64_t>(serial, INT32_MIN, INT32_MAX));
}

CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = std::clamp(days, -serial_limit, serial_limit) + 719'468;
  const std::int64_t era = floor_div(z, 146'097);
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)};
}

CivilDate serial_to_date(double serial) {
  return civil_from_days(clamped_day(serial) - epoch_serial_days);
}

int weekday(double serial) {
  const std::int64_t days = clamped_day(serial) - epoch_serial_days;
  // Day 0, 1970-01-01, was a Thursday and gives 5, so 1 is Sunday and 7 is Saturday. The
  // correction below moves negative remainders back into 0 to 6.
  std::int64_t w = (days + 4) % 7;
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

double now_serial() {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  const auto nanos = duration_cast<nanoseconds>(since_epoch).count();
  if (nanos < 0) return unix_epoch_serial;
  // Whole seconds and the nanosecond remainder are converted separately, so the double keeps
  // sub-second precision.
  const double seconds =
      static_cast<double>(nanos / 1'000'000'000) + static_cast<double>(nanos % 1'000'000'000) / 1e9;
  return seconds / 86'400.0 + unix_epoch_serial;
}

}  // namespace tabrin::model
