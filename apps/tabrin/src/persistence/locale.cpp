#include "persistence/locale.hpp"

#include "settings_store/settings_store.hpp"

namespace tabrin::persistence {

model::Locale load_locale() {
  auto text = settings_store::read_settings();
  return parse_locale(text ? std::string_view(*text) : std::string_view());
}

}  // namespace tabrin::persistence
