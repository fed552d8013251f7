#pragma once
// The compressor of one column: the reference encoder's level-6 ("medium") matcher, its block
// and Huffman tree writer, and the reads of the vector the column is appended to, known or
// guessed. Its parts live in deflate_matcher.cpp, deflate_blocks.cpp and deflate_compressor.cpp.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "codec_deflate.hpp"
#include "deflate_bit_writer.hpp"
#include "deflate_reads.hpp"
#include "deflate_tables.hpp"
#include "deflate_workspace.hpp"

namespace automerge::codec::deflate_internal {

// One symbol of a block: a literal, or a match (its distance and length).
struct Symbol {
  std::uint16_t dist;  // 0 for a literal
  std::uint8_t lc;     // the literal, or match length - 3
};

// How far a column's compression has got, for guessing what it will write in all: the input
// consumed and the whole bytes written at its last block flush.
struct Progress {
  std::atomic<std::size_t> consumed{0};
  std::atomic<std::size_t> written{0};
};

using Tail = WindowMemory::Tail;

// The start of a column of a save, once the columns before it are known: the vector it is
// appended to and the stale bytes past its end in the window it finds.
struct ColumnStart {
  ColumnSink sink;
  Tail tail;
};

// Where a column compressed before the columns ahead of it are done learns its start.
class StartSource {
 public:
  // The start if it is known now, else null. May throw Stopped.
  virtual const ColumnStart* poll() = 0;
  // Waits until the start is known. Throws Stopped when it never will be.
  virtual const ColumnStart& wait() = 0;
  // The state of the vector foreseen at the start, for guessing the reads meanwhile.
  virtual ColumnSink predict() = 0;

 protected:
  ~StartSource() = default;
};

// Thrown out of a compression whose start will never come (the save failed or was given up).
// An empty type: throwing it needs no memory from the allocator.
struct Stopped {};

class Deflater {
 public:
  // `tail`: the window's bytes past the end of the input (see WindowMemory).
  Deflater(std::span<const std::uint8_t> input, Bytes& out, const Tail& tail);

  // Compresses the whole input, appended to `sink` (updated).
  void run(ColumnSink& sink);

  // Compresses the whole input before the sink's state at its start may be known (other columns
  // before it still being compressed). Until `start` knows it the reads are guessed, from the
  // state it foresees at each flush; the guesses are checked once it is known, and compression
  // resumes from the first flush guessed wrongly. Publishes its progress to `progress` (optional)
  // at each flush. Returns the sink's state after this column. The stale bytes past the input's
  // end are guessed too (the tail given to the constructor); when the true ones differ,
  // compression starts over. Throws Stopped when `start` does.
  ColumnSink run_ahead(StartSource& start, Progress* progress = nullptr);

 private:
  // ---- The window's bytes past the input -------------------------------------------------

  // Only an input shorter than the window leaves room past its end that it never fills.
  bool reads_tail() const { return input_.size() < window_size; }
  void put_tail(const Tail& tail);
  Tail tail_in_window() const;

  // ---- Hashing and the sliding window ----------------------------------------------------

  // Multiplicative hash of the four bytes at pos.
  std::uint32_t hash4(std::size_t pos) const;

  // Inserts the string at pos into its hash chain; returns the previous chain head.
  std::uint16_t insert_one(std::size_t pos);

  // Starts loading the chain head for the string at pos, to be inserted soon.
  void prefetch_head(std::size_t pos) { __builtin_prefetch(ws_.head() + hash4(pos)); }

  void insert_range(std::size_t pos, std::size_t count);

  void slide_window();

  void fill_window();

  // ---- Match finding -------------------------------------------------------------------

  // Length of the common prefix of a and b (whose first two bytes are known to match), at most
  // max_match. Both have max_match readable bytes.
  static std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b);

  // Longest match (of at least three bytes) for the string at strstart_ along the hash chain
  // from cur. Returns (length, start); a length below three means none.
  std::pair<std::size_t, std::size_t> longest_match(std::uint16_t cur) const;

  // ---- Level 6: one search per match plus one look-ahead search ----------------------------

  // Window positions and lengths, all below 2^16 (kept in full words: the compiler packs four
  // 16-bit fields into vector registers and back, with stalls on the stores and reloads).
  struct Match {
    std::uint32_t start = 0;   // where the earlier copy begins
    std::uint32_t length = 0;  // 1 = a literal
    std::uint32_t strstart = 0;
    std::uint32_t orgstart = 0;  // where the search for this match began
  };

  // Search at strstart_ whose chain head is hash_head; fills m (a literal when nothing usable).
  void find_match(Match& m, std::uint16_t hash_head);

  // Puts the strings inside a chosen match into the hash chains; for long matches only the last.
  void insert_match(Match m);

  // When the next match can be extended backwards into the current one, lets it take over
  // those bytes, provided the current match shrinks to a single literal or nothing.
  void fizzle_matches(Match& current, Match& next) const;

  bool emit_match(const Match& m);

  // The level-6 loop. The reference keeps the current and look-ahead matches in locals of one
  // call: where a call ends they are lost and the next call starts afresh, as here.
  void compress();

  // A call of the reference's compressor starts: no matches carried over.
  void start_new_call() {
    current_ = Match{};
    next_ = Match{};
    finishing_ = next_in_ == input_.size();
  }

  // ---- Where the reference's calls end ---------------------------------------------------

