// The user's locale, read from the shared settings file on every frame until the workbook opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/locale.hpp"

namespace tabrin::persistence {

struct LocaleReading {
  model::Locale locale;
  // Why the settings file could not be read (it is there but is no small regular file, or reading
  // it failed), for the status line; none when it was read, or when there is no settings file.
  std::optional<std::string> problem;
};

// The "locale" member of the settings file; the default locale when there is no file, it cannot be
// read, or it holds no valid locale. Never fails, never waits on the file, never writes.
LocaleReading load_locale();

// The locale that a settings text holds, or the default.
inline model::Locale parse_locale(std::string_view settings_text) { return model::parse_locale(settings_text); }

}  // namespace tabrin::persistence
