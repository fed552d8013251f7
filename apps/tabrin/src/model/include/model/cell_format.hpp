// Display formats of cells and the small enumerations they carry (currency, date style, time
// style), plus the workbook's own settings and the effective settings that combine them with the
// user's locale. A CellFormat is stored in the document as its canonical text ("currency:EUR").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabrin::model {

// One byte, 0 to 8; an absent currency is stored as the byte 255.
class Currency {
 public:
  enum Id : std::uint8_t { USD = 0, EUR = 1, GBP = 2, JPY = 3, CHF = 4, CAD = 5, AUD = 6, CNY = 7, INR = 8 };
  static constexpr std::uint8_t count = 9;
  static constexpr std::uint8_t absent_byte = 255;

  constexpr Currency(Id id = USD) : id_(id) {}
  constexpr operator Id() const { return id_; }
  constexpr std::uint8_t byte() const { return id_; }

  // The three-letter code ("USD") and the display symbol ("$", "€", "CHF").
  static std::string_view code(Currency currency);
  static std::string_view symbol(Currency currency);
  // The code compared ASCII case-insensitively ("eur" gives EUR); absent for anything else.
  static std::optional<Currency> from_code(std::string_view text);
  // The code compared exactly, as serialised names are ("EUR", never "eur").
  static std::optional<Currency> from_name(std::string_view name);
  // Exact symbols: "$" USD, "€" and "EUR" EUR, "£" GBP, "¥" JPY, "CHF" CHF, "₹" INR.
  static std::optional<Currency> from_symbol(std::string_view text);
  static std::optional<Currency> from_byte(std::uint8_t byte);

 private:
  Id id_;
};

enum class DateFormat : std::uint8_t { Iso = 0, Us = 1, Eu = 2, Long = 3 };
enum class TimeFormat : std::uint8_t { H24 = 0, H12 = 1 };
enum class Measurement : std::uint8_t { Metric = 0, Imperial = 1 };

inline constexpr std::uint8_t date_format_absent_byte = 255;
inline constexpr std::uint8_t time_format_absent_byte = 2;

// Style names as formats and the settings file write them: "ISO" "US" "EU" "Long", "H24" "H12",
// "Metric" "Imperial".
std::string_view date_format_name(DateFormat style);
std::string_view time_format_name(TimeFormat style);
std::string_view measurement_name(Measurement measurement);
// Exact (case-sensitive) name lookups; absent for anything else.
std::optional<DateFormat> date_format_from_name(std::string_view name);
std::optional<TimeFormat> time_format_from_name(std::string_view name);
std::optional<Measurement> measurement_from_name(std::string_view name);
std::optional<DateFormat> date_format_from_byte(std::uint8_t byte);
std::optional<TimeFormat> time_format_from_byte(std::uint8_t byte);

enum class FormatKind : std::uint8_t {
  General = 0,
  Number = 1,
  Currency = 2,
  Percent = 3,
  Date = 4,
  Time = 5,
  Boolean = 6,
  Text = 7,
};

// A kind and a detail byte: the Currency for currency, the DateFormat for date, the TimeFormat
// for time, 0 otherwise.
struct CellFormat {
  FormatKind kind = FormatKind::General;
  std::uint8_t detail = 0;

  friend constexpr bool operator==(const CellFormat&, const CellFormat&) = default;

  static constexpr CellFormat general() { return {FormatKind::General, 0}; }
  static constexpr CellFormat number() { return {FormatKind::Number, 0}; }
  static constexpr CellFormat currency(Currency c) { return {FormatKind::Currency, c.byte()}; }
  static constexpr CellFormat percent() { return {FormatKind::Percent, 0}; }
  static constexpr CellFormat date(DateFormat s) { return {FormatKind::Date, static_cast<std::uint8_t>(s)}; }
  static constexpr CellFormat time(TimeFormat s) { return {FormatKind::Time, static_cast<std::uint8_t>(s)}; }
  static constexpr CellFormat boolean() { return {FormatKind::Boolean, 0}; }
  static constexpr CellFormat text() { return {FormatKind::Text, 0}; }

  // The detail read as its enumeration; an out-of-range detail byte counts as the first value.
  Currency currency_detail() const;
  DateFormat date_detail() const;
  TimeFormat time_detail() const;

  // Reads a format text; never fails (unknown words give general, unknown details the defaults).
  static CellFormat parse_with_currency(std::string_view text, Currency default_currency);
  static CellFormat parse(std::string_view text);
  // The canonical text ("general", "currency:EUR", "date:Long") and the menu label.
  static std::string to_text(CellFormat format);
  static std::string label(CellFormat format);
  // Whether the text is exactly the canonical text of what it parses to (USD default).
  static bool is_valid_text(std::string_view text);
};

// The workbook's own settings from the document; each may be unset.
struct WorkbookSettings {
  std::optional<TimeFormat> time_format;
  std::optional<DateFormat> date_format;
  std::optional<Currency> currency;
  friend bool operator==(const WorkbookSettings&, const WorkbookSettings&) = default;
};

struct EffectiveSettings {
  Currency currency = Currency::USD;
  DateFormat date_format = DateFormat::Iso;
  TimeFormat time_format = TimeFormat::H24;
  friend bool operator==(const EffectiveSettings&, const EffectiveSettings&) = default;
};

}  // namespace tabrin::model
