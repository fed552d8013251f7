#include "codec_deflate.hpp"

#include <algorithm>
#include <atomic>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace automerge::codec {
namespace {

// ---- Format and tuning constants ---------------------------------------------------------

constexpr std::size_t w_size = std::size_t{1} << 15;  // LZ77 window: 32 KiB
constexpr std::size_t w_mask = w_size - 1;
constexpr std::size_t window_size = 2 * w_size;  // the buffer holds two windows
constexpr std::size_t min_match = 3;
constexpr std::size_t max_match = 258;
constexpr std::size_t want_min_match = 4;  // shorter matches are sent as literals
constexpr std::size_t min_lookahead = max_match + min_match + 1;
constexpr std::size_t max_dist = w_size - min_lookahead;
constexpr std::size_t hash_size = std::size_t{1} << 16;
constexpr std::size_t lit_bufsize = std::size_t{1} << 14;  // symbols per block buffer
constexpr std::size_t block_symbols = lit_bufsize - 1;     // a block is flushed at this many

// Level 6, the reference's default.
constexpr std::size_t good_match = 8;     // a quarter of the chain probes once a match is this long
constexpr std::size_t max_insert = 16;    // matches up to 16 x this long get all their strings hashed
constexpr std::size_t nice_match = 128;   // stop probing at a match this long
constexpr std::size_t max_chain = 128;    // hash chain probes

constexpr std::size_t length_codes = 29;
constexpr std::size_t literals = 256;
constexpr std::size_t end_block = 256;
constexpr std::size_t l_codes = literals + 1 + length_codes;  // 286
constexpr std::size_t d_codes = 30;
constexpr std::size_t bl_codes = 19;
constexpr std::size_t heap_size = 2 * l_codes + 1;
constexpr std::size_t max_bits = 15;
constexpr std::size_t max_bl_bits = 7;

constexpr std::array<std::uint8_t, length_codes> extra_lbits{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, d_codes> extra_dbits{0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,
                                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, bl_codes> extra_blbits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// Code-length code lengths are sent in this order (most likely first).
constexpr std::array<std::uint8_t, bl_codes> bl_order{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr std::size_t rep_3_6 = 16;       // repeat the previous length 3-6 times
constexpr std::size_t repz_3_10 = 17;     // 3-10 zero lengths
constexpr std::size_t repz_11_138 = 18;   // 11-138 zero lengths

// One Huffman tree node. As in the classic zlib tree builder the two fields change meaning
// while a tree is built: `freq` is the symbol count and becomes the bit-reversed code, `len`
// is the parent node and becomes the code length.
struct TreeNode {
  std::uint16_t freq = 0;
  std::uint16_t len = 0;
};

std::uint16_t reverse_bits(std::uint32_t code, std::size_t len) {
  std::uint32_t res = 0;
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
    code = (code + bl_count[bits - 1]) << 1;
    next_code[bits] = code;
  }
  for (int n = 0; n <= max_code; ++n) {
    std::size_t len = tree[n].len;
    if (len == 0) continue;
    tree[n].freq = reverse_bits(next_code[len]++, len);
  }
}

// Fixed tables: fixed Huffman trees and the length/distance code maps.
struct Tables {
  std::array<TreeNode, l_codes + 2> static_ltree{};
  std::array<TreeNode, d_codes> static_dtree{};
  std::array<std::uint8_t, 256> length_code{};  // match length - 3 -> length code
  std::array<std::uint8_t, 512> dist_code{};    // see d_code()
  std::array<std::uint16_t, length_codes> base_length{};
  std::array<std::uint16_t, d_codes> base_dist{};

  Tables() {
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
    assign_codes(static_ltree.data(), l_codes + 1, bl_count);
    for (std::size_t n = 0; n < d_codes; ++n) {
      static_dtree[n].len = 5;
      static_dtree[n].freq = reverse_bits(static_cast<std::uint32_t>(n), 5);
    }
  }

  std::uint8_t d_code(std::size_t dist) const { return dist < 256 ? dist_code[dist] : dist_code[256 + (dist >> 7)]; }
};

const Tables& tables() {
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

// LSB-first bit output into a byte vector, four bytes at a time.
class BitWriter {
 public:
  // Writes within the vector's size, which grows a step at a time inside the room reserved
  // (zero-filling all of it at once would touch memory the output may never need).
  explicit BitWriter(Bytes& out) : out_(out) { out_.resize(std::min<std::size_t>(std::max<std::size_t>(out_.capacity(), 64), step)); }
  ~BitWriter() { out_.resize(pos_); }
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;

  void put(std::uint32_t value, std::size_t count) {
    acc_ |= static_cast<std::uint64_t>(value) << bits_;
    bits_ += count;
    if (bits_ >= 32) {
      reserve(4);
      const std::uint8_t b[4] = {static_cast<std::uint8_t>(acc_), static_cast<std::uint8_t>(acc_ >> 8),
                                 static_cast<std::uint8_t>(acc_ >> 16), static_cast<std::uint8_t>(acc_ >> 24)};
      std::memcpy(out_.data() + pos_, b, 4);
      pos_ += 4;
      acc_ >>= 32;
      bits_ -= 32;
    }
  }
  // Pads with zero bits to a byte boundary.
  void align() {
    reserve(8);
    while (bits_ > 0) {
      out_[pos_++] = static_cast<std::uint8_t>(acc_);
      acc_ >>= 8;
      bits_ = bits_ > 8 ? bits_ - 8 : 0;
    }
    acc_ = 0;
  }
  void put_bytes(const std::uint8_t* p, std::size_t n) {
    reserve(n);
    if (n > 0) std::memcpy(out_.data() + pos_, p, n);
    pos_ += n;
  }
  // Whole bytes written so far (the partial last byte not counted).
  std::size_t whole_bytes() const { return pos_ + bits_ / 8; }

  // A position to come back to: later output is dropped.
  struct Mark {
    std::size_t pos;
    std::uint64_t acc;
    std::size_t bits;
  };
  Mark mark() const { return {pos_, acc_, bits_}; }
  void rewind(const Mark& m) {
    pos_ = m.pos;
    acc_ = m.acc;
    bits_ = m.bits;
  }

 private:
  static constexpr std::size_t step = std::size_t{1} << 16;
  void reserve(std::size_t n) {
    if (pos_ + n <= out_.size()) return;
    std::size_t size = std::max(out_.size() + step, pos_ + n);
    if (size > out_.capacity()) size = std::max(out_.size() * 2, pos_ + n);
    out_.resize(size);
  }

  Bytes& out_;
  std::size_t pos_ = 0;
  std::uint64_t acc_ = 0;
  std::size_t bits_ = 0;
};

struct Symbol {
  std::uint16_t dist;  // 0 for a literal
  std::uint8_t lc;     // the literal, or match length - 3
};

// The reference appends a compressed stream to a vector by reading it to the end: the read
// sizes follow the vector's growth (a 32-byte probe while it is full at its starting capacity,
// then the spare capacity, at most 8 KiB at first and twice as much after each read that filled
// a buffer of the maximum size). The compressor gives output only at block flushes; a flush that
// fills the current read ends the compressor's call. ReadModel follows those reads as the stream
// grows and updates the sink.
class ReadModel {
 public:
  // One event of a compression, for checking a guessed run against the true reads later.
  struct Event {
    std::size_t produced;  // stream length after a block flush; 0 for the end of the input
    bool ended_call;
  };

  explicit ReadModel(ColumnSink& sink, std::vector<Event>* record = nullptr)
      : sink_(sink), start_capacity_(sink.capacity), record_(record) {
    if (sink_.capacity - sink_.length < probe_size)
      start_probe(false);
    else
      begin_iteration();
  }

  // A block flush brought the stream to `produced` whole bytes; true when it ends the call.
  bool flush(std::size_t produced) {
    bool ended = false;
    while (!done_ && produced >= read_end()) {
      delivered_ = read_end();
      complete_read(room_);
      ended = true;  // the next read's call passes on what is pending, then compresses afresh
    }
    delivered_ = std::max(delivered_, std::min(produced, read_end()));
    if (record_) record_->push_back({produced, ended});
    return ended;
  }

  // A call without the finish flag ended at the end of the input: a read that got bytes in it
  // returns short; otherwise the same read makes another (finishing) call.
  void input_ended() {
    if (delivered_ > read_start_) complete_read(delivered_ - read_start_);
    if (record_) record_->push_back({0, true});
  }

  // The stream is complete at `total` bytes: the remaining reads, up to the one that gets none.
  void finish(std::size_t total) {
    while (!done_) {
      delivered_ = std::min(total, read_end());
      complete_read(delivered_ - read_start_);
    }
  }

  // Replays recorded events against this model; false at the first call that ends differently.
  bool replay(std::span<const Event> events) {
    for (const Event& e : events) {
      if (e.produced == 0) {
        input_ended();
      } else if (flush(e.produced) != e.ended_call) {
        return false;
      }
    }
    return true;
  }

 private:
  static constexpr std::size_t probe_size = 32;

  std::size_t read_end() const { return read_start_ + room_; }
  void grow(std::size_t needed) { sink_.capacity = std::max({sink_.capacity * 2, needed, std::size_t{8}}); }
  void start_probe(bool in_loop) {
    probe_ = true;
    probe_in_loop_ = in_loop;
    room_ = probe_size;
    read_start_ = delivered_;
  }
  void begin_iteration() {
    if (sink_.length == sink_.capacity && sink_.capacity == start_capacity_)
      start_probe(true);
    else
      begin_main();
  }
  void begin_main() {
    if (sink_.length == sink_.capacity) grow(sink_.length + probe_size);
    probe_ = false;
    room_ = std::min(sink_.capacity - sink_.length, max_read_);
    read_start_ = delivered_;
  }
  void complete_read(std::size_t n) {
    if (probe_ && sink_.length + n > sink_.capacity) grow(sink_.length + n);
    sink_.length += n;
    if (n == 0) {
      done_ = true;
      return;
    }
    if (probe_) {
      if (probe_in_loop_)
        begin_main();
      else
        begin_iteration();
      return;
    }
    if (room_ >= max_read_ && n == room_) max_read_ *= 2;
    begin_iteration();
  }

  ColumnSink& sink_;
  const std::size_t start_capacity_;
  std::vector<Event>* record_;
  std::size_t max_read_ = 8192;
  std::size_t delivered_ = 0;   // stream bytes handed to reads
  std::size_t read_start_ = 0;  // stream offset where the current read began
  std::size_t room_ = 0;        // size of the current read
  bool probe_ = false;
  bool probe_in_loop_ = false;
  bool done_ = false;
};

// How far a column's compression has got, for guessing what it will write in all: the input
// consumed and the whole bytes written at its last block flush.
struct Progress {
  std::atomic<std::size_t> consumed{0};
  std::atomic<std::size_t> written{0};
};

// A compressor's window and hash chains (also what a checkpoint keeps of it). A large save
// compresses several long columns and may keep checkpoints of each: taken fresh every time, this
// memory would cost a page fault per page on every save. Kept in a small process-wide pool, its
// pages are faulted in once.
class Workspace {
 public:
  // Zero-filled (taken from the pool when it holds one).
  static Workspace take() {
    Workspace w = take_any();
    w.parts_->window.fill(0);
    w.parts_->prev.fill(0);
    w.parts_->head.fill(0);
    return w;
  }
  Workspace copy() const {
    Workspace w = take_any();
    *w.parts_ = *parts_;
    return w;
  }
  Workspace() = default;
  Workspace(Workspace&&) noexcept = default;
  Workspace& operator=(Workspace&& o) noexcept {
    give_back();
    parts_ = std::move(o.parts_);
    return *this;
  }
  ~Workspace() { give_back(); }
  void swap(Workspace& o) noexcept { parts_.swap(o.parts_); }

  std::uint8_t* window() { return parts_->window.data(); }
  const std::uint8_t* window() const { return parts_->window.data(); }
  std::uint16_t* prev() { return parts_->prev.data(); }
  const std::uint16_t* prev() const { return parts_->prev.data(); }
  std::uint16_t* head() { return parts_->head.data(); }

 private:
  struct Parts {
    std::array<std::uint8_t, window_size + 8> window;
    std::array<std::uint16_t, w_size> prev;
    std::array<std::uint16_t, hash_size> head;
  };
  struct Pool {
    static constexpr std::size_t max_kept = 16;  // 4 MiB
    std::mutex mutex;
    std::vector<std::unique_ptr<Parts>> kept;
  };
  static Pool& pool() {
    static Pool p;
    return p;
  }
  // With whatever the memory holds.
  static Workspace take_any() {
    Workspace w;
    {
      std::lock_guard lock(pool().mutex);
      if (!pool().kept.empty()) {
        w.parts_ = std::move(pool().kept.back());
        pool().kept.pop_back();
      }
    }
    if (!w.parts_) w.parts_ = std::make_unique<Parts>();
    return w;
  }
  void give_back() noexcept {
    if (!parts_) return;
    std::lock_guard lock(pool().mutex);
    if (pool().kept.size() < Pool::max_kept) {
      try {
        pool().kept.push_back(std::move(parts_));
      } catch (...) {
      }
    }
    parts_.reset();
  }
  std::unique_ptr<Parts> parts_;
};

using Tail = WindowMemory::Tail;

// The start of a column of a save, once the columns before it are known: the vector it is
// appended to and the stale bytes past its end in the window it finds.
struct ColumnStart {
  ColumnSink sink;
  Tail tail;
};

class Deflater {
 public:
  // `tail`: the window's bytes past the end of the input (see WindowMemory).
  Deflater(std::span<const std::uint8_t> input, Bytes& out, const Tail& tail)
      : input_(input), ws_(Workspace::take()), bits_(out) {
    symbols_.resize(lit_bufsize);
    init_block();
    put_tail(tail);
  }

  // Compresses the whole input, appended to `sink` (updated).
  void run(ColumnSink& sink) {
    exact_.emplace(sink);
    start_new_call();
    compress();
    exact_->finish(bits_.whole_bytes());
  }

  // Compresses the whole input before the sink's state at its start may be known (other columns
  // before it still being compressed). Until `start` is ready the reads are guessed, from the
  // state `predict` foresees at each flush (or a vector with room to spare); the guesses are
  // checked once it is, and compression resumes from the first flush guessed wrongly. Publishes
  // its progress to `progress` (optional) at each flush. Returns the sink's state after this column.
  // The stale bytes past the input's end are guessed too (the tail given to the constructor);
  // when the true ones differ, compression starts over.
  ColumnSink run_ahead(const std::shared_future<ColumnStart>& start, std::function<ColumnSink()> predict = {},
                       Progress* progress = nullptr) {
    progress_ = progress;
    if (start.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      sink_ = start.get().sink;
      put_tail(start.get().tail);
      run(sink_);
      return sink_;
    }
    predict_ = std::move(predict);
    start_ = start;
    if (reads_tail()) {
      tail_ = tail_in_window();
      initial_.emplace(save());
    }
    start_new_call();
    compress();
    while (!exact_) {
      std::optional<bool> decision = settle(wait_for_start());
      if (!decision) break;  // every guess was right
      if (*decision) start_new_call();
      compress();
    }
    exact_->finish(bits_.whole_bytes());
    return sink_;
  }

 private:
  // ---- The window's bytes past the input -------------------------------------------------

  // Only an input shorter than the window leaves room past its end that it never fills.
  bool reads_tail() const { return input_.size() < window_size; }
  void put_tail(const Tail& tail) {
    if (!reads_tail()) return;
    const std::size_t n = std::min(tail.size(), window_size - input_.size());
    std::memcpy(ws_.window() + input_.size(), tail.data(), n);
  }
  Tail tail_in_window() const {
    Tail t{};
    if (reads_tail())
      std::memcpy(t.data(), ws_.window() + input_.size(), std::min(t.size(), window_size - input_.size()));
    return t;
  }

  // ---- Hashing and the sliding window ----------------------------------------------------

  // Multiplicative hash of the four bytes at pos.
  std::uint32_t hash4(std::size_t pos) const {
    std::uint32_t v;
    std::memcpy(&v, ws_.window() + pos, 4);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return (v * 2654435761u) >> 16;
  }

  // Inserts the string at pos into its hash chain; returns the previous chain head.
  std::uint16_t insert_one(std::size_t pos) {
    const std::uint32_t h = hash4(pos);
    const std::uint16_t head = ws_.head()[h];
    if (head != static_cast<std::uint16_t>(pos)) {
      ws_.prev()[pos & w_mask] = head;
      ws_.head()[h] = static_cast<std::uint16_t>(pos);
    }
    return head;
  }

  // Starts loading the chain head for the string at pos, to be inserted soon.
  void prefetch_head(std::size_t pos) { __builtin_prefetch(ws_.head() + hash4(pos)); }

  void insert_range(std::size_t pos, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) insert_one(pos + i);
  }

  void slide_window() {
    std::memcpy(ws_.window(), ws_.window() + w_size, w_size);
    match_start_ = match_start_ >= w_size ? match_start_ - w_size : 0;
    strstart_ -= w_size;
    block_start_ -= static_cast<std::ptrdiff_t>(w_size);
    if (insert_ > strstart_) insert_ = strstart_;
    // Positions before the new window start become 0 ("none"). A constant count lets the
    // compiler vectorise it.
    auto slide = []<std::size_t n>(std::uint16_t* p, std::integral_constant<std::size_t, n>) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t x = p[i];
        p[i] = x >= w_size ? static_cast<std::uint16_t>(x - w_size) : std::uint16_t{0};
      }
    };
    slide(ws_.head(), std::integral_constant<std::size_t, hash_size>{});
    slide(ws_.prev(), std::integral_constant<std::size_t, w_size>{});
  }

  void fill_window() {
    for (;;) {
      std::size_t more = window_size - lookahead_ - strstart_;
      if (strstart_ >= w_size + max_dist) {
        slide_window();
        more += w_size;
      }
      if (next_in_ == input_.size()) break;
      std::size_t n = std::min(input_.size() - next_in_, more);
      std::memcpy(ws_.window() + strstart_ + lookahead_, input_.data() + next_in_, n);
      next_in_ += n;
      lookahead_ += n;
      if (lookahead_ + insert_ >= min_match) {
        // Re-link the string before the cursor (and any left over), as the reference does.
        std::size_t str = strstart_ - insert_;
        if (str >= 1) insert_one(str + 2 - min_match);
        std::size_t count = insert_;
        if (lookahead_ == 1) --count;
        if (count > 0) {
          insert_range(str, count);
          insert_ -= count;
        }
      }
      if (!(lookahead_ < min_lookahead && next_in_ != input_.size())) break;
    }
  }

  // ---- Match finding -------------------------------------------------------------------

  // Length of the common prefix of a and b (whose first two bytes are known to match), at most
  // max_match. Both have max_match readable bytes.
  static std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b) {
    std::size_t len = 2;
    while (len + 8 <= max_match) {
      std::uint64_t x, y;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      if (std::uint64_t diff = x ^ y) {
        if constexpr (std::endian::native == std::endian::little) return len + std::countr_zero(diff) / 8;
        else return len + std::countl_zero(diff) / 8;
      }
      len += 8;
    }
    while (len < max_match && a[len] == b[len]) ++len;
    return len;
  }