  // At a block flush: does the reference's call end here? While guessing, checks the guesses
  // as soon as the true start is known; a wrong one rolls back to its flush, and the answer is
  // then the one for that flush.
  bool call_ends_at_flush();

  // The guess for a flush that brought the stream to `produced`: the reads from the state now
  // foreseen, through every event so far.
  bool guess_flush(std::size_t produced);

  // The true start, once the columns before are done. Those often finish within a few
  // milliseconds: polling that long (yielding to any other thread that wants the processor)
  // spares the wait for a sleeping thread to be woken, which can take milliseconds on a busy
  // machine; polling longer costs more processor time than it saves.
  const ColumnStart& wait_for_start();

  // Switches to the true reads from `start`, replaying the guessed events. Returns nothing when
  // all guesses were right; otherwise restores the first flush guessed wrongly and returns its
  // true answer. A wrong guess of the window's stale bytes restores the very start.
  std::optional<bool> settle(const ColumnStart& start);

  // The compressor's state just after a block flush.
  struct Checkpoint {
    Workspace ws;
    std::size_t next_in, strstart, lookahead, insert, match_start;
    std::ptrdiff_t block_start;
    Match current, next;
    bool finishing;
    BitWriter::Mark output;
  };
  Checkpoint save() const;
  void restore(Checkpoint& c);

  // ---- Symbols and blocks ----------------------------------------------------------------

  bool tally_literal(std::uint8_t c) {
    symbols_[symbol_count_++] = {0, c};
    ++ltree_[c].freq;
    return symbol_count_ == block_symbols;
  }

  bool tally_match(std::size_t dist, std::size_t len_minus_3) {
    const Tables& t = tables();
    symbols_[symbol_count_++] = {static_cast<std::uint16_t>(dist), static_cast<std::uint8_t>(len_minus_3)};
    ++ltree_[t.length_code[len_minus_3] + literals + 1].freq;
    ++dtree_[t.d_code(dist - 1)].freq;
    return symbol_count_ == block_symbols;
  }

  void init_block() {
    for (std::size_t n = 0; n < l_codes; ++n) ltree_[n].freq = 0;
    for (std::size_t n = 0; n < d_codes; ++n) dtree_[n].freq = 0;
    for (std::size_t n = 0; n < bl_codes; ++n) bltree_[n].freq = 0;
    ltree_[end_block].freq = 1;
    opt_len_ = 0;
    static_len_ = 0;
    symbol_count_ = 0;
  }

  // ---- Huffman trees (the classic zlib builder, with its tie-breaks and length limiting) ----

  static bool smaller(const TreeNode* tree, int n, int m, const std::uint8_t* depth);

  void pqdownheap(const TreeNode* tree, std::size_t k);

  int build_tree(TreeNode* tree, const TreeKind& kind);

  // Code lengths from the tree, limited to kind.max_length as zlib does it.
  void gen_bitlen(TreeNode* tree, const TreeKind& kind, int max_code);

  // Counts the code-length symbols needed to send a tree (into the code-length alphabet).
  void scan_tree(TreeNode* tree, int max_code);

  void send_code(std::size_t c, const TreeNode* tree) { bits_.put(tree[c].freq, tree[c].len); }

  void send_tree(const TreeNode* tree, int max_code);

  std::size_t build_bl_tree();

  void compress_block(const TreeNode* ltree, const TreeNode* dtree);

  void flush_block(bool last);

  std::span<const std::uint8_t> input_;
  std::size_t next_in_ = 0;

  Workspace ws_;
  std::size_t strstart_ = 0;
  std::size_t lookahead_ = 0;
  std::size_t insert_ = 0;
  std::ptrdiff_t block_start_ = 0;
  std::size_t match_start_ = 0;  // start of the last match found

  std::vector<Symbol> symbols_;  // lit_bufsize of them; the block's are the first symbol_count_
  std::size_t symbol_count_ = 0;
  std::array<TreeNode, heap_size> ltree_{};
  std::array<TreeNode, 2 * d_codes + 1> dtree_{};
  std::array<TreeNode, 2 * bl_codes + 1> bltree_{};
  int l_max_code_ = 0;
  int d_max_code_ = 0;
  std::int64_t opt_len_ = 0;
  std::int64_t static_len_ = 0;
  std::array<int, heap_size> heap_{};
  std::array<std::uint8_t, heap_size> depth_{};
  std::size_t heap_len_ = 0;
  std::size_t heap_max_ = 0;
  std::array<std::uint16_t, max_bits + 1> bl_count_{};

  BitWriter bits_;

  // The current call's matches (see compress()).
  Match current_;
  Match next_;
  bool finishing_ = false;  // the current call was made with the finish flag

  ColumnSink sink_;                      // the true vector, for run_ahead
  std::optional<ReadModel> exact_;       // the true reads, once known
  Progress* progress_ = nullptr;
  StartSource* start_ = nullptr;  // while guessing
  std::vector<ReadModel::Event> events_;  // guessed so far
  std::vector<Checkpoint> checkpoints_;   // one per guessed flush
  Tail tail_{};                           // the stale bytes guessed, while guessing
  std::optional<Checkpoint> initial_;     // the state before compressing, while the tail is a guess
};

// Compresses data appended to `sink` (updated), with `tail` past its end in the window.
Bytes deflate_with(std::span<const std::uint8_t> data, ColumnSink& sink, const Tail& tail);

}  // namespace automerge::codec::deflate_internal
