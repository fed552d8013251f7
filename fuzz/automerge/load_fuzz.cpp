// Loads arbitrary bytes as an Automerge file.
#include <cstddef>
#include <cstdint>

#include "load_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  automerge_fuzz::check({data, size});
  return 0;
}
