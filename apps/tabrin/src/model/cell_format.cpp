/*
 * Converts cell formats and their small enumerations to and from the text the document stores and
 * the labels menus show. Each enumeration has a table of names in which a name's position equals
 * its enum value. Name lookups return that index cast back to the enum, and value lookups index
 * the table. Parsing never fails: an unknown word gives general, and an unknown or missing detail
 * gives the default. is_valid_text accepts a text only when printing its parse reproduces it
 * exactly.
 */
#include "model/cell_format.hpp"

#include <array>

#include <fmt/format.h>

#include "model/text.hpp"

namespace tabrin::model {
namespace {

// One row per currency; its position in currency_rows is the matching Id value.
struct CurrencyRow {
  std::string_view code;
  std::string_view symbol;
};

// The order must follow Currency::Id, USD 0 through INR 8, because code, symbol and from_code
// index or scan the table by that number. Symbols repeat ("$" for USD, CAD and AUD), so a symbol
// alone cannot identify a row, and from_symbol keeps its own table for that.
constexpr std::array<CurrencyRow, Currency::count> currency_rows{{
    {"USD", "$"},
    {"EUR", "€"},
    {"GBP", "£"},
    {"JPY", "¥"},
    {"CHF", "CHF"},
    {"CAD", "$"},
    {"AUD", "$"},
    {"CNY", "¥"},
    {"INR", "₹"},
}};

// Positions match the DateFormat, TimeFormat and Measurement values; find_name and the *_name
// functions depend on that.
constexpr std::array<std::string_view, 4> date_names{"ISO", "US", "EU", "Long"};
constexpr std::array<std::string_view, 2> time_names{"H24", "H12"};
constexpr std::array<std::string_view, 2> measurement_names{"Metric", "Imperial"};

// Linear scan that returns the matching position as the enum; the comparison is exact, so "iso"
// does not find "ISO".
template <typename Enum, std::size_t N>
std::optional<Enum> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

// The modulo keeps the index inside the table for any byte; a Currency built from an Id is already
// below count.
std::string_view Currency::code(Currency currency) {
  return currency_rows[currency.byte() % count].code;
}

std::string_view Currency::symbol(Currency currency) {
  return currency_rows[currency.byte() % count].symbol;
}

// Upper-cases before the exact comparison, so "eur" and "Eur" both find row 1, EUR.
std::optional<Currency> Currency::from_code(std::string_view text) {
  const std::string upper = ascii_upper(text);
  for (std::uint8_t i = 0; i < count; ++i) {
    if (currency_rows[i].code == upper) return Currency(static_cast<Id>(i));
  }
  return std::nullopt;
}

std::optional<Currency> Currency::from_name(std::string_view name) {
  for (std::uint8_t i = 0; i < count; ++i) {
    if (currency_rows[i].code == name) return Currency(static_cast<Id>(i));
  }
  return std::nullopt;
}

std::optional<Currency> Currency::from_symbol(std::string_view text) {
  // Shared symbols resolve to the first currency that uses them; CAD, AUD and CNY have none.
  static constexpr std::array<std::pair<std::string_view, Id>, 7> symbols{{
      {"$", USD},
      {"€", EUR},
      {"EUR", EUR},
      {"£", GBP},
      {"¥", JPY},
      {"CHF", CHF},
      {"₹", INR},
  }};
  for (const auto& [symbol, id] : symbols) {
    if (symbol == text) return Currency(id);
  }
  return std::nullopt;
}

// Accepts bytes 0 to 8; the absent byte 255 and every other value from 9 up give no currency.
std::optional<Currency> Currency::from_byte(std::uint8_t byte) {
  if (byte >= count) return std::nullopt;
  return Currency(static_cast<Id>(byte));
}

// The modulo keeps an out-of-range enum value inside the four names instead of reading past them.
std::string_view date_format_name(DateFormat style) {
  return date_names[static_cast<std::uint8_t>(style) % 4];
}
std::string_view time_format_name(TimeFormat style) {
  return time_names[static_cast<std::uint8_t>(style) % 2];
}
std::string_view measurement_name(Measurement m) {
  return measurement_names[static_cast<std::uint8_t>(m) % 2];
}

std::optional<DateFormat> date_format_from_name(std::string_view name) {
  return find_name<DateFormat>(date_names, name);
}
std::optional<TimeFormat> time_format_from_name(std::string_view name) {
  return find_name<TimeFormat>(time_names, name);
}
std::optional<Measurement> measurement_from_name(std::string_view name) {
  return find_name<Measurement>(measurement_names, name);
}

// The stored absent byte 255 and any other value from 4 up give no style; for time, the absent
// byte 2 is already out of range.
std::optional<DateFormat> date_format_from_byte(std::uint8_t byte) {
  if (byte >= date_names.size()) return std::nullopt;
  return static_cast<DateFormat>(byte);
}

std::optional<TimeFormat> time_format_from_byte(std::uint8_t byte) {
  if (byte >= time_names.size()) return std::nullopt;
  return static_cast<TimeFormat>(byte);
}

// A detail byte that is not a valid currency falls back to USD; date and time fall back to Iso and
// H24 in the same way.
Currency CellFormat::currency_detail() const {
  return Currency::from_byte(detail).value_or(Currency::USD);
}
DateFormat CellFormat::date_detail() const {
  return date_format_from_byte(detail).value_or(DateFormat::Iso);
}
TimeFormat CellFormat::time_detail() const {
  return time_format_from_byte(detail).value_or(TimeFormat::H24);
}

CellFormat CellFormat::parse_with_currency(std::string_view input, Currency default_currency) {
  // Only the first colon splits the text, so "date:EU:x" has the word "date" and the detail
  // "EU:x", which matches no style and gives Iso. With no colon, substr with npos takes the whole
  // input as the word and the detail stays absent.
  const std::size_t colon = input.find(':');
  const std::string_view word = input.substr(0, colon);
  const std::optional<std::string_view> detail =
      colon == std::string_view::npos ? std::nullopt : std::optional(input.substr(colon + 1));
  if (word == "number") return number();
  if (word == "currency") {
    // The detail goes through the case-insensitive from_code, so "currency:gbp" gives GBP. A
    // missing or unknown code gives default_currency rather than general.
    const auto code = detail ? Currency::from_code(*detail) : std::nullopt;
    return currency(code.value_or(default_currency));
  }
  if (word == "percent") return percent();
  if (word == "date") {
    // Date and time names are matched exactly, so "date:long" gives Iso, not Long.
    return date((detail ? date_format_from_name(*detail) : std::nullopt).value_or(DateFormat::Iso));
  }
  if (word == "time") {
    return time((detail ? time_format_from_name(*detail) : std::nullopt).value_or(TimeFormat::H24));
  }
  if (word == "boolean") return boolean();
  if (word == "text") return text();
  // Any other word, including an empty one, gives general and ignores the detail.
  return general();
}

CellFormat CellFormat::parse(std::string_view text) {
  return parse_with_currency(text, Currency::USD);
}

// Currency, date and time always carry a detail in the output, so a bare "currency" parses to USD
// but prints as "currency:USD".
std::string CellFormat::to_text(CellFormat format) {
  switch (format.kind) {
    case FormatKind::General:
      return "general";
    case FormatKind::Number:
      return "number";
    case FormatKind::Currency:
      return fmt::format("currency:{}", Currency::code(format.currency_detail()));
    case FormatKind::Percent:
      return "percent";
    case FormatKind::Date:
      return fmt::format("date:{}", date_format_name(format.date_detail()));
    case FormatKind::Time:
      return fmt::format("time:{}", time_format_name(format.time_detail()));
    case FormatKind::Boolean:
      return "boolean";
    case FormatKind::Text:
      return "text";
  }
  // Reached only when the kind byte holds a value outside the enumerators.
  return "general";
}

// Unlike to_text, only currency shows its detail here; the date and time labels omit the style.
std::string CellFormat::label(CellFormat format) {
  switch (format.kind) {
    case FormatKind::General:
      return "General";
    case FormatKind::Number:
      return "Number";
    case FormatKind::Currency:
      return fmt::format("Currency ({})", Currency::code(format.currency_detail()));
    case FormatKind::Percent:
      return "Percent";
    case FormatKind::Date:
      return "Date";
    case FormatKind::Time:
      return "Time";
    case FormatKind::Boolean:
      return "Boolean";
    case FormatKind::Text:
      return "Text";
  }
  return "General";
}

// A round-trip check. "currency:EUR" passes. "currency:eur", "currency" and "number:2" all parse,
// but they print as "currency:EUR", "currency:USD" and "number", so they fail.
bool CellFormat::is_valid_text(std::string_view text) {
  return to_text(parse(text)) == text;
}

}  // namespace tabrin::model
