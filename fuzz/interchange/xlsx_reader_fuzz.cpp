// XLSX packages from anywhere (see fuzz_inputs.hpp): the reader fails with a message or gives
// sheets within the import limits. Nothing may crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_inputs.hpp"
#include "interchange/xlsx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tabrin::interchange;
  if (size > 1 << 20) return 0;
  const std::string package = fuzzing::xlsx_package({reinterpret_cast<const char*>(data), size});
  auto sheets = xlsx::read_workbook_bytes(package);
  if (!sheets) return 0;
  std::uint64_t cells = 0;
  for (const auto& sheet : *sheets) cells += sheet.stored_cells().size();
  if (cells > max_import_cells) std::abort();
  return 0;
}
