#pragma once
// The DEFLATE format's code tables (RFC 1951) and the compressor's tuning: the length and
// distance code maps, the fixed Huffman trees, and the limits the reference's encoder works with.

#include <array>
#include <cstddef>
#include <cstdint>

namespace automerge::codec::deflate_internal {

inline constexpr std::size_t w_size = std::size_t{1} << 15;  // LZ77 window: 32 KiB
inline constexpr std::size_t w_mask = w_size - 1;
inline constexpr std::size_t window_size = 2 * w_size;  // the buffer holds two windows
inline constexpr std::size_t min_match = 3;
inline constexpr std::size_t max_match = 258;
inline constexpr std::size_t want_min_match = 4;  // shorter matches are sent as literals
inline constexpr std::size_t min_lookahead = max_match + min_match + 1;
inline constexpr std::size_t max_dist = w_size - min_lookahead;
inline constexpr std::size_t hash_size = std::size_t{1} << 16;
inline constexpr std::size_t lit_bufsize = std::size_t{1} << 14;  // symbols per block buffer
inline constexpr std::size_t block_symbols = lit_bufsize - 1;     // a block is flushed at this many

// Level 6, the reference's default.
inline constexpr std::size_t good_match = 8;    // a quarter of the chain probes once a match is this long
inline constexpr std::size_t max_insert = 16;   // matches up to 16 x this long get all their strings hashed
inline constexpr std::size_t nice_match = 128;  // stop probing at a match this long
inline constexpr std::size_t max_chain = 128;   // hash chain probes

inline constexpr std::size_t length_codes = 29;
inline constexpr std::size_t literals = 256;
inline constexpr std::size_t end_block = 256;
inline constexpr std::size_t l_codes = literals + 1 + length_codes;  // 286
inline constexpr std::size_t d_codes = 30;
inline constexpr std::size_t bl_codes = 19;
inline constexpr std::size_t heap_size = 2 * l_codes + 1;
inline constexpr std::size_t max_bits = 15;
inline constexpr std::size_t max_bl_bits = 7;

inline constexpr std::array<std::uint8_t, length_codes> extra_lbits{
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<std::uint8_t, d_codes> extra_dbits{
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr std::array<std::uint8_t, bl_codes> extra_blbits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                 0, 0, 0, 0, 0, 0, 2, 3, 7};
// Code-length code lengths are sent in this order (most likely first).
inline constexpr std::array<std::uint8_t, bl_codes> bl_order{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};

inline constexpr std::size_t rep_3_6 = 16;      // repeat the previous length 3-6 times
inline constexpr std::size_t repz_3_10 = 17;    // 3-10 zero lengths
inline constexpr std::size_t repz_11_138 = 18;  // 11-138 zero lengths

// One Huffman tree node. As in the classic zlib tree builder the two fields change meaning
// while a tree is built: `freq` is the symbol count and becomes the bit-reversed code, `len`
// is the parent node and becomes the code length.
struct TreeNode {
  std::uint16_t freq = 0;
  std::uint16_t len = 0;
};

std::uint16_t reverse_bits(std::uint32_t code, std::size_t len);

// Canonical codes from code lengths (RFC 1951, 3.2.2), stored bit-reversed for LSB-first output.
void assign_codes(TreeNode* tree, int max_code, const std::array<std::uint16_t, max_bits + 1>& bl_count);

// Fixed tables: fixed Huffman trees and the length/distance code maps.
struct Tables {
  std::array<TreeNode, l_codes + 2> static_ltree{};
  std::array<TreeNode, d_codes> static_dtree{};
  std::array<std::uint8_t, 256> length_code{};  // match length - 3 -> length code
  std::array<std::uint8_t, 512> dist_code{};    // see d_code()
  std::array<std::uint16_t, length_codes> base_length{};
  std::array<std::uint16_t, d_codes> base_dist{};

  Tables();

  std::uint8_t d_code(std::size_t dist) const {
    return dist < 256 ? dist_code[dist] : dist_code[256 + (dist >> 7)];
  }
};

// Built once, on first use.
inline const Tables& tables() {
  static const Tables t;
  return t;
}

// What the tree builder needs to know about one alphabet.
struct TreeKind {
  const TreeNode* static_tree;  // nullptr for the code-length alphabet
  const std::uint8_t* extra_bits;
  std::size_t extra_base;
  std::size_t elems;
  std::uint16_t max_length;
};

}  // namespace automerge::codec::deflate_internal
