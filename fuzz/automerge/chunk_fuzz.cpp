// Wraps the input in a valid chunk header so that it reaches the body parsers: the first byte picks
// the chunk type (document, change, compressed change), the rest is the body. A compressed change
// gets the rest deflated and the checksum of its uncompressed form, as a writer would produce.
#include <cstddef>
#include <cstdint>

#include "codec_chunk.hpp"
#include "load_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace automerge::codec;
  if (size == 0) return 0;
  std::span<const std::uint8_t> body(data + 1, size - 1);
  automerge::Bytes file;
  switch (data[0] % 3) {
    case 0:
      file = write_chunk(ChunkType::document, body);
      break;
    case 1:
      file = write_chunk(ChunkType::change, body);
      break;
    default: {
      automerge::Bytes plain = write_chunk(ChunkType::change, body);
      auto packed = compress_change(plain);
      if (!packed) return 0;
      file = std::move(*packed);
      break;
    }
  }
  automerge_fuzz::check(file);
  return 0;
}
