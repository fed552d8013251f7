/*
 * Reads a Locale from JSON in two shapes, an object keyed by field name or a four-element array in
 * field order, and merges it with workbook settings. Both shapes send each value through
 * read_field, which picks the field by index, and read_enum, which takes the variant name and
 * looks it up. Every failure becomes a message naming the JSON type or the unknown variant.
 * parse_locale wraps this for the settings file and falls back to the default Locale on any
 * failure.
 */
#include "model/locale.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tabrin::model {
namespace {

using Json = nlohmann::json;

// This order is the array form's field order and the index read_field switches on, so reordering
// it changes what an array reads as.
constexpr std::array<std::string_view, 4> field_names{"currency", "date_format", "time_format",
                                                      "measurement"};

// Describes a value for error messages; every type not listed falls to default and is shown as its
// dump, so 3 gives "number 3".
std::string json_type_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::string:
      return fmt::format("string \"{}\"", value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return fmt::format("number {}", value.dump());
  }
}

// An enumeration name: a string, or an object with exactly one member whose value is null.
common::Result<std::string> variant_name(const Json& value) {
  // {"EUR": null} gives "EUR" just as "EUR" does, while {"EUR": 1} is rejected as not a unit
  // variant.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    if (value.size() != 1) return common::make_error("expected a single variant name");
    const auto it = value.begin();
    if (!it.value().is_null())
      return common::make_error(fmt::format("invalid type: {}, expected unit variant", json_type_text(it.value())));
    return it.key();
  }
  return common::make_error(fmt::format("invalid type: {}, expected enum", json_type_text(value)));
}

template <typename Enum>
common::Result<Enum> read_enum(const Json& value, std::optional<Enum> (*lookup)(std::string_view),
                               std::string_view expected) {
  TABRIN_TRY(const std::string name, variant_name(value));
  if (auto found = lookup(name)) return *found;
  return common::make_error(fmt::format("unknown variant `{}`, expected {}", name, expected));
}

// Index 0 to 2 select currency, date and time format; any other index reads the measurement.
common::Result<void> read_field(Locale& locale, std::size_t index, const Json& value) {
  switch (index) {
    case 0: {
      TABRIN_TRY(locale.currency, read_enum<Currency>(value, Currency::from_name,
                                                      "one of `USD`, `EUR`, `GBP`, `JPY`, `CHF`, `CAD`, `AUD`, `CNY`, `INR`"));
      return {};
    }
    case 1: {
      TABRIN_TRY(locale.date_format, read_enum<DateFormat>(value, date_format_from_name, "one of `ISO`, `US`, `EU`, `Long`"));
      return {};
    }
    case 2: {
      TABRIN_TRY(locale.time_format, read_enum<TimeFormat>(value, time_format_from_name, "`H24` or `H12`"));
      return {};
    }
    default: {
      TABRIN_TRY(locale.measurement, read_enum<Measurement>(value, measurement_from_name, "`Metric` or `Imperial`"));
      return {};
    }
  }
}

}  // namespace

common::Result<Locale> Locale::deserialize(const Json& value) {
  Locale locale;
  if (value.is_array()) {
    // Three elements, for example, give "invalid length 3, expected struct Locale with 4
    // elements".
    if (value.size() != field_names.size()) {
      return common::make_error(fmt::format("invalid length {}, expected struct Locale with 4 elements", value.size()));
    }
    for (std::size_t i = 0; i < field_names.size(); ++i) {
      TABRIN_CHECK(read_field(locale, i, value[i]));
    }
    return locale;
  }
  if (!value.is_object()) {
    return common::make_error(fmt::format("invalid type: {}, expected struct Locale", json_type_text(value)));
  }
  // A parsed JSON value holds each key once, so duplicates cannot reach this point.
  std::array<bool, 4> seen{};
  // Keys matching no field name are skipped; the first field that fails to read ends the whole
  // read.
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < field_names.size(); ++i) {
      if (key != field_names[i]) continue;
      TABRIN_CHECK(read_field(locale, i, member));
      seen[i] = true;
    }
  }
  // Missing fields are reported only once every present field has read, and the first absent one
  // in field order is named.
  for (std::size_t i = 0; i < field_names.size(); ++i) {
    if (!seen[i]) return common::make_error(fmt::format("missing field `{}`", field_names[i]));
  }
  return locale;
}

Locale parse_locale(std::string_view settings_text) {
  // Parsing without exceptions: a malformed text yields a discarded value.
  const Json root = Json::parse(settings_text, nullptr, /*allow_exceptions=*/false);
  // A failed parse, an array root or a scalar root all give the default here.
  if (!root.is_object()) return Locale{};
  const auto it = root.find("locale");
  if (it == root.end()) return Locale{};
  // One bad field discards the whole member: the result is the full default, not a partial mix.
  return Locale::deserialize(*it).value_or(Locale{});
}

EffectiveSettings effective_settings(const Locale& locale, const WorkbookSettings& workbook) {
  return EffectiveSettings{
      .currency = workbook.currency.value_or(locale.currency),
      .date_format = workbook.date_format.value_or(locale.date_format),
      .time_format = workbook.time_format.value_or(locale.time_format),
  };
}

}  // namespace tabrin::model
