// Feeds arbitrary bytes to the action and operation readers. Whatever reads must write back to a
// text that reads as the same value and writes to the same text again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actions/action.hpp"
#include "actions/operation.hpp"

namespace {

template <class T>
void round_trip(std::string_view bytes) {
  auto value = T::deserialize(bytes);
  if (!value) return;
  const std::string text = value->serialize();
  auto again = T::deserialize(text);
  if (!again || !(*again == *value) || again->serialize() != text) std::abort();
  if (!value->serialize_exact()) std::abort();  // read texts are always valid UTF-8
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  round_trip<tabrin::actions::TabrinAction>(bytes);
  round_trip<tabrin::actions::TabrinOperation>(bytes);
  return 0;
}
