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

// A number as typed: trimmed, "(x)" for negatives, "," anywhere taken for grouping, then the
// decimal syntax of parse_decimal. Absent when it does not read.
std::optional<double> parse_number_text(std::string_view text);

// The canonical text of a stored number: whole numbers below 10^15 without decimals, otherwise at
// most ten decimals with trailing zeros removed; "inf", "-inf", "NaN".
std::string number_input_text(double x);

// The currency a typed symbol stands for: the default currency when the symbol is its own, else
// Currency::from_symbol, else the default currency.
Currency currency_affix(std::string_view symbol, Currency default_currency);

// Whether a year, month and day lie within 1 to 9999, 1 to 12 and 1 to 31.
bool valid_date_parts(std::int64_t year, std::int64_t month, std::int64_t day);

// The pieces of `text` split at every `separator`, empty pieces included ("a,,b" gives 3).
std::vector<std::string_view> collect_split_parts(std::string_view text, char separator);

}  // namespace tabrin::model
