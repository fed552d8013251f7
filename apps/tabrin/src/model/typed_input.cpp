#include "model/typed_input.hpp"

#include <array>
#include <cmath>

#include "model/date_serial.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::model {
namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<std::int64_t> read_int(std::string_view piece) {
  const auto value = parse_integer(trim_unicode_space(piece));
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// `text` without its grouping characters and with "." as its decimal mark, when the grouping is
// sound: an optional sign, then the integer digits either plain or grouped in threes after a
// first group of one to three digits (1,234 and 12,345,678), then what follows them, which holds
// no further grouping character. The decimal mark is the one character allowed straight after
// the integer digits besides the exponent's "e"; a text holding a grouping character anywhere
// else (1,5 and 1,2,3 with ","; 1.5 with ".") is not a grouped number and gives nothing.
std::optional<std::string> ungrouped(std::string_view text, char grouping, char decimal) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.push_back(text[i++]);
  const std::size_t start = i;
  while (i < text.size() && (is_ascii_digit(text[i]) || text[i] == grouping)) ++i;
  const std::string_view integer = text.substr(start, i - start);
  const std::vector<std::string_view> groups = collect_split_parts(integer, grouping);
  if (groups.size() > 1) {
    if (groups.front().empty() || groups.front().size() > 3) return std::nullopt;
    for (std::size_t g = 1; g < groups.size(); ++g)
      if (groups[g].size() != 3) return std::nullopt;
  }
  for (const std::string_view group : groups) out.append(group);
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == grouping) return std::nullopt;
    out.push_back(c == decimal ? '.' : c);
  }
  return out;
}

// A number as typed, with the given grouping character and decimal mark: trimmed, "(x)" for
// negatives, sound grouping (see ungrouped), then the decimal syntax of parse_decimal.
std::optional<double> read_grouped(std::string_view text, char grouping, char decimal) {
  std::string_view t = trim_unicode_space(text);
  if (t.empty()) return std::nullopt;
  bool negate = false;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    t = t.substr(1, t.size() - 2);
    negate = true;
  }
  const auto plain = ungrouped(trim_unicode_space(t), grouping, decimal);
  if (!plain) return std::nullopt;
  const auto x = parse_decimal(*plain);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return negate ? -*x : *x;
}

InterpretedInput number_result(double x, CellFormat format) {
  return {number_input_text(x), format};
}

// The amount beside a currency code or symbol: after it when t begins with it, else before it
// when t ends with it. A "-" in front of a leading symbol makes the amount negative, the way
// negative amounts are shown (-$5.00).
struct Amount {
  std::string_view text;
  bool negate = false;
};

std::optional<Amount> affix_amount(std::string_view t, std::string_view affix, bool signed_prefix) {
  if (t.starts_with(affix)) return Amount{t.substr(affix.size())};
  if (t.ends_with(affix)) return Amount{t.substr(0, t.size() - affix.size())};
  if (signed_prefix && t.starts_with('-') && t.substr(1).starts_with(affix))
    return Amount{t.substr(1 + affix.size()), true};
  return std::nullopt;
}

// An amount of `currency`. The euro is shown with "." grouping and a decimal ","
// (1.234,50 €), so a euro amount with a comma is read that way; every other amount, and a
// euro amount without a comma, reads as a typed number.
std::optional<double> read_amount(const Amount& amount, Currency currency) {
  const std::string_view text = trim_unicode_space(amount.text);
  const bool euro_form = currency == Currency::EUR && text.find(',') != std::string_view::npos;
  const auto x = euro_form ? parse_euro_amount(text) : parse_number_text(text);
  if (!x) return std::nullopt;
  if (amount.negate) {
    // "-$-5" is no amount; the sign in front of the symbol is the only one.
    if (text.starts_with('-') || text.starts_with('+') || text.starts_with('(')) return std::nullopt;
    return -*x;
  }
  return x;
}

// Currency codes, then symbols. The first code or symbol found decides: when its amount does not
// read, no other code or symbol is tried.
std::optional<InterpretedInput> currency_input(std::string_view t, Currency default_currency) {
  static constexpr std::array<std::string_view, 9> codes{"CHF", "EUR", "USD", "GBP", "JPY",
                                                         "CAD", "AUD", "CNY", "INR"};
  for (const std::string_view code : codes) {
    const auto amount = affix_amount(t, code, false);
    if (!amount) continue;
    const Currency currency = *Currency::from_code(code);
    const auto x = read_amount(*amount, currency);
    if (!x) return std::nullopt;
    return number_result(*x, CellFormat::currency(currency));
  }
  static constexpr std::array<std::string_view, 5> symbols{"$", "€", "£", "¥", "₹"};
  for (const std::string_view symbol : symbols) {
    const auto amount = affix_amount(t, symbol, true);
    if (!amount) continue;
    const Currency currency = currency_affix(symbol, default_currency);
    const auto x = read_amount(*amount, currency);
    if (!x) return std::nullopt;
    return number_result(*x, CellFormat::currency(currency));
  }
  return std::nullopt;
}

