// The user's locale, read from the shared settings file on every frame until the workbook opens.
#pragma once

#include <string_view>

#include "model/locale.hpp"

namespace tabrin::persistence {

// The "locale" member of the settings file; the default locale when there is no file, it cannot be
// read, or it holds no valid locale. Never fails, never writes.
model::Locale load_locale();

// The locale that a settings text holds, or the default.
inline model::Locale parse_locale(std::string_view settings_text) { return model::parse_locale(settings_text); }

}  // namespace tabrin::persistence
