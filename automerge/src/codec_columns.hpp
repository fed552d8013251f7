#pragma once
// Column encodings of the binary format: run-length (RLE), delta, boolean, value metadata/raw,
// and the column metadata block. Encoders are canonical: they produce the exact bytes the
// reference implementation writes, which the change hashes depend on.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "automerge/change.hpp"
#include "codec_error.hpp"
#include "codec_leb.hpp"

namespace automerge::codec {

// Column types (low three bits of a column spec).
enum ColumnType : std::uint8_t {
  col_group = 0,
  col_actor = 1,
  col_uleb = 2,
  col_delta = 3,
  col_boolean = 4,
  col_string = 5,
  col_value_meta = 6,
  col_value_raw = 7,
};
constexpr std::uint64_t deflate_bit = 8;
constexpr std::uint64_t column_spec(std::uint64_t id, ColumnType type) { return (id << 4) | type; }

// The largest number of ops (stored ops and deletions together) one file may describe. Run-length
// columns let a file of a few hundred bytes describe any number of ops honestly (a text of a
// million equal characters, a list of nulls, a key overwritten in thousands of changes), so no
// ratio to the file's size can bound them; this absolute cap does, far above any workbook and
// below what would exhaust memory. The reference's own memory holds about half as many (a loaded
// op costs it some 250 bytes in a 4 GB address space); one costs about 200 bytes here, so a file
// claiming the cap costs at most ~7 GB of work, and a claim above it fails before anything is
// allocated. Changes count against the cap too (each costs more than an op).
inline constexpr std::uint64_t max_file_ops = std::uint64_t{1} << 25;
// An op has at most 14 values in its columns and a change 9: the values one file may decode.
inline constexpr std::uint64_t max_file_values = 16 * max_file_ops;
// DEFLATE expands its input at most 1032 times (a 258-byte match in two bits).
inline constexpr std::uint64_t max_inflate_ratio = 1032;

// Caps on what decoding may allocate, shared by every chunk of one file. Memory follows what the
// decoded document really needs: each column is decoded only up to the rows its ops (or changes)
// have, which are counted first without allocating; ops and changes together up to max_file_ops;
// inflated bytes up to the most that DEFLATE can expand the input, which no honest file exceeds.
struct Budget {
  std::uint64_t rows = 0;           // decoded values (all columns together)
  std::uint64_t ops = 0;            // ops and changes
  std::uint64_t inflated_bytes = 0; // bytes produced by inflating compressed data
  // When set, inflated bytes are taken from here instead (columns inflated on several threads at
  // once, each with a copy of the budget, share one allowance).
  std::atomic<std::uint64_t>* shared_inflated = nullptr;

  static Budget for_input(std::size_t input_size);
  Result<void> take_rows(std::uint64_t n);
  Result<void> take_ops(std::uint64_t n);
  Result<void> take_inflated(std::uint64_t n);
};

// ---- RLE encoder (the reference's state machine) -------------------------------------------
// Write(Bytes&, const T&) appends one encoded value.
template <class T, class Write>
class RleEncoder {
 public:
  explicit RleEncoder(Write write = Write{}) : write_(write) {}

  // The common cases (a run or a null run going on, a literal growing) are kept small enough to
  // be inlined; the state changes are out of line.
  void append(const T& v) {
    if (state_ == State::run && v == last_) {
      ++count_;
      return;
    }
    if (state_ == State::literal && !(v == last_)) {
      write_(out_, last_);
      ++literal_count_;
      last_ = v;
      return;
    }
    change(v);
  }

  void append_null() {
    if (state_ == State::nulls || state_ == State::initial_nulls) {
      ++count_;
      return;
    }
    change_to_null();
  }

  void append(const std::optional<T>& v) {
    if (v) append(*v);
    else append_null();
  }

  // The same as appending v (or a null) n times.
  void append_n(const T& v, std::size_t n) {
    if (n == 0) return;
    append(v);
    if (n == 1) return;
    append(v);  // from any state, two equal values in a row make a run of them
    count_ += n - 2;
  }
  void append_nulls(std::size_t n) {
    if (n == 0) return;
    append_null();
    count_ += n - 1;
  }

  Bytes finish() {
    finish_view();
    return std::move(out_);
  }

