#pragma once
// What the writer, the reader and the verifier of document chunks share: column specs and packed ids.
#include <cstddef>
#include <cstdint>

#include "automerge/change.hpp"

namespace automerge::codec::document_chunk {

// Change columns of a document chunk.
inline constexpr std::uint64_t ch_actor = 1, ch_seq = 3, ch_max_op = 19, ch_time = 35, ch_message = 53, ch_dep_group = 64,
                        ch_dep_index = 67, ch_extra_meta = 86, ch_extra_raw = 87;
// Op columns of a document chunk.
inline constexpr std::uint64_t op_obj_actor = 1, op_obj_ctr = 2, op_key_actor = 17, op_key_ctr = 19, op_key_str = 21,
                        op_id_actor = 33, op_id_ctr = 35, op_insert = 52, op_action = 66, op_value_meta = 86,
                        op_value_raw = 87, op_succ_group = 128, op_succ_actor = 129, op_succ_ctr = 131,
                        op_expand = 148, op_mark = 165;

inline constexpr std::uint64_t max_counter = 0xffffffffull;

// An op id packed for hashing: counter (< 2^32) in the high half, document actor index below.
inline std::uint64_t pack(std::uint64_t counter, std::uint32_t actor) { return (counter << 32) | actor; }

struct HashOfHash {
  std::size_t operator()(const ChangeHash& h) const noexcept {
    std::size_t v = 0;
    for (std::size_t i = 0; i < sizeof(std::size_t); ++i) v = (v << 8) | h[i];
    return v;
  }
};

}  // namespace automerge::codec::document_chunk
