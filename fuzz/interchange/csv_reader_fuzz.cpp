// CSV text from anywhere: the import either fails with a message or gives a sheet that writes out
// as CSV and reads back to the same cells. Nothing may crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "interchange/csv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tabrin::interchange;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto sheet = csv::import_text(text, "Fuzz");
  if (!sheet) return 0;
  std::string written;
  csv::write_grid(*sheet, [&](std::string_view piece) {
    written.append(piece);
    return true;
  });
  auto again = csv::import_text(written, "Fuzz");
  if (!again || again->stored_cells() != sheet->stored_cells()) std::abort();
  return 0;
}