  // Longest match (of at least three bytes) for the string at strstart_ along the hash chain
  // from cur. Returns (length, start); a length below three means none.
  std::pair<std::size_t, std::size_t> longest_match(std::uint16_t cur) const {
    const std::uint8_t* win = ws_.window();
    const std::uint8_t* scan = win + strstart_;
    std::size_t match_start = match_start_;
    std::size_t best_len = min_match - 1;
    std::size_t chain = max_chain;
    if (best_len >= good_match) chain >>= 2;
    const std::size_t limit = strstart_ > max_dist ? strstart_ - max_dist : 0;

    // Cheap test on the first bytes and on the bytes around best_len; only candidates passing
    // it can be longer than the best so far.
    auto same = []<class Word>(const std::uint8_t* a, const std::uint8_t* b, Word) {
      Word x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      return x == y;
    };
    auto could_improve = [&](std::size_t c) {
      const std::uint8_t* m = win + c;
      if (best_len < 4) return same(m + best_len - 1, scan + best_len - 1, std::uint16_t{}) && same(m, scan, std::uint16_t{});
      if (best_len < 8) return same(m + best_len - 3, scan + best_len - 3, std::uint32_t{}) && same(m, scan, std::uint32_t{});
      return same(m + best_len - 7, scan + best_len - 7, std::uint64_t{}) && same(m, scan, std::uint64_t{});
    };

    // Walks the chain to the next candidate that could improve; false when the search ends on
    // the way. This walk is most of the matcher's time, and each step waits for the load of the
    // one before: the links of positions in the upper half of the window are read with the half
    // subtracted in the address (a constant offset) instead of masking the position, which
    // would add an instruction to every step.
    const std::uint16_t* prev = ws_.prev();
    auto skip_to_candidate = [&] {
      // The first step masks: a search that ends within a step or two (most of them, on input
      // that hardly repeats) would mispredict the choice of half.
      if (could_improve(cur)) return true;
      if (--chain == 0) return false;
      cur = prev[cur & w_mask];
      if (cur <= limit) return false;
      for (;;) {
        if (cur >= w_size) {
          do {
            if (could_improve(cur)) return true;
            if (--chain == 0) return false;
            cur = prev[cur - w_size];
            if (cur <= limit) return false;
          } while (cur >= w_size);
        } else {
          do {
            if (could_improve(cur)) return true;
            if (--chain == 0) return false;
            cur = prev[cur];
            if (cur <= limit) return false;
          } while (cur < w_size);
        }
      }
    };

    for (;;) {
      // The reference checks this only here, not while skipping candidates below.
      if (cur >= strstart_) break;
      if (!skip_to_candidate()) return {best_len, match_start};
      const std::size_t len = common_length(scan, win + cur);
      if (len > best_len) {
        match_start = cur;
        if (len > lookahead_) return {lookahead_, match_start};
        best_len = len;
        if (best_len >= nice_match) return {best_len, match_start};
      }
      if (--chain == 0) return {best_len, match_start};
      cur = prev[cur & w_mask];
      if (cur <= limit) return {best_len, match_start};
    }
    return {best_len, match_start};
  }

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
  void find_match(Match& m, std::uint16_t hash_head) {
    std::ptrdiff_t dist = static_cast<std::ptrdiff_t>(strstart_) - hash_head;
    if (dist <= static_cast<std::ptrdiff_t>(max_dist) && dist > 0 && hash_head != 0) {
      auto [len, start] = longest_match(hash_head);
      match_start_ = start;
      m.length = static_cast<std::uint16_t>(len);
      m.start = static_cast<std::uint16_t>(start);
      if (m.start >= m.strstart) m.length = 1;
      if (m.length < want_min_match) m.length = 1;
    } else {
      m.start = 0;
      m.length = 1;
    }
  }

