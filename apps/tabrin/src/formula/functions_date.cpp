// Date and time functions: DATE, TIME, TODAY, NOW, YEAR, MONTH, DAY, HOUR, MINUTE, SECOND,
// WEEKDAY. Dates are day serials (day 0 is 1899-12-30) and times fractions of a day.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "formula/evaluator.hpp"
#include "formula/functions.hpp"
#include "formula/text_format.hpp"
#include "model/date_serial.hpp"
#include "model/numeric.hpp"

namespace tabrin::formula {

namespace {

// Beyond this many years (or months) the calendar's own clamps have long taken over, and the sums
// below cannot overflow.
constexpr std::int64_t kCalendarBound = std::int64_t{1} << 40;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// DATE(year, month, day): months and days beyond their ranges roll over into the next ones.
Value builtin_date(Evaluator& ev, Args args) {
  const auto y = ev.eval(*args[0]).to_number();
  const auto m = ev.eval(*args[1]).to_number();
  const auto d = ev.eval(*args[2]).to_number();
  if (!y || !m || !d) return Value::error(ErrorKind::Value);
  const std::int64_t year = std::clamp(model::saturating_cast<std::int64_t>(*y), -kCalendarBound, kCalendarBound);
  const std::int64_t month0 =
      std::clamp(model::saturating_cast<std::int64_t>(*m), -kCalendarBound, kCalendarBound) - 1;
  const std::int64_t day = std::clamp(model::saturating_cast<std::int64_t>(*d), -kCalendarBound, kCalendarBound);
  const std::int64_t day0 = std::clamp(day - 1, std::int64_t{std::numeric_limits<std::int32_t>::min()},
                                       std::int64_t{std::numeric_limits<std::int32_t>::max()});
  const std::int64_t folded_year = year + floor_div(month0, 12);
  const auto folded_month = static_cast<std::uint32_t>(month0 - floor_div(month0, 12) * 12 + 1);
  return Value::number(model::date_serial(folded_year, folded_month, 1) + static_cast<double>(day0));
}

// TIME(hour[, minute[, second]]): missing parts and parts without a number count as 0; parts are
// not truncated. The result is the fraction of a day, wrapped into [0, 1).
Value builtin_time(Evaluator& ev, Args args) {
  double parts[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 3 && i < args.size(); ++i) parts[i] = ev.eval(*args[i]).to_number().value_or(0);
  // Wrapped on seconds rather than on the day fraction, so that TIME(25, 0, 0) is exactly 1/24.
  double seconds = std::fmod(parts[0] * 3600 + parts[1] * 60 + parts[2], 86400.0);
  if (seconds < 0) seconds += 86400;
  if (seconds >= 86400) seconds = 0;  // a tiny negative remainder rounds up to a whole day
  const double fraction = seconds / 86400 + 0.0;  // + 0.0 turns a negative zero into zero
  return Value::number(fraction);
}

Value builtin_today(Evaluator&, Args) { return Value::number(std::floor(model::now_serial())); }
Value builtin_now(Evaluator&, Args) { return Value::number(model::now_serial()); }

enum class Part : std::uint8_t { Year, Month, Day, Hour, Minute, Second };

template <Part P>
Value date_part(Evaluator& ev, Args args) {
  const auto serial = number_arg(ev, *args[0]);
  if (!serial) return Value::error(serial.error());
  if constexpr (P == Part::Year || P == Part::Month || P == Part::Day) {
    const model::CivilDate date = model::serial_to_date(*serial);
    if constexpr (P == Part::Year) return Value::number(static_cast<double>(date.year));
    if constexpr (P == Part::Month) return Value::number(date.month);
    if constexpr (P == Part::Day) return Value::number(date.day);
  } else {
    const TimeOfDay time = time_of_day(*serial);
    if constexpr (P == Part::Hour) return Value::number(static_cast<double>(time.hours));
    if constexpr (P == Part::Minute) return Value::number(static_cast<double>(time.minutes));
    if constexpr (P == Part::Second) return Value::number(static_cast<double>(time.seconds));
  }
}

// WEEKDAY(serial[, type]): type 1 (and any other) Sunday 1 ... Saturday 7; type 2 Monday 1 ...
// Sunday 7; type 3 Monday 0 ... Sunday 6. Without arguments the serial is 0.
Value builtin_weekday(Evaluator& ev, Args args) {
  double serial = 0;
  if (!args.empty()) {
    const auto n = number_arg(ev, *args[0]);
    if (!n) return Value::error(n.error());
    serial = *n;
  }
  const int w = model::weekday(serial);
  std::int64_t type = 1;
  if (args.size() >= 2) {
    if (const auto t = ev.eval(*args[1]).to_number()) type = model::saturating_cast<std::int64_t>(*t);
  }
  if (type == 2) return Value::number((w + 5) % 7 + 1);
  if (type == 3) return Value::number((w + 5) % 7);
  return Value::number(w);
}

constexpr FunctionSpec kFunctions[] = {
    {"DATE", Family::DateTime, 3, ErrorKind::Error, kNoMaximum, &builtin_date},
    {"TIME", Family::DateTime, 1, ErrorKind::Error, kNoMaximum, &builtin_time},
    {"TODAY", Family::DateTime, 0, ErrorKind::Error, kNoMaximum, &builtin_today},
    {"NOW", Family::DateTime, 0, ErrorKind::Error, kNoMaximum, &builtin_now},
    {"YEAR", Family::DateTime, 1, ErrorKind::Error, kNoMaximum, &date_part<Part::Year>},
    {"MONTH", Family::DateTime, 1, ErrorKind::Error, kNoMaximum, &date_part<Part::Month>},
    {"DAY", Family::DateTime, 1, ErrorKind::Error, kNoMaximum, &date_part<Part::Day>},
    {"HOUR", Family::DateTime, 1, ErrorKind::Error, kNoMaximum, &date_part<Part::Hour>},
    {"MINUTE", Family::DateTime, 1, ErrorKind::Error, kNoMaximum, &date_part<Part::Minute>},
    {"SECOND", Family::DateTime, 1, ErrorKind::Error, kNoMaximum, &date_part<Part::Second>},
    {"WEEKDAY", Family::DateTime, 0, ErrorKind::Error, kNoMaximum, &builtin_weekday},
};

}  // namespace

std::span<const FunctionSpec> datetime_functions() { return kFunctions; }

}  // namespace tabrin::formula
