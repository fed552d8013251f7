#include "model/number_format.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "model/date_serial.hpp"
#include "model/numeric.hpp"

namespace tabrin::model {
namespace {

constexpr unsigned max_decimals = 17;
constexpr double kScientificFrom = 1e15;

constexpr std::array<std::string_view, 12> month_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string group_digits(std::string_view digits, char grouping) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(grouping);
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

std::string format_general_number(double x) {
  if (x == 0) return "0";
  if (std::isnan(x)) return "#NUM!";
  if (std::isinf(x)) return x > 0 ? "∞" : "-∞";
  // From 10^15 on a double no longer holds every integer digit: writing out the binary value
  // would show digits nobody typed (12345678901234567890 as 12345678901234569216), so such a
  // number shows the shortest digits that read back as it, in scientific notation.
  if (std::fabs(x) >= kScientificFrom) return shortest_text(x, Notation::Scientific);
  if (is_small_integral(x)) return integer_text(x);
  return trimmed_decimal_text(x);
}

GroupedNumber format_grouped(double x, unsigned decimals, char grouping) {
  if (!std::isfinite(x)) return {fixed_text(x, 0), {}};
  decimals = std::min(decimals, max_decimals);
  const double scale = std::pow(10.0, static_cast<double>(decimals));
  double rounded = std::floor(x * scale + 0.5) / scale;
  // Scaling a huge value can overflow although the value itself is finite; such a value has no
  // fraction to round, so it is written as it is.
  if (!std::isfinite(rounded)) rounded = x;
  const std::string text = fixed_text(rounded, static_cast<int>(decimals));
  const std::size_t point = text.find('.');
  GroupedNumber out;
  out.integer = group_digits(std::string_view(text).substr(0, point), grouping);
  if (point != std::string::npos) out.fraction = text.substr(point + 1);
  return out;
}

std::string format_fixed(double x, unsigned decimals) {
  const GroupedNumber parts = format_grouped(std::fabs(x), decimals, ',');
  std::string out = x < 0 ? "-" : "";
  out += parts.integer;
  if (!parts.fraction.empty()) {
    out += '.';
    out += parts.fraction;
  }
  return out;
}

std::string format_currency(double x, Currency currency) {
  const unsigned decimals = currency == Currency::JPY ? 0 : 2;
  const bool euro = currency == Currency::EUR;
  const GroupedNumber parts = format_grouped(std::fabs(x), decimals, euro ? '.' : ',');
  std::string amount = parts.integer;
  if (!parts.fraction.empty()) {
    amount += euro ? ',' : '.';
    amount += parts.fraction;
  }
  const std::string_view sign = x < 0 ? "-" : "";
  if (euro || currency == Currency::CHF)
    return fmt::format("{}{} {}", sign, amount, Currency::symbol(currency));
  return fmt::format("{}{}{}", sign, Currency::symbol(currency), amount);
}

std::string format_percent(double x) {
  // Negative zero carries no sign, as in the number format.
  const double scaled = x == 0 ? 0.0 : x * 100.0;
  return fixed_text(scaled, 2) + "%";
}

std::string format_date(double serial, DateFormat style) {
  const CivilDate d = serial_to_date(serial);
  switch (style) {
    case DateFormat::Iso:
      return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
    case DateFormat::Us:
      return fmt::format("{:02}/{:02}/{:04}", d.month, d.day, d.year);
    case DateFormat::Eu:
      return fmt::format("{:02}/{:02}/{:04}", d.day, d.month, d.year);
    case DateFormat::Long:
      return fmt::format("{:02} {} {:04}", d.day, month_names[(d.month - 1) % 12], d.year);
  }
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::string format_time(double serial, TimeFormat style) {
  const double fraction = std::fabs(serial - std::trunc(serial));
  // std::round rounds halves away from zero; NaN (from NaN or an infinity) counts as 0 seconds.
  const std::int64_t seconds = saturating_cast<std::int64_t>(std::round(fraction * 86'400.0));
  const std::int64_t hour = (seconds / 3'600) % 24;
  const std::int64_t minute = (seconds % 3'600) / 60;
  if (style == TimeFormat::H12) {
    const std::int64_t shown = hour % 12 == 0 ? 12 : hour % 12;
    return fmt::format("{}:{:02} {}", shown, minute, hour < 12 ? "AM" : "PM");
  }
  return fmt::format("{:02}:{:02}", hour, minute);
}

}  // namespace tabrin::model