  // Puts the strings inside a chosen match into the hash chains; for long matches only the last.
  void insert_match(Match m) {
    if (lookahead_ <= m.length + want_min_match) return;
    if (m.length < want_min_match) return;  // a literal: its position is in the table already
    if (m.length <= 16 * max_insert && lookahead_ >= want_min_match) {
      m.length -= 1;  // the string at strstart is in the table already
      m.strstart += 1;
      if (m.strstart >= m.orgstart) {
        if (m.strstart + m.length > m.orgstart)
          insert_range(m.strstart, m.length);
        else
          insert_range(m.strstart, m.orgstart - m.strstart + 1);
      } else if (m.orgstart < m.strstart + m.length) {
        insert_range(m.orgstart, m.strstart + m.length - m.orgstart);
      }
    } else {
      std::size_t end = m.strstart + m.length;
      if (end >= 1) insert_one(end + 2 - min_match);
    }
  }

  // When the next match can be extended backwards into the current one, lets it take over
  // those bytes, provided the current match shrinks to a single literal or nothing.
  void fizzle_matches(Match& current, Match& next) const {
    if (current.length <= 1) return;
    if (current.length > 1 + next.start) return;
    if (current.length > 1 + next.strstart) return;
    const std::uint8_t* win = ws_.window();
    if (win[next.start - current.length + 1] != win[next.strstart - current.length + 1]) return;

    const std::size_t limit = next.strstart > max_dist ? next.strstart - max_dist : 0;
    Match c = current;
    Match n = next;
    std::size_t changed = 0;
    // Compare backwards from just before both starts.
    for (std::size_t back = 1; back <= next.start && win[next.start - back] == win[next.strstart - back]; ++back) {
      if (c.length < 1 || n.strstart <= limit || n.length >= 256 || n.start <= 1) break;
      --n.strstart;
      --n.start;
      ++n.length;
      --c.length;
      ++changed;
    }
    if (changed == 0) return;
    if (c.length <= 1 && n.length != 2) {
      ++n.orgstart;
      current = c;
      next = n;
    }
  }

