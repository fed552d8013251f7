// Name-box and formula text reach parse_cell_ref unfiltered; printing a parsed reference must
// parse back to the same cell.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/cell_ref.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto pos = tabrin::model::parse_cell_ref(text)) {
    if (pos->row != UINT32_MAX) {
      const auto again = tabrin::model::parse_cell_ref(tabrin::model::cell_ref_text(pos->col, pos->row));
      if (!again || !(*again == *pos)) std::abort();
    }
  }
  return 0;
}