  // Ends the column and shows its bytes, which stay in the encoder until clear(); clear() keeps
  // the buffer's room for the next column written with this encoder.
  std::span<const std::uint8_t> finish_view() {
    switch (state_) {
      case State::empty:
      case State::initial_nulls:
        break;
      case State::nulls:
        flush_nulls();
        break;
      case State::lone:
      case State::run:
      case State::literal:
        flush_value();
        break;
    }
    state_ = State::empty;
    return out_;
  }
  void clear() {
    out_.clear();
    state_ = State::empty;
    count_ = 0;
    literal_count_ = 0;
  }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  enum class State { empty, initial_nulls, nulls, lone, run, literal };

  [[gnu::noinline]] void change(const T& v) {
    switch (state_) {
      case State::empty:
        last_ = v;
        state_ = State::lone;
        break;
      case State::initial_nulls:
      case State::nulls:
        flush_nulls();
        last_ = v;
        state_ = State::lone;
        break;
      case State::lone:
        if (v == last_) {
          count_ = 2;
          state_ = State::run;
        } else {
          start_literal();
          last_ = v;
          state_ = State::literal;
        }
        break;
      case State::run:
        if (v == last_) {
          ++count_;
        } else {
          flush_run();
          last_ = v;
          state_ = State::lone;
        }
        break;
      case State::literal:
        if (v == last_) {
          flush_literal();
          count_ = 2;
          state_ = State::run;
        } else {
          write_(out_, last_);
          ++literal_count_;
          last_ = v;
        }
        break;
    }
  }

  [[gnu::noinline]] void change_to_null() {
    switch (state_) {
      case State::empty:
        count_ = 1;
        state_ = State::initial_nulls;
        return;
      case State::initial_nulls:
      case State::nulls:
        ++count_;
        return;
      case State::lone:
      case State::run:
      case State::literal:
        flush_value();
        break;
    }
    count_ = 1;
    state_ = State::nulls;
  }

  void flush_nulls() {
    append_sleb(out_, 0);
    append_uleb(out_, count_);
  }
  void flush_run() {
    append_sleb(out_, static_cast<std::int64_t>(count_));
    write_(out_, last_);
  }
  // Writes out the pending non-null value: a run, or the literal it ends.
  void flush_value() {
    if (state_ == State::run) {
      flush_run();
      return;
    }
    if (state_ == State::lone) {
      start_literal();
    } else {
      write_(out_, last_);
      ++literal_count_;
    }
    flush_literal();
  }
  // A literal's values are written straight after a one-byte place for its header (the header of
  // up to 64 values); a longer literal's values are moved up once when it ends.
  void start_literal() {
    literal_at_ = out_.size();
    out_.push_back(0);
    write_(out_, last_);
    literal_count_ = 1;
  }
  void flush_literal() {
    const std::int64_t header = -static_cast<std::int64_t>(literal_count_);
    if (literal_count_ <= 64) {
      out_[literal_at_] = static_cast<std::uint8_t>(header & 0x7f);
    } else {
      Bytes head;
      append_sleb(head, header);
      out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(literal_at_) + 1, head.begin() + 1, head.end());
      std::copy(head.begin(), head.end(), out_.begin() + static_cast<std::ptrdiff_t>(literal_at_));
    }
    literal_count_ = 0;
  }

  Write write_;
  State state_ = State::empty;
  T last_{};
  std::uint64_t count_ = 0;
  std::size_t literal_at_ = 0;
  std::uint64_t literal_count_ = 0;
  Bytes out_;
};

// Values of one LEB128 byte, the most common ones, are written inline.
struct WriteUleb {
  void operator()(Bytes& out, std::uint64_t v) const {
    if (v < 0x80) out.push_back(static_cast<std::uint8_t>(v));
    else append_uleb(out, v);
  }
};
struct WriteSleb {
  void operator()(Bytes& out, std::int64_t v) const {
    if (v >= -0x40 && v < 0x40) out.push_back(static_cast<std::uint8_t>(v & 0x7f));
    else append_sleb(out, v);
  }
};
struct WriteString {
  void operator()(Bytes& out, std::string_view s) const {
    if (s.size() >= 0x80) {
      append_uleb(out, s.size());
      out.insert(out.end(), s.begin(), s.end());
      return;
    }
    const std::size_t at = out.size();
    out.resize(at + 1 + s.size());
    out[at] = static_cast<std::uint8_t>(s.size());
    if (!s.empty()) std::memcpy(out.data() + at + 1, s.data(), s.size());
  }
};
using UlebRle = RleEncoder<std::uint64_t, WriteUleb>;
using StringRle = RleEncoder<std::string_view, WriteString>;

