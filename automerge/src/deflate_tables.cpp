/*
 * Fills the fixed DEFLATE tables once. The length and distance maps turn a match length or
 * distance into its code, and the fixed trees give each symbol its length and bit-reversed code,
 * ready for LSB-first output.
 */
#include "deflate_tables.hpp"

namespace automerge::codec::deflate_internal {

std::uint16_t reverse_bits(std::uint32_t code, std::size_t len) {
  std::uint32_t res = 0;
  // Bit i of the low `len` bits lands at bit len-1-i: code 0b110 with len 3 gives 0b011.
  for (std::size_t i = 0; i < len; ++i) {
    res = (res << 1) | (code & 1);
    code >>= 1;
  }
  return static_cast<std::uint16_t>(res);
}

// Canonical codes from code lengths (RFC 1951, 3.2.2), stored bit-reversed for LSB-first output.
void assign_codes(TreeNode* tree, int max_code, const std::array<std::uint16_t, max_bits + 1>& bl_count) {
  std::array<std::uint32_t, max_bits + 1> next_code{};
  std::uint32_t code = 0;
  for (std::size_t bits = 1; bits <= max_bits; ++bits) {
    // Each length's first code is the previous length's first code plus that length's count,
    // doubled. With 24 codes of length 7, the 8-bit codes start at 48.
    code = (code + bl_count[bits - 1]) << 1;
    next_code[bits] = code;
  }
  for (int n = 0; n <= max_code; ++n) {
    std::size_t len = tree[n].len;
    if (len == 0) continue;
    // Post-increment gives symbols of equal length consecutive codes in symbol order.
    tree[n].freq = reverse_bits(next_code[len]++, len);
  }
}

Tables::Tables() {
  std::size_t length = 0;
  std::size_t code = 0;
  for (code = 0; code < length_codes - 1; ++code) {
    base_length[code] = static_cast<std::uint16_t>(length);
    for (std::size_t n = 0; n < (std::size_t{1} << extra_lbits[code]); ++n)
      length_code[length++] = static_cast<std::uint8_t>(code);
  }
  // Length 258 has its own code (28) instead of the last slot of code 27.
  length_code[length - 1] = static_cast<std::uint8_t>(code);

  std::size_t dist = 0;
  for (code = 0; code < 16; ++code) {
    base_dist[code] = static_cast<std::uint16_t>(dist);
    for (std::size_t n = 0; n < (std::size_t{1} << extra_dbits[code]); ++n)
      dist_code[dist++] = static_cast<std::uint8_t>(code);
  }
  // After sixteen codes dist is 256, so 256 >> 7 = 2 and d_code's 256 + (dist >> 7) lands in the
  // entries filled below.
  dist >>= 7;  // from now on, all distances are divided by 128
  for (; code < d_codes; ++code) {
    base_dist[code] = static_cast<std::uint16_t>(dist << 7);
    for (std::size_t n = 0; n < (std::size_t{1} << (extra_dbits[code] - 7)); ++n)
      dist_code[256 + dist++] = static_cast<std::uint8_t>(code);
  }

  std::array<std::uint16_t, max_bits + 1> bl_count{};
  for (std::size_t n = 0; n <= 287; ++n) {
    std::uint16_t len = n <= 143 ? 8 : n <= 255 ? 9 : n <= 279 ? 7 : 8;
    static_ltree[n].len = len;
    ++bl_count[len];
  }
  // l_codes + 1 is 287, so all 288 fixed entries get codes.
  assign_codes(static_ltree.data(), l_codes + 1, bl_count);
  for (std::size_t n = 0; n < d_codes; ++n) {
    static_dtree[n].len = 5;
    static_dtree[n].freq = reverse_bits(static_cast<std::uint32_t>(n), 5);
  }
}

}  // namespace automerge::codec::deflate_internal
