// The user's locale as kept in the shared settings file under "locale", and the effective
// settings that combine it with the workbook's own.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/error.hpp"
#include "model/cell_format.hpp"

namespace tabrin::model {

struct Locale {
  Currency currency = Currency::USD;
  DateFormat date_format = DateFormat::Iso;
  TimeFormat time_format = TimeFormat::H24;
  Measurement measurement = Measurement::Metric;

  friend bool operator==(const Locale&, const Locale&) = default;

  // Reads a locale from a JSON value: an object with the members currency, date_format,
  // time_format and measurement (all required, others ignored), or an array of those four values
  // in that order. Each is an enumeration name, as a string or a one-member object holding null.
  // The error is a reader's message such as "missing field `currency`".
  [[nodiscard]] static common::Result<Locale> deserialize(const nlohmann::json& value);
};

// The locale that a settings file's text holds under its top-level member "locale". Text that is
// no JSON, a missing member, or a member that does not read as a locale gives the default.
Locale parse_locale(std::string_view settings_text);

// Per field, the workbook's setting when present, else the locale's. Measurement takes no part.
EffectiveSettings effective_settings(const Locale& locale, const WorkbookSettings& workbook);

}  // namespace tabrin::model
