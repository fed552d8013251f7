// What a user types into a cell becomes a stored raw text and a display format: formulas stay as
// typed, recognised numbers (percentages, currency amounts, dates, times) are stored in one
// canonical number text with the format that shows them the way they were typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/cell_format.hpp"

namespace tabrin::model {

struct InterpretedInput {
  std::string raw;
  CellFormat format;
  friend bool operator==(const InterpretedInput&, const InterpretedInput&) = default;
};

// Never fails: text that matches no rule is stored unchanged as text.
InterpretedInput interpret_input(std::string_view text, Currency default_currency);

// A number as typed: trimmed, "(x)" for negatives, "," only as a grouping separator between
// groups of three digits (1,234 and 12,345,678.5; 1,5 and 1,2,3 do not read), then the decimal
// syntax of parse_decimal. Absent when it does not read, and for a magnitude beyond the double
// range (a typed 1e999 stays the text it was).
std::optional<double> parse_number_text(std::string_view text);

// A euro amount as the euro is shown (1.234,50): as parse_number_text with "." as the grouping
// separator and "," as the decimal mark.
std::optional<double> parse_euro_amount(std::string_view text);

// The canonical text of a number, wherever one is stored or written (typed input, imports, file
// writers): whole numbers below 10^15 as their plain digits, every other number as the shortest
// text that reads back to the same double (0.30000000000000004, 1.2e-11, 1e+308), so no digit is
// ever lost. Zero of either sign is "0": a stored or exported number has no negative zero.
// Non-finite values give "inf", "-inf" and "NaN" (which read back as texts, not numbers).
std::string number_input_text(double x);

// The currency a typed symbol stands for: the default currency when the symbol is its own, else
// Currency::from_symbol, else the default currency.
Currency currency_affix(std::string_view symbol, Currency default_currency);

// Whether a year, month and day lie within 1 to 9999, 1 to 12 and 1 to 31.
bool valid_date_parts(std::int64_t year, std::int64_t month, std::int64_t day);

// The pieces of `text` split at every `separator`, empty pieces included ("a,,b" gives 3).
std::vector<std::string_view> collect_split_parts(std::string_view text, char separator);

}  // namespace tabrin::model
