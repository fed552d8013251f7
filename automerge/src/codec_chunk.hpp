#pragma once
// Chunk container (magic, checksum, type, length, body), SHA-256 and raw DEFLATE.

#include <array>
#include <cstdint>
#include <span>

#include "automerge/change.hpp"
#include "codec_columns.hpp"
#include "codec_deflate.hpp"
#include "codec_error.hpp"
#include "codec_leb.hpp"

namespace automerge::codec {

inline constexpr std::array<std::uint8_t, 4> chunk_magic{0x85, 0x6f, 0x4a, 0x83};

enum class ChunkType : std::uint8_t { document = 0, change = 1, compressed_change = 2, bundle = 3 };

// SHA-256 over (type byte, uLEB body length, body): the change hash, whose first four bytes are
// the chunk checksum.
ChangeHash chunk_hash(ChunkType type, std::span<const std::uint8_t> body);

// A whole chunk: header with checksum, then the body.
Bytes write_chunk(ChunkType type, std::span<const std::uint8_t> body, ChangeHash* hash_out = nullptr);

struct ChunkView {
  ChunkType type = ChunkType::document;
  std::array<std::uint8_t, 4> checksum{};
  std::span<const std::uint8_t> body;
};
// Reads one chunk header and its body from r. Checks magic, type and length; the checksum is
// checked here for document and change chunks (compressed changes are checked after inflating).
Result<ChunkView> read_chunk(Reader& r);
// read_chunk in two steps, so that the checksum can be checked beside other work.
Result<ChunkView> read_chunk_unchecked(Reader& r);
Result<void> check_chunk(const ChunkView& chunk);

// Inflates raw DEFLATE data; the output may not exceed the budget's remaining inflated bytes.
Result<Bytes> inflate_raw(std::span<const std::uint8_t> data, Budget& budget);

}  // namespace automerge::codec
