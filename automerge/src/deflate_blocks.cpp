// Blocks: per block the smallest of stored, fixed and dynamic Huffman coding, with the classic
// zlib tree builder (its tie-breaks and length limiting), so that the bits are the reference's.
#include "deflate_compressor.hpp"

namespace automerge::codec::deflate_internal {

// Breaks ties in frequency by taking the shallower subtree first, which keeps the merged tree as
// shallow as possible.
inline bool Deflater::smaller(const TreeNode* tree, int n, int m, const std::uint8_t* depth) {
  return tree[n].freq < tree[m].freq || (tree[n].freq == tree[m].freq && depth[n] <= depth[m]);
}

// heap_ is 1-based, so the children of k sit at 2k and 2k+1. v sinks until no child is smaller.
inline void Deflater::pqdownheap(const TreeNode* tree, std::size_t k) {
  int v = heap_[k];
  std::size_t j = k << 1;
  while (j <= heap_len_) {
    if (j < heap_len_ && smaller(tree, heap_[j + 1], heap_[j], depth_.data())) ++j;
    if (smaller(tree, v, heap_[j], depth_.data())) break;
    heap_[k] = heap_[j];
    k = j;
    j <<= 1;
  }
  heap_[k] = v;
}

// Returns max_code, the highest symbol with non-zero frequency. While the tree is built,
// tree[n].len holds the index of the parent node. gen_bitlen later replaces it with the real code
// length.
inline int Deflater::build_tree(TreeNode* tree, const TreeKind& kind) {
  const TreeNode* stree = kind.static_tree;
  int max_code = -1;
  heap_len_ = 0;
  heap_max_ = heap_size;
  for (std::size_t n = 0; n < kind.elems; ++n) {
    if (tree[n].freq != 0) {
      heap_[++heap_len_] = max_code = static_cast<int>(n);
      depth_[n] = 0;
    } else {
      tree[n].len = 0;
    }
  }
  // At least two codes of non-zero frequency, so that at least one bit is sent per code.
  while (heap_len_ < 2) {
    // Gives an unused symbol a count of 1. Lowering opt_len_ and static_len_ offsets the cost that
    // gen_bitlen will add for this count that no data produced.
    int node = heap_[++heap_len_] = max_code < 2 ? ++max_code : 0;
    tree[node].freq = 1;
    depth_[node] = 0;
    --opt_len_;
    if (stree) static_len_ -= stree[node].len;
  }
  for (std::size_t n = heap_len_ / 2; n >= 1; --n) pqdownheap(tree, n);

  // Internal nodes are numbered from kind.elems upward, so the tree array must have room for them
  // after the leaves.
  std::size_t node = kind.elems;
  do {
    int n = heap_[1];
    heap_[1] = heap_[heap_len_--];
    pqdownheap(tree, 1);
    int m = heap_[1];
    // Merged nodes fill heap_ downward from the top end. Walking from heap_max_ upward therefore
    // visits each parent before its children.
    heap_[--heap_max_] = n;  // keep the nodes sorted by frequency
    heap_[--heap_max_] = m;
    tree[node].freq = static_cast<std::uint16_t>(tree[n].freq + tree[m].freq);
    depth_[node] = static_cast<std::uint8_t>(std::max(depth_[n], depth_[m]) + 1);
    tree[n].len = tree[m].len = static_cast<std::uint16_t>(node);
    heap_[1] = static_cast<int>(node++);
    pqdownheap(tree, 1);
  } while (heap_len_ >= 2);
  heap_[--heap_max_] = heap_[1];

  gen_bitlen(tree, kind, max_code);
  assign_codes(tree, max_code, bl_count_);
  return max_code;
}

inline void Deflater::gen_bitlen(TreeNode* tree, const TreeKind& kind, int max_code) {
  const TreeNode* stree = kind.static_tree;
  const std::uint16_t max_length = kind.max_length;
  bl_count_.fill(0);
  // The root has depth 0 and every other node is one deeper than its parent. The parent's length
  // is already final here because of the walk order.
  tree[heap_[heap_max_]].len = 0;  // root
  int overflow = 0;
  for (std::size_t h = heap_max_ + 1; h < heap_size; ++h) {
    int n = heap_[h];
    std::uint16_t bits = static_cast<std::uint16_t>(tree[tree[n].len].len + 1);
    if (bits > max_length) {
      bits = max_length;
      ++overflow;
    }
    tree[n].len = bits;
    // Leaves are exactly the indices up to max_code, because every internal node is numbered at or
    // above elems.
    if (n > max_code) continue;  // not a leaf
    ++bl_count_[bits];
    std::size_t xbits = 0;
    if (static_cast<std::size_t>(n) >= kind.extra_base) xbits = kind.extra_bits[n - kind.extra_base];
    std::size_t f = tree[n].freq;
    // The cost includes extra bits. static_len_ prices the same counts with the fixed lengths, so
    // the block can choose between the two.
    opt_len_ += static_cast<std::int64_t>(f * (bits + xbits));
    if (stree) static_len_ += static_cast<std::int64_t>(f * (stree[n].len + xbits));
  }
  if (overflow == 0) return;

  // Each pass moves a leaf from the deepest level below max_length one level down and pairs it
  // with an overflowing leaf. This lowers the max_length count by one and settles two overflows,
  // so the code stays complete.
  do {
    std::size_t bits = max_length - 1;
    while (bl_count_[bits] == 0) --bits;
    --bl_count_[bits];         // move one leaf down the tree
    bl_count_[bits + 1] += 2;  // and one overflow item as its brother
    --bl_count_[max_length];
    overflow -= 2;
  } while (overflow > 0);

  // Gives the new lengths out again, longest first, to leaves walked from the least frequent end.
  // opt_len_ is corrected by the change in length times the frequency.
  std::size_t h = heap_size;
  for (std::size_t bits = max_length; bits != 0; --bits) {
    std::size_t n = bl_count_[bits];
    while (n != 0) {
      int m = heap_[--h];
      if (m > max_code) continue;
      if (tree[m].len != bits) {
        opt_len_ += (static_cast<std::int64_t>(bits) - tree[m].len) * tree[m].freq;
        tree[m].len = static_cast<std::uint16_t>(bits);
      }
      --n;
    }
  }
}

inline void Deflater::scan_tree(TreeNode* tree, int max_code) {
  int prevlen = -1;
  int nextlen = tree[0].len;
  int count = 0;
  int max_count = 7;
  int min_count = 4;
  if (nextlen == 0) {
    max_count = 138;
    min_count = 3;
  }
  // Makes the last run differ from the entry after it, so the last run is always counted.
  // send_tree later depends on this entry while it is still set.
  tree[max_code + 1].len = 0xffff;  // guard
  for (int n = 0; n <= max_code; ++n) {
    int curlen = nextlen;
    nextlen = tree[n + 1].len;
    if (++count < max_count && curlen == nextlen) continue;
    if (count < min_count) {
      bltree_[curlen].freq = static_cast<std::uint16_t>(bltree_[curlen].freq + count);
    } else if (curlen != 0) {
      // A run of a non-zero length sends that length once and then a repeat code. The literal is
      // skipped when the previous run already ended on the same length.
      if (curlen != prevlen) ++bltree_[curlen].freq;
      ++bltree_[rep_3_6].freq;
    } else if (count <= 10) {
      ++bltree_[repz_3_10].freq;
    } else {
      ++bltree_[repz_11_138].freq;
    }
    count = 0;
    prevlen = curlen;
    // Sets the limits for the next run. Zeros allow 3 to 138. A length that continues the previous
    // run was already sent, so 3 to 6 repeats. Otherwise the first copy goes out literally, so at
    // least 4.
    if (nextlen == 0) {
      max_count = 138;
      min_count = 3;
    } else if (curlen == nextlen) {
      max_count = 6;
      min_count = 3;
    } else {
      max_count = 7;
      min_count = 4;
    }
  }
}

// Must follow the same runs as scan_tree, so that every symbol it sends has the frequency its code
// was built from.
inline void Deflater::send_tree(const TreeNode* tree, int max_code) {
  int prevlen = -1;
  int nextlen = tree[0].len;
  int count = 0;
  int max_count = 7;
  int min_count = 4;
  if (nextlen == 0) {
    max_count = 138;
    min_count = 3;
  }
  for (int n = 0; n <= max_code; ++n) {
    int curlen = nextlen;
    nextlen = tree[n + 1].len;
    if (++count < max_count && curlen == nextlen) continue;
    if (count < min_count) {
      do send_code(curlen, bltree_.data());
      while (--count != 0);
    } else if (curlen != 0) {
      // For example, seven 5s after a different length send 5, and then the repeat code with count
      // 6, written as 3 in 2 bits.
      if (curlen != prevlen) {
        send_code(curlen, bltree_.data());
        --count;
      }
      send_code(rep_3_6, bltree_.data());
      bits_.put(count - 3, 2);
    } else if (count <= 10) {
      send_code(repz_3_10, bltree_.data());
      bits_.put(count - 3, 3);
    } else {
      send_code(repz_11_138, bltree_.data());
      bits_.put(count - 11, 7);
    }
    count = 0;
    prevlen = curlen;
    if (nextlen == 0) {
      max_count = 138;
      min_count = 3;
    } else if (curlen == nextlen) {
      max_count = 6;
      min_count = 3;
    } else {
      max_count = 7;
      min_count = 4;
    }
  }
}

inline std::size_t Deflater::build_bl_tree() {
  scan_tree(ltree_.data(), l_max_code_);
  scan_tree(dtree_.data(), d_max_code_);
  build_tree(bltree_.data(), TreeKind{nullptr, extra_blbits.data(), 0, bl_codes, max_bl_bits});
  std::size_t max_blindex = bl_codes - 1;
  // Drops trailing bl_order entries whose code length is zero, but keeps at least 4 of them, as
  // the 4-bit header count requires.
  for (; max_blindex >= 3; --max_blindex)
    if (bltree_[bl_order[max_blindex]].len != 0) break;
  // Adds 3 bits for each code-length length that is sent, plus the 5-, 5- and 4-bit count fields.
  opt_len_ += 3 * (static_cast<std::int64_t>(max_blindex) + 1) + 5 + 5 + 4;
  return max_blindex;
}

inline void Deflater::compress_block(const TreeNode* ltree, const TreeNode* dtree) {
  const Tables& t = tables();
  // The codes gather in a local word, handed to the writer 32 bits at a time: a symbol adds at
  // most 20 bits (length code and extra bits) and then 28 (distance code and extra bits).
  std::uint64_t acc = 0;
  std::size_t count = 0;
  auto add = [&](std::uint64_t value, std::size_t len) {
    acc |= value << count;
    count += len;
  };
  auto drain = [&] {
    if (count >= 32) {
      bits_.put(static_cast<std::uint32_t>(acc), 32);
      acc >>= 32;
      count -= 32;
    }
  };
  for (std::size_t i = 0; i < symbol_count_; ++i) {
    const Symbol s = symbols_[i];
    // A dist of 0 marks a literal whose byte is in lc. For a match, lc is the length offset and
    // dist is stored one higher than the real distance.
    if (s.dist == 0) {
      add(ltree[s.lc].freq, ltree[s.lc].len);
      drain();
      continue;
    }
    std::size_t lc = s.lc;
    std::size_t code = t.length_code[lc];
    // Length codes follow the literals and the end-of-block symbol in the literal tree. After the
    // trees are built, the freq field holds the code bits that are written.
    add(ltree[code + literals + 1].freq, ltree[code + literals + 1].len);
    if (std::size_t extra = extra_lbits[code]; extra != 0) add(lc - t.base_length[code], extra);
    drain();
    std::size_t dist = s.dist - 1u;
    code = t.d_code(dist);
    add(dtree[code].freq, dtree[code].len);
    if (std::size_t extra = extra_dbits[code]; extra != 0) add(dist - t.base_dist[code], extra);
    drain();
  }
  add(ltree[end_block].freq, ltree[end_block].len);
  drain();
  // Writes the bits that remain, fewer than 32, without padding.
  bits_.put(static_cast<std::uint32_t>(acc), count);
}

void Deflater::flush_block(bool last) {
  const Tables& t = tables();
  // Without a non-negative block_start_ there is no window offset to copy raw bytes from, so a
  // stored block is not possible.
  const bool have_input = block_start_ >= 0;
  const std::size_t stored_len =
      static_cast<std::size_t>(static_cast<std::ptrdiff_t>(strstart_) - block_start_);
  std::int64_t opt_lenb = 0;
  std::int64_t static_lenb = 0;
  std::size_t max_blindex = 0;
  if (symbol_count_ == 0) {
    // With no symbols, opt_lenb and static_lenb both stay 0. A fixed-code block carrying only
    // end-of-block is then chosen.
    static_len_ = 7;
  } else {
    l_max_code_ = build_tree(
        ltree_.data(), TreeKind{t.static_ltree.data(), extra_lbits.data(), literals + 1, l_codes, max_bits});
    d_max_code_ =
        build_tree(dtree_.data(), TreeKind{t.static_dtree.data(), extra_dbits.data(), 0, d_codes, max_bits});
    max_blindex = build_bl_tree();
    // Adds 3 header bits and rounds up to whole bytes. For example, an opt_len_ of 100 bits gives
    // 110 >> 3, which is 13 bytes.
    opt_lenb = (opt_len_ + 3 + 7) >> 3;
    static_lenb = (static_len_ + 3 + 7) >> 3;
    if (static_lenb <= opt_lenb) opt_lenb = static_lenb;
  }

  // A stored block cannot hold more than 65,535 bytes; the matcher never gets there for data
  // that does not compress, but the check keeps the stream valid on any input.
  if (have_input && static_cast<std::int64_t>(stored_len) + 4 <= opt_lenb && stored_len <= 0xffff) {
    bits_.put(last ? 1 : 0, 3);
    bits_.align();
    std::uint16_t len = static_cast<std::uint16_t>(stored_len);
    // LEN in little-endian order, followed by its ones' complement NLEN.
    std::uint8_t header[4] = {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                              static_cast<std::uint8_t>(~len), static_cast<std::uint8_t>(~len >> 8)};
    bits_.put_bytes(header, 4);
    bits_.put_bytes(ws_.window() + block_start_, stored_len);
  } else if (static_lenb == opt_lenb) {
    bits_.put((1u << 1) | (last ? 1 : 0), 3);
    compress_block(t.static_ltree.data(), t.static_dtree.data());
  } else {
    bits_.put((2u << 1) | (last ? 1 : 0), 3);
    std::size_t lcodes = static_cast<std::size_t>(l_max_code_) + 1;
    std::size_t dcodes = static_cast<std::size_t>(d_max_code_) + 1;
    std::size_t blcodes = max_blindex + 1;
    // HLIT, HDIST and HCLEN are each written as an offset from the smallest count allowed.
    bits_.put(static_cast<std::uint32_t>(lcodes - 257), 5);
    bits_.put(static_cast<std::uint32_t>(dcodes - 1), 5);
    bits_.put(static_cast<std::uint32_t>(blcodes - 4), 4);
    for (std::size_t rank = 0; rank < blcodes; ++rank) bits_.put(bltree_[bl_order[rank]].len, 3);
    send_tree(ltree_.data(), static_cast<int>(lcodes) - 1);
    send_tree(dtree_.data(), static_cast<int>(dcodes) - 1);
    compress_block(ltree_.data(), dtree_.data());
  }
  // Resets the per-block state. The final block is padded to a byte boundary, and the next block
  // starts at the current input position.
  init_block();
  if (last) bits_.align();
  block_start_ = static_cast<std::ptrdiff_t>(strstart_);
}

}  // namespace automerge::codec::deflate_internal