// Delta column: differences from the previous non-null value, RLE of sLEB.
class DeltaEncoder {
 public:
  void append(std::int64_t v) {
    rle_.append(static_cast<std::int64_t>(static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(prev_)));
    prev_ = v;
  }
  void append_null() { rle_.append_null(); }
  void append_nulls(std::size_t n) { rle_.append_nulls(n); }
  void append(const std::optional<std::int64_t>& v) {
    if (v) append(*v);
    else append_null();
  }
  Bytes finish() { return rle_.finish(); }
  std::span<const std::uint8_t> finish_view() { return rle_.finish_view(); }
  void clear() {
    rle_.clear();
    prev_ = 0;
  }
  void reserve(std::size_t bytes) { rle_.reserve(bytes); }

 private:
  RleEncoder<std::int64_t, WriteSleb> rle_;
  std::int64_t prev_ = 0;
};

// Boolean column: alternating run lengths starting with false.
class BooleanEncoder {
 public:
  void append(bool v) {
    if (v == last_) {
      ++count_;
    } else {
      append_uleb(out_, count_);
      last_ = v;
      count_ = 1;
    }
  }
  Bytes finish() {
    finish_view();
    return std::move(out_);
  }
  // As for RleEncoder: the bytes stay here until clear(), which keeps the room.
  std::span<const std::uint8_t> finish_view() {
    if (count_ > 0) append_uleb(out_, count_);
    count_ = 0;
    last_ = false;
    return out_;
  }
  void clear() {
    out_.clear();
    count_ = 0;
    last_ = false;
  }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  Bytes out_;
  bool last_ = false;
  std::uint64_t count_ = 0;
};

// ---- decoders: each yields exactly the column's rows, taking them from the budget ----------
// `limit` is the most rows the column may have (the rows of its ops or changes): a column
// describing more fails before they are allocated.
Result<std::vector<std::optional<std::uint64_t>>> decode_uleb_column(std::span<const std::uint8_t> data,
                                                                     Budget& budget, std::uint64_t limit);
Result<std::vector<std::optional<std::int64_t>>> decode_delta_column(std::span<const std::uint8_t> data,
                                                                     Budget& budget, std::uint64_t limit);
Result<std::vector<std::optional<std::string_view>>> decode_string_column(std::span<const std::uint8_t> data,
                                                                          Budget& budget, std::uint64_t limit);
Result<std::vector<bool>> decode_boolean_column(std::span<const std::uint8_t> data, Budget& budget,
                                                std::uint64_t limit);

// ---- streaming decoders: one row at a time, nothing materialised --------------------------
// A cursor over an absent (empty) column yields null / false forever; over a present column it
// fails once the column's rows are used up. exhausted() tells whether every row was read.
struct ReadUleb {
  Result<std::uint64_t> operator()(Reader& r) const { return r.uleb(); }
};
struct ReadSleb {
  Result<std::int64_t> operator()(Reader& r) const { return r.sleb(); }
};
struct ReadString {
  Result<std::string_view> operator()(Reader& r) const;
};

template <class T, class Read>
class RleCursor {
 public:
  explicit RleCursor(std::span<const std::uint8_t> data) : r_(data), absent_(data.empty()) {}

  Result<std::optional<T>> next() {
    while (left_ == 0) {
      if (absent_) return std::optional<T>{};
      if (r_.done()) return fail("a column has fewer rows than the ops");
      TABRIN_TRY(std::int64_t n, r_.sleb());
      if (n > 0) {
        left_ = static_cast<std::uint64_t>(n);
        kind_ = Kind::run;
        TABRIN_TRY(value_, Read{}(r_));
      } else if (n < 0) {
        if (n == INT64_MIN) return fail("bad run length in column");
        left_ = static_cast<std::uint64_t>(-n);
        kind_ = Kind::literal;
      } else {
        TABRIN_TRY(left_, r_.uleb());
        kind_ = Kind::nulls;
      }
    }
    --left_;
    switch (kind_) {
      case Kind::run:
        return std::optional<T>(value_);
      case Kind::literal: {
        TABRIN_TRY(T v, Read{}(r_));
        return std::optional<T>(std::move(v));
      }
      case Kind::nulls:
        break;
    }
    return std::optional<T>{};
  }
  bool exhausted() const { return left_ == 0 && r_.done(); }

