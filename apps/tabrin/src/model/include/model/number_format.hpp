// Number, currency, date and time texts as cells display them. Rounding and digits are exact:
// every digit string comes from std::to_chars.
#pragma once

#include <string>

#include "model/cell_format.hpp"

namespace tabrin::model {

// "0" for zeros, "#NUM!" for NaN, "∞" and "-∞" for infinities, a magnitude of 10^15 or more in
// its shortest exact digits in scientific notation (1.2345678901234567E+19), whole numbers below
// it without decimals, anything else with at most ten decimals and trailing zeros removed.
std::string format_general_number(double x);

// The parts of a non-negative number rounded half up to `decimals` places (at most 17): the
// integer digits with a grouping character before every third digit from the right, and the
// fraction digits (empty when decimals is 0). Non-finite input gives its own text ("NaN", "inf")
// as the integer part.
struct GroupedNumber {
  std::string integer;
  std::string fraction;
};
GroupedNumber format_grouped(double x, unsigned decimals, char grouping);

// "-" for negatives (not for -0 or NaN), "," grouping, "." decimal point: 1234.5 gives 1,234.50.
std::string format_fixed(double x, unsigned decimals);

// Two decimals (none for JPY); EUR groups with "." and marks decimals with ","; EUR and CHF put
// the symbol after the amount and a space, the others before it: $1,234.50, -5,00 €, ¥1,235.
std::string format_currency(double x, Currency currency);

// x × 100 with exactly two decimals, no grouping, then "%": 0.5 gives 50.00%.
std::string format_percent(double x);

// 2024-03-05 (ISO), 03/05/2024 (US), 05/03/2024 (EU), 05 Mar 2024 (Long).
std::string format_date(double serial, DateFormat style);

// The time of day of a serial to the minute: 09:05 (H24), 9:05 AM (H12).
std::string format_time(double serial, TimeFormat style);

}  // namespace tabrin::model
