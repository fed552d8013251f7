// The shared settings file is written by other programs and by hand; reading its locale must
// never fail or throw, whatever the file holds.
#include <cstdint>
#include <string_view>

#include "model/cell_format.hpp"
#include "model/locale.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tabrin::model::Locale locale = tabrin::model::parse_locale(text);
  (void)tabrin::model::Currency::code(locale.currency);
  (void)tabrin::model::CellFormat::parse(text);
  return 0;
}