  bool emit_match(const Match& m) {
    bool flush = false;
    if (m.length < want_min_match) {
      for (std::size_t i = 0; i < m.length; ++i) {
        flush |= tally_literal(ws_.window()[strstart_ + i]);
        --lookahead_;
      }
      return flush;
    }
    flush = tally_match(m.strstart - m.start, m.length - min_match);
    lookahead_ -= m.length;
    return flush;
  }

  // The level-6 loop. The reference keeps the current and look-ahead matches in locals of one
  // call: where a call ends they are lost and the next call starts afresh, as here.
  void compress() {
    // The matches live in locals here (kept in registers); the members hold them across flushes.
    Match current = current_;
    Match next = next_;
    for (;;) {
      if (lookahead_ < min_lookahead) {
        fill_window();
        if (lookahead_ < min_lookahead && !finishing_) {
          // A call without the finish flag returns at the end of the input; the next finishes.
          if (exact_)
            exact_->input_ended();
          else
            events_.push_back({0, true});
          finishing_ = true;
          continue;
        }
        if (lookahead_ == 0) break;
        next.length = 0;
      }

      if (next.length > 0) {
        current = next;
        next.length = 0;
        prefetch_head(current.strstart + current.length);
      } else {
        std::uint16_t hash_head = 0;
        if (lookahead_ >= want_min_match) hash_head = insert_one(strstart_);
        current.strstart = static_cast<std::uint16_t>(strstart_);
        current.orgstart = current.strstart;
        find_match(current, hash_head);
      }

      insert_match(current);

      // Look one match ahead: the match starting where the current one ends.
      if (lookahead_ > min_lookahead &&
          static_cast<std::size_t>(current.strstart + current.length) < window_size - min_lookahead) {
        strstart_ = current.strstart + current.length;
        std::uint16_t hash_head = insert_one(strstart_);
        prefetch_head(strstart_ + 1);
        next.strstart = static_cast<std::uint16_t>(strstart_);
        next.orgstart = next.strstart;
        find_match(next, hash_head);
        if (next.length >= want_min_match) fizzle_matches(current, next);
        strstart_ = current.strstart;
      } else {
        next.length = 0;
      }

      bool flush = emit_match(current);
      strstart_ += current.length;
      if (flush) {
        flush_block(false);
        current_ = current;
        next_ = next;
        if (call_ends_at_flush()) start_new_call();
        current = current_;
        next = next_;
      }
    }
    current_ = current;
    next_ = next;
    insert_ = std::min(strstart_, min_match - 1);
    flush_block(true);
  }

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
  bool call_ends_at_flush() {
    constexpr std::size_t max_checkpoints = 32;  // then wait for the start instead of guessing on
    if (progress_) {
      progress_->consumed.store(next_in_ - lookahead_, std::memory_order_relaxed);
      progress_->written.store(bits_.whole_bytes(), std::memory_order_relaxed);
    }
    if (!exact_ && (checkpoints_.size() >= max_checkpoints ||
                    start_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
      if (std::optional<bool> decision = settle(wait_for_start())) return *decision;
    }
    if (exact_) return exact_->flush(bits_.whole_bytes());
    checkpoints_.push_back(save());
    return guess_flush(bits_.whole_bytes());
  }

  // The guess for a flush that brought the stream to `produced`: the reads from the state now
  // foreseen, through every event so far.
  bool guess_flush(std::size_t produced) {
    ColumnSink start = predict_ ? predict_() : ColumnSink{0, std::numeric_limits<std::size_t>::max() / 4};
    ReadModel model(start);
    for (const ReadModel::Event& e : events_) {
      if (e.produced == 0)
        model.input_ended();
      else
        model.flush(e.produced);
    }
    const bool ends = model.flush(produced);
    events_.push_back({produced, ends});
    return ends;
  }

  // The true start, once the columns before are done. Those often finish within a few
  // milliseconds: polling that long (yielding to any other thread that wants the processor)
  // spares the wait for a sleeping thread to be woken, which can take milliseconds on a busy
  // machine; polling longer costs more processor time than it saves.
  const ColumnStart& wait_for_start() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
    while (start_.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    return start_.get();
  }

  // Switches to the true reads from `start`, replaying the guessed events. Returns nothing when
  // all guesses were right; otherwise restores the first flush guessed wrongly and returns its
  // true answer. A wrong guess of the window's stale bytes restores the very start.
  std::optional<bool> settle(const ColumnStart& start) {
    sink_ = start.sink;
    exact_.emplace(sink_);
    if (initial_) {
      const bool same_tail = start.tail == tail_;
      if (!same_tail) {
        restore(*initial_);
        put_tail(start.tail);
      }
      initial_.reset();
      if (!same_tail) {
        events_.clear();
        checkpoints_.clear();
        return true;  // a fresh call from the start
      }
    }
    std::optional<bool> decision;
    std::size_t flushes = 0;
    for (const ReadModel::Event& e : events_) {
      if (e.produced == 0) {
        exact_->input_ended();
        continue;
      }
      bool ends = exact_->flush(e.produced);
      if (ends != e.ended_call) {
        restore(checkpoints_[flushes]);
        decision = ends;
        break;
      }
      ++flushes;
    }
    events_.clear();
    checkpoints_.clear();
    return decision;
  }

  // The compressor's state just after a block flush.
  struct Checkpoint {
    Workspace ws;
    std::size_t next_in, strstart, lookahead, insert, match_start;
    std::ptrdiff_t block_start;
    Match current, next;
    bool finishing;
    BitWriter::Mark output;
  };
  Checkpoint save() const {
    return {ws_.copy(), next_in_, strstart_, lookahead_, insert_, match_start_, block_start_,
            current_, next_, finishing_, bits_.mark()};
  }
  void restore(Checkpoint& c) {
    ws_.swap(c.ws);
    next_in_ = c.next_in;
    strstart_ = c.strstart;
    lookahead_ = c.lookahead;
    insert_ = c.insert;
    match_start_ = c.match_start;
    block_start_ = c.block_start;
    current_ = c.current;
    next_ = c.next;
    finishing_ = c.finishing;
    bits_.rewind(c.output);
    init_block();
  }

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

  static bool smaller(const TreeNode* tree, int n, int m, const std::uint8_t* depth) {
    return tree[n].freq < tree[m].freq || (tree[n].freq == tree[m].freq && depth[n] <= depth[m]);
  }

  void pqdownheap(const TreeNode* tree, std::size_t k) {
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

  int build_tree(TreeNode* tree, const TreeKind& kind) {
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
      int node = heap_[++heap_len_] = max_code < 2 ? ++max_code : 0;
      tree[node].freq = 1;
      depth_[node] = 0;
      --opt_len_;
      if (stree) static_len_ -= stree[node].len;
    }
    for (std::size_t n = heap_len_ / 2; n >= 1; --n) pqdownheap(tree, n);

    std::size_t node = kind.elems;
    do {
      int n = heap_[1];
      heap_[1] = heap_[heap_len_--];
      pqdownheap(tree, 1);
      int m = heap_[1];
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

  // Code lengths from the tree, limited to kind.max_length as zlib does it.
  void gen_bitlen(TreeNode* tree, const TreeKind& kind, int max_code) {
    const TreeNode* stree = kind.static_tree;
    const std::uint16_t max_length = kind.max_length;
    bl_count_.fill(0);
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
      if (n > max_code) continue;  // not a leaf
      ++bl_count_[bits];
      std::size_t xbits = 0;
      if (static_cast<std::size_t>(n) >= kind.extra_base) xbits = kind.extra_bits[n - kind.extra_base];
      std::size_t f = tree[n].freq;
      opt_len_ += static_cast<std::int64_t>(f * (bits + xbits));
      if (stree) static_len_ += static_cast<std::int64_t>(f * (stree[n].len + xbits));
    }
    if (overflow == 0) return;

    do {
      std::size_t bits = max_length - 1;
      while (bl_count_[bits] == 0) --bits;
      --bl_count_[bits];        // move one leaf down the tree
      bl_count_[bits + 1] += 2;  // and one overflow item as its brother
      --bl_count_[max_length];
      overflow -= 2;
    } while (overflow > 0);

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

  // Counts the code-length symbols needed to send a tree (into the code-length alphabet).
  void scan_tree(TreeNode* tree, int max_code) {
    int prevlen = -1;
    int nextlen = tree[0].len;
    int count = 0;
    int max_count = 7;
    int min_count = 4;
    if (nextlen == 0) {
      max_count = 138;
      min_count = 3;
    }
    tree[max_code + 1].len = 0xffff;  // guard
    for (int n = 0; n <= max_code; ++n) {
      int curlen = nextlen;
      nextlen = tree[n + 1].len;
      if (++count < max_count && curlen == nextlen) continue;
      if (count < min_count) {
        bltree_[curlen].freq = static_cast<std::uint16_t>(bltree_[curlen].freq + count);
      } else if (curlen != 0) {
        if (curlen != prevlen) ++bltree_[curlen].freq;
        ++bltree_[rep_3_6].freq;
      } else if (count <= 10) {
        ++bltree_[repz_3_10].freq;
      } else {
        ++bltree_[repz_11_138].freq;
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

  void send_code(std::size_t c, const TreeNode* tree) { bits_.put(tree[c].freq, tree[c].len); }

  void send_tree(const TreeNode* tree, int max_code) {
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

  std::size_t build_bl_tree() {
    scan_tree(ltree_.data(), l_max_code_);
    scan_tree(dtree_.data(), d_max_code_);
    build_tree(bltree_.data(), TreeKind{nullptr, extra_blbits.data(), 0, bl_codes, max_bl_bits});
    std::size_t max_blindex = bl_codes - 1;
    for (; max_blindex >= 3; --max_blindex)
      if (bltree_[bl_order[max_blindex]].len != 0) break;
    opt_len_ += 3 * (static_cast<std::int64_t>(max_blindex) + 1) + 5 + 5 + 4;
    return max_blindex;
  }

  void compress_block(const TreeNode* ltree, const TreeNode* dtree) {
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
      if (s.dist == 0) {
        add(ltree[s.lc].freq, ltree[s.lc].len);
        drain();
        continue;
      }
      std::size_t lc = s.lc;
      std::size_t code = t.length_code[lc];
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
    bits_.put(static_cast<std::uint32_t>(acc), count);
  }

  void flush_block(bool last) {
    const Tables& t = tables();
    const bool have_input = block_start_ >= 0;
    const std::size_t stored_len = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(strstart_) - block_start_);
    std::int64_t opt_lenb = 0;
    std::int64_t static_lenb = 0;
    std::size_t max_blindex = 0;
    if (symbol_count_ == 0) {
      static_len_ = 7;
    } else {
      l_max_code_ = build_tree(ltree_.data(), TreeKind{t.static_ltree.data(), extra_lbits.data(), literals + 1, l_codes, max_bits});
      d_max_code_ = build_tree(dtree_.data(), TreeKind{t.static_dtree.data(), extra_dbits.data(), 0, d_codes, max_bits});
      max_blindex = build_bl_tree();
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
      bits_.put(static_cast<std::uint32_t>(lcodes - 257), 5);
      bits_.put(static_cast<std::uint32_t>(dcodes - 1), 5);
      bits_.put(static_cast<std::uint32_t>(blcodes - 4), 4);
      for (std::size_t rank = 0; rank < blcodes; ++rank) bits_.put(bltree_[bl_order[rank]].len, 3);
      send_tree(ltree_.data(), static_cast<int>(lcodes) - 1);
      send_tree(dtree_.data(), static_cast<int>(dcodes) - 1);
      compress_block(ltree_.data(), dtree_.data());
    }
    init_block();
    if (last) bits_.align();
    block_start_ = static_cast<std::ptrdiff_t>(strstart_);
  }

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

  ColumnSink sink_;                   // the true vector, for run_ahead
  std::optional<ReadModel> exact_;    // the true reads, once known
  std::function<ColumnSink()> predict_;  // the state foreseen at the start, while guessing
  Progress* progress_ = nullptr;
  std::shared_future<ColumnStart> start_;
  std::vector<ReadModel::Event> events_;   // guessed so far
  std::vector<Checkpoint> checkpoints_;    // one per guessed flush
  Tail tail_{};                            // the stale bytes guessed, while guessing
  std::optional<Checkpoint> initial_;      // the state before compressing, while the tail is a guess
};

}  // namespace

void ColumnSink::append(std::size_t n) {
  if (length + n > capacity) capacity = std::max({capacity * 2, length + n, std::size_t{8}});
  length += n;
}

namespace {

Bytes deflate_with(std::span<const std::uint8_t> data, ColumnSink& sink, const Tail& tail) {
  Bytes out;
  out.reserve(data.size() / 2 + 64);
  {
    Deflater deflater(data, out, tail);
    deflater.run(sink);
  }  // the writer trims `out` to the bytes written
  return out;
}

}  // namespace

WindowMemory::Tail WindowMemory::tail(std::size_t n) const {
  Tail t{};
  if (!window_.empty() && n < window_size) std::memcpy(t.data(), window_.data() + n, std::min(t.size(), window_size - n));
  return t;
}

// Follows the compressor's fills and slides of its window: a fill copies as much input as the
// window has room for; the window slides down by half once the cursor gets near its end, which
// it does for every window that is filled to within a match search of its end, input left or not.
void WindowMemory::take_over(std::span<const std::uint8_t> data) {
  constexpr std::size_t slide_at = w_size + max_dist;
  const std::size_t n = data.size();
  if (window_.empty()) window_.assign(window_size, 0);
  std::uint8_t* w = window_.data();
  std::size_t end = 0;  // of the input in the window
  if (n <= window_size) {
    std::memcpy(w, data.data(), n);
    end = n;
  } else {
    // Every slide while input is left follows a full window: only the last two windows' worth
    // of input stays. The window ends up holding from `base` up to the end, and past that what
    // the full window before the last slide held (from base - w_size).
    const std::size_t slides = (n - window_size + w_size - 1) / w_size;
    const std::size_t base = slides * w_size;
    end = n - base;
    std::memcpy(w, data.data() + base, end);
    std::memcpy(w + end, data.data() + base - w_size + end, window_size - end);
  }
  if (end >= slide_at) std::memcpy(w, w + w_size, w_size);
}

Bytes deflate_raw(std::span<const std::uint8_t> data, ColumnSink& sink, WindowMemory& memory) {
  Bytes out = deflate_with(data, sink, memory.tail(data.size()));
  memory.take_over(data);
  return out;
}

Bytes deflate_raw(std::span<const std::uint8_t> data) {
  ColumnSink fresh;
  return deflate_with(data, fresh, Tail{});
}

// ---- ColumnDeflater ------------------------------------------------------------------------

// Where a column stands. The vector's state is carried along the columns in file order (the
// chain) as far as every column before is known: a long compressed column gets its start
// state when the chain reaches it and passes the chain on once it is done. The window memory
// is carried along the columns as far as every column before is added (its bytes are all it
// needs); a column compressed before that guesses its stale bytes from the memory so far, and is
// compressed again if the guess was wrong.
struct ColumnDeflater::State {
  enum class Kind : std::uint8_t { missing, plain, short_packed, long_packed };
  struct Column {
    Kind kind = Kind::missing;
    bool added = false;
    bool packs = false;    // compressed
    std::size_t size = 0;  // plain: its length
    std::span<const std::uint8_t> data;
    Bytes packed;
    Tail tail_used{};  // short: the stale bytes it was compressed with
    Tail tail{};       // the true ones, once the memory gets here
    std::promise<ColumnStart> start;
    std::shared_future<ColumnStart> start_future = start.get_future().share();
    bool start_given = false;
    bool done = false;      // long: compressed (or failed)
    bool deferred = false;  // long: no thread of its own; compress() or finish() does it
    bool claimed = false;   // long: some thread compresses it
    ColumnSink end;
    Progress progress;
  };

  State(std::size_t n, Guess g) : columns(n), guess(g) {}

  // Column i is added (holds the lock): carries the window memory on as far as it can.
  void added(std::size_t i, std::span<const std::uint8_t> data, bool packs) {
    Column& c = columns.at(i);
    if (c.added) throw std::logic_error("column added twice");
    c.added = true;
    c.packs = packs;
    c.data = data;
    for (; memory_chain < columns.size() && columns[memory_chain].added; ++memory_chain) {
      Column& m = columns[memory_chain];
      if (!m.packs) continue;
      m.tail = memory.tail(m.data.size());
      memory.take_over(m.data);
    }
  }
  // The stale bytes for compressing column i: the true ones once the memory got there, else a
  // guess from the memory so far. Holds the lock.
  Tail tail_for(std::size_t i) const { return memory_chain > i ? columns[i].tail : memory.tail(columns[i].data.size()); }

  // Moves the chain on as far as the columns allow. Holds the lock.
  void advance() {
    while (chain < columns.size()) {
      Column& c = columns[chain];
      switch (c.kind) {
        case Kind::missing:
          return;
        case Kind::plain:
          sink.append(c.size);
          break;
        case Kind::short_packed:
          // Compressed with stale bytes guessed wrongly: again, with the true ones (a column this
          // short is compressed in a moment). The memory is here: every column before is added.
          if (c.tail_used != c.tail) {
            ColumnSink fresh;
            c.packed = deflate_with(c.data, fresh, c.tail);
            c.tail_used = c.tail;
          }
          ReadModel(sink).finish(c.packed.size());  // its one block arrives at the end
          break;
        case Kind::long_packed:
          if (!c.start_given) {
            c.start.set_value(ColumnStart{sink, c.tail});
            c.start_given = true;
          }
          if (!c.done || failure) return;
          sink = c.end;
          break;
      }
      ++chain;
    }
  }

  // The state foreseen before column i while the columns before it are still being compressed:
  // what is known, and for a column still running, as much output again per input as so far.
  ColumnSink predict_start(std::size_t i) {
    std::lock_guard lock(mutex);
    ColumnSink s = sink;
    for (std::size_t j = chain; j < i && j < columns.size(); ++j) {
      Column& c = columns[j];
      switch (c.kind) {
        case Kind::missing:
          break;  // not written yet: nothing foreseen
        case Kind::plain:
          s.append(c.size);
          break;
        case Kind::short_packed:
          ReadModel(s).finish(c.packed.size());
          break;
        case Kind::long_packed: {
          if (c.done && !failure) {
            s = c.end;
            break;
          }
          const std::size_t consumed = c.progress.consumed.load(std::memory_order_relaxed);
          const std::size_t written = c.progress.written.load(std::memory_order_relaxed);
          const double ratio = consumed > 0 ? static_cast<double>(written) / static_cast<double>(consumed) : 0.5;
          ReadModel(s).finish(static_cast<std::size_t>(ratio * static_cast<double>(c.data.size())) + 1);
          break;
        }
      }
    }
    return s;
  }

  // Releases every column still waiting for its start (they fail with `why`). Holds the lock.
  void stop_waiting(std::exception_ptr why) {
    for (Column& c : columns)
      if (c.kind == Kind::long_packed && !c.start_given) {
        c.start.set_exception(why);
        c.start_given = true;
      }
  }

  // Compresses long column i (on any thread); never throws.
  void compress_long(std::size_t i) {
    Column& c = columns[i];
    Bytes packed;
    ColumnSink end;
    std::exception_ptr error;
    try {
      packed.reserve(c.data.size() / 2 + 64);
      Tail tail{};  // guessing room to spare, a fresh window too
      if (guess == Guess::foreseen) {
        std::lock_guard lock(mutex);
        tail = tail_for(i);
      }
      Deflater deflater(c.data, packed, tail);
      std::function<ColumnSink()> predict;
      if (guess == Guess::foreseen) predict = [this, i] { return predict_start(i); };
      end = deflater.run_ahead(c.start_future, std::move(predict), &c.progress);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex);
    c.done = true;
    if (error) {
      if (!failure) failure = error;
      stop_waiting(error);
      return;
    }
    c.packed = std::move(packed);
    c.end = end;
    advance();
  }

  std::mutex mutex;
  std::vector<Column> columns;
  std::size_t chain = 0;  // first column whose start state is not passed on yet
  ColumnSink sink;        // the vector before columns[chain]
  std::size_t memory_chain = 0;  // first column whose stale bytes are not known yet
  WindowMemory memory;           // the window memory before columns[memory_chain]
  std::exception_ptr failure;
  std::vector<std::thread> threads;
  bool finished = false;
  Guess guess;
};

ColumnDeflater::ColumnDeflater(std::size_t columns, Guess guess) : state_(std::make_unique<State>(columns, guess)) {}

ColumnDeflater::~ColumnDeflater() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop_waiting(std::make_exception_ptr(std::runtime_error("column compression stopped")));
  }
  for (auto& t : state_->threads)
    if (t.joinable()) t.join();
}

void ColumnDeflater::add(std::size_t i, std::span<const std::uint8_t> data, bool compress, bool own_thread) {
  State& s = *state_;
  using Kind = State::Kind;
  if (!compress) {
    std::lock_guard lock(s.mutex);
    s.added(i, data, false);
    State::Column& c = s.columns[i];
    c.kind = Kind::plain;
    c.size = data.size();
    s.advance();
    return;
  }
  // A column shorter than one block's symbol budget is compressed in one block whatever the
  // reads: its bytes do not depend on the vector. Those are done at once, here.
  if (data.size() < block_symbols) {
    Tail tail;
    {
      std::lock_guard lock(s.mutex);
      s.added(i, data, true);
      tail = s.tail_for(i);
    }
    ColumnSink fresh;
    Bytes packed = deflate_with(data, fresh, tail);
    std::lock_guard lock(s.mutex);
    State::Column& c = s.columns[i];
    c.kind = Kind::short_packed;
    c.packed = std::move(packed);
    c.tail_used = tail;
    s.advance();
    return;
  }
  std::lock_guard lock(s.mutex);
  s.added(i, data, true);
  State::Column& c = s.columns[i];
  c.kind = Kind::long_packed;
  c.deferred = true;
  if (s.failure) {
    s.stop_waiting(s.failure);  // abandoned already: nothing more to compress
    return;
  }
  if (own_thread) {
    try {
      s.threads.reserve(s.columns.size());
      s.threads.emplace_back([&s, i] { s.compress_long(i); });
      c.deferred = false;
      c.claimed = true;
    } catch (...) {
      // No thread available: finish() compresses it.
    }
  }
  s.advance();
}

bool ColumnDeflater::compress(std::size_t i) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    State::Column& c = s.columns.at(i);
    if (c.kind != State::Kind::long_packed || !c.deferred || c.claimed) return false;
    c.claimed = true;
  }
  s.compress_long(i);
  std::lock_guard lock(s.mutex);
  if (s.failure) std::rethrow_exception(s.failure);
  return true;
}

void ColumnDeflater::abandon(std::exception_ptr why) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.failure) s.failure = why;
  s.stop_waiting(why);
}