// year-month-day, split at the first two "-".
std::optional<double> dash_date(std::string_view t) {
  const std::size_t first = t.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view rest = t.substr(first + 1);
  const std::size_t second = rest.find('-');
  if (second == std::string_view::npos) return std::nullopt;
  const auto y = read_int(t.substr(0, first));
  const auto m = read_int(rest.substr(0, second));
  const auto d = read_int(rest.substr(second + 1));
  if (!y || !m || !d || !valid_date_parts(*y, *m, *d)) return std::nullopt;
  return date_serial(*y, static_cast<std::uint32_t>(*m), static_cast<std::uint32_t>(*d));
}

// month/day/year, or day/month/year when that is the only valid reading.
std::optional<double> slash_date(std::string_view t) {
  const auto parts = collect_split_parts(t, '/');
  if (parts.size() != 3) return std::nullopt;
  const auto p0 = read_int(parts[0]);
  const auto p1 = read_int(parts[1]);
  const auto p2 = read_int(parts[2]);
  if (!p0 || !p1 || !p2) return std::nullopt;
  if (valid_date_parts(*p2, *p0, *p1)) {
    return date_serial(*p2, static_cast<std::uint32_t>(*p0), static_cast<std::uint32_t>(*p1));
  }
  if (valid_date_parts(*p2, *p1, *p0)) {
    return date_serial(*p2, static_cast<std::uint32_t>(*p1), static_cast<std::uint32_t>(*p0));
  }
  return std::nullopt;
}

// h:mm or h:mm:ss, optionally followed by AM or PM (all upper or all lower case).
std::optional<double> time_of_day(std::string_view t) {
  enum class Suffix { None, Pm, Am } suffix = Suffix::None;
  static constexpr std::array<std::pair<std::string_view, Suffix>, 4> suffixes{{
      {"PM", Suffix::Pm},
      {"pm", Suffix::Pm},
      {"AM", Suffix::Am},
      {"am", Suffix::Am},
  }};
  std::string_view rest = t;
  for (const auto& [text, kind] : suffixes) {
    if (t.ends_with(text)) {
      suffix = kind;
      rest = trim_unicode_space(t.substr(0, t.size() - text.size()));
      break;
    }
  }
  const auto parts = collect_split_parts(rest, ':');
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  const auto hour = read_int(parts[0]);
  const auto minute = read_int(parts[1]);
  const auto second = parts.size() == 3 ? read_int(parts[2]) : std::optional<std::int64_t>(0);
  if (!hour || !minute || !second) return std::nullopt;
  if (*minute < 0 || *minute > 59 || *second < 0 || *second > 59) return std::nullopt;
  std::int64_t h = *hour;
  if (suffix == Suffix::None) {
    if (h < 0 || h > 23) return std::nullopt;
  } else {
    if (h < 1 || h > 12) return std::nullopt;
    if (suffix == Suffix::Pm && h != 12) h += 12;
    if (suffix == Suffix::Am && h == 12) h = 0;
  }
  return static_cast<double>(h * 3'600 + *minute * 60 + *second) / 86'400.0;
}

bool has_digit_comma_digit(std::string_view t) {
  // Digits and "," are single bytes, so byte neighbours are character neighbours here.
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    if (t[i] == ',' && is_ascii_digit(t[i - 1]) && is_ascii_digit(t[i + 1])) return true;
  }
  return false;
}

}  // namespace

InterpretedInput interpret_input(std::string_view text, Currency default_currency) {
  const std::string_view t = trim_unicode_space(text);
  if (t.empty() || t.front() == '=') return {std::string(text), CellFormat::general()};
  if (t.front() == '\'' && t.size() > 1) return {std::string(t.substr(1)), CellFormat::text()};
  const std::string upper = ascii_upper(t);
  if (upper == "TRUE" || upper == "FALSE") return {upper, CellFormat::boolean()};
  if (t.ends_with('%')) {
    if (const auto x = parse_number_text(trim_unicode_space(t.substr(0, t.size() - 1)))) {
      return number_result(*x / 100.0, CellFormat::percent());
    }
  }
  if (const auto amount = currency_input(t, default_currency)) return *amount;
  if (const auto serial = dash_date(t)) return number_result(*serial, CellFormat::date(DateFormat::Iso));
  if (const auto serial = slash_date(t)) return number_result(*serial, CellFormat::date(DateFormat::Iso));
  if (const auto value = time_of_day(t)) return number_result(*value, CellFormat::time(TimeFormat::H24));
  if (has_digit_comma_digit(t)) {
    if (const auto x = parse_number_text(t)) return number_result(*x, CellFormat::number());
  }
  if (const auto x = parse_number_text(t)) return number_result(*x, CellFormat::general());
  return {std::string(text), CellFormat::text()};
}

std::optional<double> parse_number_text(std::string_view text) {
  return read_grouped(text, ',', '.');
}

std::optional<double> parse_euro_amount(std::string_view text) {
  return read_grouped(text, '.', ',');
}

std::string number_input_text(double x) {
  if (is_small_integral(x)) return integer_text(x);  // also "0" for negative zero
  return shortest_text(x);
}

Currency currency_affix(std::string_view symbol, Currency default_currency) {
  if (symbol == Currency::symbol(default_currency)) return default_currency;
  return Currency::from_symbol(symbol).value_or(default_currency);
}

bool valid_date_parts(std::int64_t year, std::int64_t month, std::int64_t day) {
  return year >= 1 && year <= 9'999 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::vector<std::string_view> collect_split_parts(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace tabrin::model
