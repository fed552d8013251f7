/*
 * Parses the locale from the stored settings; a read failure gives a default locale with its
 * message.
 */
#include "persistence/locale.hpp"

#include "settings_store/settings_store.hpp"

namespace tabrin::persistence {

LocaleReading load_locale() {
  auto text = settings_store::read_settings();
  if (text) return {parse_locale(*text), std::nullopt};
  // Settings never saved are no failure: an empty reading, no message.
  if (text.error().missing) return {};
  return {model::Locale{}, std::move(text.error().message)};
}

}  // namespace tabrin::persistence
