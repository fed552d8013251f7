#pragma once
// Change chunks: canonical encoding (byte for byte as the reference writes them), decoding with
// full validation, hashing, and the compressed (DEFLATE) variant.

#include <span>
#include <string_view>
#include <utility>

#include "automerge/change.hpp"
#include "codec_chunk.hpp"
#include "codec_columns.hpp"
#include "codec_error.hpp"

namespace automerge::codec {

struct EncodedChange {
  Bytes chunk;      // the whole type-1 chunk
  ChangeHash hash;  // its SHA-256 change hash
};

// Encodes a change in canonical form: deps sorted, preds sorted in Lamport order, other actors
// reduced to those the ops use and sorted by bytes (op actor indexes are remapped to match).
// Fails on an actor index outside the change's table, an empty author, or invalid UTF-8 in
// the message, a key or a string value.
Result<EncodedChange> encode_change(const Change& change);

// One op of a change for ChangeWriter: actor indexes into the change's canonical actor table.
struct ChangeOpFields {
  std::uint64_t obj_ctr = 0;  // 0 = the root
  std::uint32_t obj_actor = 0;
  const std::string_view* key = nullptr;  // map key; nullptr for a list op (then elem)
  std::uint64_t elem_ctr = 0;             // 0 = HEAD
  std::uint32_t elem_actor = 0;
  bool insert = false;
  Action action = Action::set;
  const ScalarValue* value = nullptr;  // nullptr: raw_meta and raw_value (null when both are empty)
  std::uint64_t raw_meta = 0;             // an already encoded value: metadata and raw bytes
  std::span<const std::uint8_t> raw_value;
  std::span<const std::pair<std::uint64_t, std::uint64_t>> preds;  // (counter, actor), Lamport order
  bool expand = false;
  const std::string_view* mark_name = nullptr;
};

// Writes the columns of a change's ops (in counter order), then the whole canonical chunk. After
// finish the writer is ready for the next change (reusing it saves growing its buffers again).
class ChangeWriter {
 public:
  ChangeWriter();
  ~ChangeWriter();
  ChangeWriter(const ChangeWriter&) = delete;
  ChangeWriter& operator=(const ChangeWriter&) = delete;
  // Room for a change of about `ops` ops with `raw_bytes` of values (a hint only).
  void reserve(std::size_t ops, std::size_t raw_bytes);
  void add(const ChangeOpFields& op);
  // deps sorted; others: the other actors in canonical order (sorted by bytes, only used ones).
  EncodedChange finish(std::span<const ChangeHash> deps, const ActorId& actor, std::uint64_t seq,
                       std::uint64_t start_op, std::int64_t time, std::string_view message,
                       std::span<const ActorId* const> others, std::span<const std::uint8_t> extra);

 private:
  struct Columns;
  Columns* cols_;
};

struct DecodedChange {
  Change change;    // as stored (canonical when written by a canonical encoder)
  ChangeHash hash;  // hash of the type-1 form
  Bytes chunk;      // the type-1 chunk (a compressed chunk is given back inflated)
};

// Decodes exactly one change chunk (type 1 or 2) occupying all of `bytes`.
Result<DecodedChange> decode_change_chunk(std::span<const std::uint8_t> bytes);
// Decodes a change chunk already split off by read_chunk (type 1 or 2).
Result<DecodedChange> decode_change(const ChunkView& chunk, Budget& budget);
// Decodes the body of a type-1 chunk (the hash is not computed).
Result<Change> decode_change_body(std::span<const std::uint8_t> body, Budget& budget);

// Wraps a type-1 chunk as a compressed type-2 chunk (raw DEFLATE body, original checksum).
Result<Bytes> compress_change(std::span<const std::uint8_t> type1_chunk);

// Lamport order of two op ids whose actors are given as bytes.
inline bool lamport_less(std::uint64_t c1, const ActorId& a1, std::uint64_t c2, const ActorId& a2) {
  if (c1 != c2) return c1 < c2;
  return a1 < a2;
}

}  // namespace automerge::codec
