/*
 * Decodes and encodes the column format of chunks. Budget holds the remaining allowance of rows,
 * ops and inflated bytes for one load, and each column decoder charges it before its output grows,
 * so a small input cannot describe an enormous vector. The uLEB, delta and string decoders share
 * decode_rle and differ only in how they read one value and in post-processing. Boolean columns
 * use alternating run lengths instead. encode_value and decode_value map a scalar to a metadata
 * word (length shifted left four bits, type code in the low four) plus raw bytes. On the write
 * side, compress_columns deflates large columns, possibly on pool threads, and lay_out_columns
 * writes the metadata and joins the data of the non-empty columns.
 */
#include "codec_columns.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <thread>

#include "codec_chunk.hpp"
#include "worker_pool.hpp"

namespace automerge::codec {

Budget Budget::for_input(std::size_t input_size) {
  Budget b;
  b.rows = max_file_values;
  b.ops = max_file_ops;
  // The product is taken in 64 bits, so the limit on inflated output grows with the input size and
  // a large input cannot make it wrap.
  b.inflated_bytes = max_inflate_ratio * static_cast<std::uint64_t>(input_size);
  return b;
}

Result<void> Budget::take_ops(std::uint64_t n) {
  // Each take method leaves the remaining amount unchanged when it fails.
  if (n > ops) return fail("the document is too large: more than " + std::to_string(max_file_ops) + " ops");
  ops -= n;
  return {};
}

Result<void> Budget::take_rows(std::uint64_t n) {
  if (n > rows) return fail("column data describes more values than the file can hold");
  rows -= n;
  return {};
}

Result<void> Budget::take_inflated(std::uint64_t n) {
  // The allowance may be shared by threads decoding in parallel. When compare_exchange_weak fails
  // it reloads left, so the check runs again against the newest value, and no thread can take more
  // than remains. Relaxed order is enough because the counter is the only thing kept in step.
  if (shared_inflated) {
    std::uint64_t left = shared_inflated->load(std::memory_order_relaxed);
    do {
      if (n > left) return fail("compressed data inflates beyond the allowed size");
    } while (!shared_inflated->compare_exchange_weak(left, left - n, std::memory_order_relaxed));
    return {};
  }
  if (n > inflated_bytes) return fail("compressed data inflates beyond the allowed size");
  inflated_bytes -= n;
  return {};
}

namespace {

// Written as limit - have so that count + have cannot overflow; this needs have <= limit, which
// holds because every earlier append was checked. For example, with limit 10 and have 7, a count
// of 4 exceeds 3 and fails.
Result<void> within(std::uint64_t count, std::size_t have, std::uint64_t limit) {
  if (count > limit - have) return fail("a column describes more rows than the others");
  return {};
}

// Generic RLE decoder: read(Reader&) -> Result<T>.
template <class T, class Read>
Result<std::vector<std::optional<T>>> decode_rle(std::span<const std::uint8_t> data, Budget& budget,
                                                 std::uint64_t limit, Read read) {
  std::vector<std::optional<T>> out;
  Reader r(data);
  // Each run starts with an sLEB n. A positive n repeats one value, a negative n gives -n literal
  // values, and zero is followed by a uLEB count of nulls.
  while (!r.done()) {
    TABRIN_TRY(std::int64_t n, r.sleb());
    if (n > 0) {
      // The limit and the budget are both checked before the insert, so no memory is allocated for
      // a run that would be refused.
      TABRIN_CHECK(within(static_cast<std::uint64_t>(n), out.size(), limit));
      TABRIN_CHECK(budget.take_rows(static_cast<std::uint64_t>(n)));
      TABRIN_TRY(T v, read(r));
      // For example, the run 3 followed by 7 gives 7, 7, 7.
      out.insert(out.end(), static_cast<std::size_t>(n), std::optional<T>(v));
    } else if (n < 0) {
      // Negating INT64_MIN overflows, so that run length cannot be used.
      if (n == INT64_MIN) return fail("bad run length in column");
      std::uint64_t count = static_cast<std::uint64_t>(-n);
      // every literal value takes at least one byte
      if (count > r.remaining()) return fail("truncated column data");
      TABRIN_CHECK(within(count, out.size(), limit));
      TABRIN_CHECK(budget.take_rows(count));
      for (std::uint64_t i = 0; i < count; ++i) {
        TABRIN_TRY(T v, read(r));
        out.emplace_back(std::move(v));
      }
    } else {
      TABRIN_TRY(std::uint64_t count, r.uleb());
      TABRIN_CHECK(within(count, out.size(), limit));
      TABRIN_CHECK(budget.take_rows(count));
      // For example, the run 0 followed by 2 gives two nulls.
      out.insert(out.end(), static_cast<std::size_t>(count), std::nullopt);
    }
  }
  return out;
}

}  // namespace

Result<std::vector<std::optional<std::uint64_t>>> decode_uleb_column(std::span<const std::uint8_t> data,
                                                                     Budget& budget, std::uint64_t limit) {
  return decode_rle<std::uint64_t>(data, budget, limit, [](Reader& r) { return r.uleb(); });
}

Result<std::vector<std::optional<std::int64_t>>> decode_delta_column(std::span<const std::uint8_t> data,
                                                                     Budget& budget, std::uint64_t limit) {
  TABRIN_TRY(auto deltas, decode_rle<std::int64_t>(data, budget, limit, [](Reader& r) { return r.sleb(); }));
  std::int64_t prev = 0;
  // Each stored value is a difference from the previous non-null value, starting from 0, and a
  // null leaves the running value unchanged. For example, 5, null, -2 gives 5, null, 3.
  for (auto& d : deltas) {
    if (!d) continue;
    std::int64_t next;
    // A sum that leaves the int64 range fails the column instead of wrapping.
    if (__builtin_add_overflow(prev, *d, &next)) return fail("delta column overflows 64 bits");
    *d = next;
    prev = next;
  }
  return deltas;
}

Result<std::vector<std::optional<std::string_view>>> decode_string_column(std::span<const std::uint8_t> data,
                                                                          Budget& budget, std::uint64_t limit) {
  // The string_views point into data, so data must outlive the result.
  return decode_rle<std::string_view>(data, budget, limit, [](Reader& r) -> Result<std::string_view> {
    TABRIN_TRY(auto bytes, r.prefixed());
    if (!valid_utf8(bytes)) return fail("invalid UTF-8 in string column");
    return as_chars(bytes);
  });
}

Result<std::vector<bool>> decode_boolean_column(std::span<const std::uint8_t> data, Budget& budget,
                                                std::uint64_t limit) {
  std::vector<bool> out;
  Reader r(data);
  // Runs alternate between false and true, starting with false. A column that starts with true
  // begins with a zero run, so 0, 2, 1 gives true, true, false.
  bool value = false;
  bool first = true;
  while (!r.done()) {
    TABRIN_TRY(std::uint64_t n, r.uleb());
    // Only the first run may be empty, so each sequence of booleans has a single encoding.
    if (n == 0 && !first) return fail("empty run in boolean column");
    TABRIN_CHECK(within(n, out.size(), limit));
    TABRIN_CHECK(budget.take_rows(n));
    out.insert(out.end(), static_cast<std::size_t>(n), value);
    value = !value;
    first = false;
  }
  return out;
}

// Reads one length-prefixed string and rejects it unless it is valid UTF-8, as the string column
// decoder does for each value.
Result<std::string_view> ReadString::operator()(Reader& r) const {
  TABRIN_TRY(auto bytes, r.prefixed());
  if (!valid_utf8(bytes)) return fail("invalid UTF-8 in string column");
  return as_chars(bytes);
}

// Counts the rows of a uLEB column without storing its values. Each value is still read, so
// malformed data still fails, and the rows are still charged to the budget. The running total
// cannot overflow, because the budget bounds the sum.
Result<std::uint64_t> count_uleb_rows(std::span<const std::uint8_t> data, Budget& budget) {
  Reader r(data);
  std::uint64_t rows = 0;
  while (!r.done()) {
    TABRIN_TRY(std::int64_t n, r.sleb());
    std::uint64_t count;
    if (n > 0) {
      count = static_cast<std::uint64_t>(n);
      TABRIN_CHECK(r.uleb());
    } else if (n < 0) {
      if (n == INT64_MIN) return fail("bad run length in column");
      count = static_cast<std::uint64_t>(-n);
      if (count > r.remaining()) return fail("truncated column data");
      for (std::uint64_t i = 0; i < count; ++i) TABRIN_CHECK(r.uleb());
    } else {
      // A zero run is followed by a uLEB count of nulls, as in decode_rle.
      TABRIN_TRY(count, r.uleb());
    }
    TABRIN_CHECK(budget.take_rows(count));
    rows += count;
  }
  return rows;
}

// Appends the value's bytes to raw and returns the metadata word. For example, the string "abc"
// appends three bytes and returns (3 << 4) | 6 = 54.
std::uint64_t encode_value(const ScalarValue& v, Bytes& raw) {
  std::size_t before = raw.size();
  std::uint64_t type = 0;
  // The case labels are the variant alternative indexes in ScalarValue's order.
  switch (v.index()) {
    case 0:  // null
      type = 0;
      break;
    case 1:
      // Booleans have no bytes: type 1 is false and type 2 is true.
      type = std::get<bool>(v) ? 2 : 1;
      break;
    case 2:
      type = 3;
      append_uleb(raw, std::get<Uint>(v).value);
      break;
    case 3:
      type = 4;
      append_sleb(raw, std::get<Int>(v).value);
      break;
    case 4: {
      type = 5;
      std::uint64_t bits = std::bit_cast<std::uint64_t>(std::get<F64>(v).value);
      // The f64 bits are written least significant byte first, whatever the host's byte order.
      for (int i = 0; i < 8; ++i) raw.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
      break;
    }
    case 5: {
      type = 6;
      const auto& s = std::get<std::string>(v);
      raw.insert(raw.end(), s.begin(), s.end());
      break;
    }
    case 6: {
      type = 7;
      const auto& b = std::get<Bytes>(v);
      raw.insert(raw.end(), b.begin(), b.end());
      break;
    }
    case 7:
      type = 8;
      append_sleb(raw, std::get<Counter>(v).value);
      break;
    case 8:
      type = 9;
      append_sleb(raw, std::get<Timestamp>(v).value);
      break;
    case 9: {
      const auto& u = std::get<UnknownValue>(v);
      // The stored code, masked to four bits, and its bytes are written as they were read, so
      // decode_value's default case rebuilds the same value.
      type = u.type_code & 0x0f;
      raw.insert(raw.end(), u.bytes.begin(), u.bytes.end());
      break;
    }
  }
  return (static_cast<std::uint64_t>(raw.size() - before) << 4) | type;
}

Result<ScalarValue> decode_value(std::uint64_t meta, std::span<const std::uint8_t> raw) {
  std::uint64_t type = meta & 0x0f;
  // The number must fill raw exactly; for example, two bytes whose first is a complete one-byte
  // uLEB are rejected.
  auto whole_uleb = [&]() -> Result<std::uint64_t> {
    Reader r(raw);
    TABRIN_TRY(auto v, r.uleb());
    if (!r.done()) return fail("value length does not match its encoding");
    return v;
  };
  auto whole_sleb = [&]() -> Result<std::int64_t> {
    Reader r(raw);
    TABRIN_TRY(auto v, r.sleb());
    if (!r.done()) return fail("value length does not match its encoding");
    return v;
  };
  switch (type) {
    case 0:
    case 1:
    case 2:
      if (!raw.empty()) return fail("value length does not match its type");
      if (type == 0) return ScalarValue{Null{}};
      return ScalarValue{type == 2};
    case 3: {
      TABRIN_TRY(auto v, whole_uleb());
      return ScalarValue{Uint{v}};
    }
    case 4: {
      TABRIN_TRY(auto v, whole_sleb());
      return ScalarValue{Int{v}};
    }
    case 5: {
      if (raw.size() != 8) return fail("f64 value must be 8 bytes");
      std::uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(raw[i]) << (8 * i);
      return ScalarValue{F64{std::bit_cast<double>(bits)}};
    }
    case 6:
      if (!valid_utf8(raw)) return fail("invalid UTF-8 in string value");
      return ScalarValue{std::string(as_chars(raw))};
    case 7:
      return ScalarValue{Bytes(raw.begin(), raw.end())};
    case 8: {
      TABRIN_TRY(auto v, whole_sleb());
      return ScalarValue{Counter{v}};
    }
    case 9: {
      TABRIN_TRY(auto v, whole_sleb());
      return ScalarValue{Timestamp{v}};
    }
    // Codes 10 to 15 become UnknownValue, keeping their bytes.
    default:
      return ScalarValue{UnknownValue{static_cast<std::uint8_t>(type), Bytes(raw.begin(), raw.end())}};
  }
}

// Validates a value as decode_value does, but without building strings or byte vectors.
Result<void> check_value(std::uint64_t meta, std::span<const std::uint8_t> raw) {
  if (raw.size() > UINT32_MAX) return fail("value too long");
  switch (meta & 0x0f) {
    case 6:
      if (!valid_utf8(raw)) return fail("invalid UTF-8 in string value");
      return {};
    case 7:
      return {};
    default:
      // Codes 10 and above accept any bytes, matching decode_value's default case.
      if ((meta & 0x0f) >= 10) return {};
      TABRIN_CHECK(decode_value(meta, raw));  // numbers and flags: nothing to allocate
      return {};
  }
}

Result<ColumnLayout> read_column_layout(Reader& r, bool allow_deflate) {
  ColumnLayout layout;
  TABRIN_TRY(std::uint64_t count, r.uleb());
  // Each column needs at least two bytes (a spec and a length), so more columns than half the
  // remaining bytes cannot fit; this keeps the reserve below from trusting a huge count. For
  // example, 10 bytes left allow at most 5 columns.
  if (count > r.remaining() / 2) return fail("truncated column metadata");
  layout.specs.reserve(count);
  layout.lengths.reserve(count);
  std::optional<std::uint64_t> prev;
  for (std::uint64_t i = 0; i < count; ++i) {
    TABRIN_TRY(std::uint64_t spec, r.uleb());
    TABRIN_TRY(std::uint64_t len, r.uleb());
    if ((spec & deflate_bit) && !allow_deflate) return fail("compressed column in a change chunk");
    std::uint64_t plain = spec & ~deflate_bit;
    // Specs must rise strictly once the deflate bit is removed, which rejects both duplicates and
    // out-of-order columns.
    if (prev && plain <= *prev) {
      return fail(plain == *prev ? "duplicate column " + std::to_string(plain)
                                 : "columns out of order (" + std::to_string(plain) + " after " +
                                       std::to_string(*prev) + ")");
    }
    // The low three bits give the column type; a raw value column must directly follow its
    // metadata column, whose spec is one less.
    if ((plain & 7) == col_value_raw && (!prev || *prev != plain - 1))
      return fail("raw value column " + std::to_string(plain) + " without its metadata column");
    prev = plain;
    // Each length is checked against what remains here, and the total is checked in
    // read_column_data before any data is taken.
    if (len > r.remaining()) return fail("column length exceeds the chunk");
    layout.total_length += len;
    layout.specs.push_back(spec);
    layout.lengths.push_back(len);
  }
  return layout;
}

Result<std::vector<RawColumn>> read_column_data(Reader& r, const ColumnLayout& layout) {
  // Once the total fits, each take below is within range.
  if (layout.total_length > r.remaining()) return fail("column data exceeds the chunk");
  std::vector<RawColumn> out;
  out.reserve(layout.specs.size());
  for (std::size_t i = 0; i < layout.specs.size(); ++i) {
    TABRIN_TRY(auto data, r.take(layout.lengths[i]));
    out.push_back({layout.specs[i], data});
  }
  return out;
}

// Replaces the data of each large column with its DEFLATE form and returns one flag per column
// marking which ones were compressed.
std::vector<char> compress_columns(std::vector<ColumnOut>& columns, std::optional<std::size_t> deflate_threshold) {
  // Columns are compressed independently, so large ones are compressed on worker threads; the
  // bytes are the same as compressing them one after another.
  std::vector<char> deflated(columns.size(), 0);
  std::vector<std::size_t> big;
  std::size_t big_bytes = 0;
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (deflate_threshold && !columns[i].data.empty() && columns[i].data.size() >= *deflate_threshold) {
      big.push_back(i);
      big_bytes += columns[i].data.size();
      deflated[i] = 1;
    }
  auto compress = [&columns](std::size_t i) { columns[i].data = deflate_raw(columns[i].data); };
  constexpr std::size_t parallel_from = 64 * 1024;  // below this a thread costs more than it saves
  std::vector<detail::Job> workers;
  std::size_t inline_from = 0;
  // Threads are used only when there are at least two large columns and they hold at least 64 KiB
  // together.
  if (big.size() > 1 && big_bytes >= parallel_from) {
    // The largest column stays on this thread; every other one is handed to the pool.
    std::sort(big.begin(), big.end(), [&](auto a, auto b) { return columns[a].data.size() > columns[b].data.size(); });
    workers.reserve(big.size());
    for (std::size_t k = 1; k < big.size(); ++k) {
      workers.push_back(detail::run_on_pool([&compress, i = big[k]] { compress(i); }));
      if (!workers.back().started()) compress(big[k]);  // no worker available: do it here
    }
    compress(big[0]);
    std::exception_ptr failed;
    // Every worker is waited for before any rethrow, because the jobs refer to columns and
    // compress, which live in this frame.
    for (auto& w : workers)
      if (auto f = w.wait(); f && !failed) failed = f;
    if (failed) std::rethrow_exception(failed);  // no memory: as if compressed here
    // All large columns are already done, so the loop below does nothing.
    inline_from = big.size();
  }
  for (std::size_t k = inline_from; k < big.size(); ++k) compress(big[k]);
  return deflated;
}

// Empty columns are left out of both the metadata and the data, and the count written first covers
// only the non-empty ones. A column past the end of deflated counts as not compressed.
EncodedColumns lay_out_columns(std::span<const ColumnOut> columns, std::span<const char> deflated) {
  EncodedColumns out;
  std::size_t count = 0, total = 0;
  for (const auto& c : columns)
    if (!c.data.empty()) {
      ++count;
      total += c.data.size();
    }
  append_uleb(out.metadata, count);
  out.data.reserve(total);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto& c = columns[i];
    if (c.data.empty()) continue;
    std::uint64_t spec = c.spec;
    // The deflate bit exists only in the written spec; read_column_layout strips it with
    // deflate_bit.
    if (i < deflated.size() && deflated[i]) spec |= deflate_bit;
    append_uleb(out.metadata, spec);
    append_uleb(out.metadata, c.data.size());
    out.data.insert(out.data.end(), c.data.begin(), c.data.end());
  }
  return out;
}

// The columns are taken by value because compression replaces their data in place.
EncodedColumns write_columns(std::vector<ColumnOut> columns, std::optional<std::size_t> deflate_threshold) {
  std::vector<char> deflated = compress_columns(columns, deflate_threshold);
  return lay_out_columns(columns, deflated);
}

}  // namespace automerge::codec