std::vector<Bytes> ColumnDeflater::finish() {
  State& s = *state_;
  std::vector<std::size_t> deferred;
  {
    std::lock_guard lock(s.mutex);
    if (s.finished) throw std::logic_error("columns finished twice");
    s.finished = true;
    for (std::size_t i = 0; i < s.columns.size() && !s.failure; ++i) {
      State::Column& c = s.columns[i];
      if (c.kind == State::Kind::missing) {
        s.failure = std::make_exception_ptr(std::logic_error("a column was never added"));
        s.stop_waiting(s.failure);
      } else if (c.kind == State::Kind::long_packed && c.deferred && !c.claimed) {
        c.claimed = true;
        deferred.push_back(i);
      }
    }
  }
  // In file order: each one's start comes from the columns before it, all added and either
  // being compressed elsewhere or here already.
  for (std::size_t i : deferred) s.compress_long(i);
  for (auto& t : s.threads) t.join();
  s.threads.clear();
  if (s.failure) std::rethrow_exception(s.failure);
  std::vector<Bytes> out(s.columns.size());
  for (std::size_t i = 0; i < s.columns.size(); ++i) out[i] = std::move(s.columns[i].packed);
  return out;
}

std::vector<Bytes> deflate_columns(std::span<const std::span<const std::uint8_t>> columns, std::span<const char> compress) {
  auto marked = [&](std::size_t i) { return i < compress.size() && compress[i]; };
  std::size_t last_long = columns.size();
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (marked(i) && columns[i].size() >= block_symbols) last_long = i;
  ColumnDeflater deflater(columns.size());
  // The last long column is compressed on this thread, the others each on a thread of its own.
  for (std::size_t i = 0; i < columns.size(); ++i) deflater.add(i, columns[i], marked(i), i != last_long);
  return deflater.finish();
}

}  // namespace automerge::codec