 private:
  enum class Kind { run, literal, nulls };
  Reader r_;
  bool absent_;
  std::uint64_t left_ = 0;
  Kind kind_ = Kind::nulls;
  T value_{};
};
using UlebCursor = RleCursor<std::uint64_t, ReadUleb>;
using StringCursor = RleCursor<std::string_view, ReadString>;

class DeltaCursor {
 public:
  explicit DeltaCursor(std::span<const std::uint8_t> data) : rle_(data) {}
  Result<std::optional<std::int64_t>> next() {
    TABRIN_TRY(auto d, rle_.next());
    if (!d) return d;
    if (__builtin_add_overflow(prev_, *d, &prev_)) return fail("delta column overflows 64 bits");
    return std::optional<std::int64_t>(prev_);
  }
  bool exhausted() const { return rle_.exhausted(); }

 private:
  RleCursor<std::int64_t, ReadSleb> rle_;
  std::int64_t prev_ = 0;
};

class BooleanCursor {
 public:
  explicit BooleanCursor(std::span<const std::uint8_t> data) : r_(data), absent_(data.empty()) {}
  Result<bool> next() {
    while (left_ == 0) {
      if (absent_) return false;
      if (r_.done()) return fail("a column has fewer rows than the ops");
      TABRIN_TRY(left_, r_.uleb());
      value_ = first_ ? false : !value_;
      if (left_ == 0 && !first_) return fail("empty run in boolean column");
      first_ = false;
    }
    --left_;
    return value_;
  }
  bool exhausted() const { return left_ == 0 && r_.done(); }

 private:
  Reader r_;
  bool absent_;
  bool first_ = true;
  bool value_ = false;
  std::uint64_t left_ = 0;
};

// Number of rows of an RLE column of uLEB values, without materialising them.
Result<std::uint64_t> count_uleb_rows(std::span<const std::uint8_t> data, Budget& budget);

// ---- values ---------------------------------------------------------------------------------
// Appends the raw bytes of a value and returns its metadata ((length << 4) | type code).
std::uint64_t encode_value(const ScalarValue& v, Bytes& raw);
// Decodes one value from its metadata and raw bytes; checks the length matches the type.
Result<ScalarValue> decode_value(std::uint64_t meta, std::span<const std::uint8_t> raw);
// The checks of decode_value without making the value.
Result<void> check_value(std::uint64_t meta, std::span<const std::uint8_t> raw);

// ---- column metadata block ------------------------------------------------------------------
struct RawColumn {
  std::uint64_t spec = 0;  // with the deflate bit as written
  std::span<const std::uint8_t> data;
};

// Reads "count, (spec, length)*" and checks order and uniqueness. The data is attached later.
struct ColumnLayout {
  std::vector<std::uint64_t> specs;
  std::vector<std::uint64_t> lengths;
  std::uint64_t total_length = 0;
};
Result<ColumnLayout> read_column_layout(Reader& r, bool allow_deflate);
// Attaches data of the layout's columns, read in order from r.
Result<std::vector<RawColumn>> read_column_data(Reader& r, const ColumnLayout& layout);

// Builds metadata + data from (spec, bytes) pairs in spec order; empty columns are left out.
// With a deflate threshold, columns at least that long are compressed and marked.
struct EncodedColumns {
  Bytes metadata;
  Bytes data;
};
struct ColumnOut {
  std::uint64_t spec;
  Bytes data;
};
EncodedColumns write_columns(std::vector<ColumnOut> columns, std::optional<std::size_t> deflate_threshold = {});
// The two steps of write_columns: compresses (in place) the columns at least `deflate_threshold`
// long and tells which; then writes metadata + data of a group of columns.
std::vector<char> compress_columns(std::vector<ColumnOut>& columns, std::optional<std::size_t> deflate_threshold);
EncodedColumns lay_out_columns(std::span<const ColumnOut> columns, std::span<const char> deflated);

}  // namespace automerge::codec
