#pragma once
// Raw DEFLATE (no zlib header) compression that writes the same bytes as the reference
// implementation, so that saved documents are byte-identical to the reference's.
//
// The reference compresses with a zlib-ng style encoder at its default level (6): the "medium"
// strategy (one match search per position plus one look-ahead search, four-byte hash, chains
// probed up to 128 times, 128-byte matches good enough), blocks of at most 16,383 symbols, and per
// block the smallest of stored, fixed and dynamic Huffman coding (the zlib tree builder with its
// length limiting). It reads the compressed stream into a growing vector; where a read fills up
// at a block boundary the encoder's call ends and its matcher restarts, which changes the bytes,
// so the reads are reproduced too (see ColumnSink).

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "automerge/change.hpp"

namespace automerge::codec {

// The byte vector the reference appends a document's column data to, plain and compressed
// columns alike. Its length and capacity decide how much output the reference's compressor may
// write per call, and so where its matcher restarts: compressing a column depends on them.
struct ColumnSink {
  std::size_t length = 0;
  std::size_t capacity = 0;
  // A plain column of n bytes appended.
  void append(std::size_t n);
};

// The memory the reference's compressor finds its window in. A compressor's window is not cleared
// when it is allocated: each column of a save gets the window the column compressed before it
// left behind (a fresh, zeroed one for the first). The matcher reads up to a match's length past
// the end of its input, so those stale bytes can decide between two candidates at the very end
// (a nearer and a farther one, both reaching the end of the input).
class WindowMemory {
 public:
  // The bytes a compressor of an input of n bytes reads past its end: those at [n, n + tail_size)
  // of this memory (zeros past the window). Only inputs shorter than the window read any.
  static constexpr std::size_t tail_size = 264;
  using Tail = std::array<std::uint8_t, tail_size>;
  Tail tail(std::size_t n) const;
  // A compressor of `data` ran in this memory: it holds that compressor's window now.
  void take_over(std::span<const std::uint8_t> data);

 private:
  std::vector<std::uint8_t> window_;  // empty while all zero
};

// Compresses data into a complete raw DEFLATE stream, as the reference does into a new vector
// with a fresh window. Never fails; any input is accepted.
Bytes deflate_raw(std::span<const std::uint8_t> data);
// The same, for a column appended to `sink`, compressed in the window `memory` holds (both are
// updated): compressing the columns of a save one after another.
Bytes deflate_raw(std::span<const std::uint8_t> data, ColumnSink& sink, WindowMemory& memory);

// The column data of a document chunk (change columns then op columns, in file order) as the
// reference writes it: compress[i] marks the columns to compress. Returns the compressed bytes
// of the marked columns (nothing for the others). Every column longer than a block depends on
// all columns before it; those are compressed on the store's worker pool, each guessing the
// reads until the columns before it are done, and resuming from its first wrong guess. Throws
// std::bad_alloc when memory runs out.
std::vector<Bytes> deflate_columns(std::span<const std::span<const std::uint8_t>> columns, std::span<const char> compress);

// The same for columns that become ready in any order, on any threads: compressing overlaps
// writing the columns still to come. A long column is compressed as soon as every column before
// it has been added (on the store's worker pool, by a thread that calls compress(), or by one
// that would otherwise wait for it); it never waits for a column not added yet, so no thread
// (pool worker or not) can wait for work that only a waiting thread would do. The bytes are
// those of deflate_columns, however the guesses go.
class ColumnDeflater {
 public:
  // How a long column guesses the reads while the columns before it are still being compressed:
  // from the state foreseen by their progress so far, or as if the vector had room to spare and
  // the window were fresh (mostly wrong: for tests of going back to a flush or to the start).
  enum class Guess { foreseen, room_to_spare };
  // `columns`: how many columns the chunk has, in file order.
  explicit ColumnDeflater(std::size_t columns, Guess guess = Guess::foreseen);
  // Stops what still runs and waits for it. Never fails and allocates nothing.
  ~ColumnDeflater();
  ColumnDeflater(const ColumnDeflater&) = delete;
  ColumnDeflater& operator=(const ColumnDeflater&) = delete;

  // Column i (file order) is written: compressed when `compress`, else stored as it is. Its bytes
  // must stay unchanged until finish() returns. A long column goes to the worker pool once the
  // columns before it are added, unless `to_pool` is false: then compress(i), finish() or a
  // thread waiting for it does it. Each column is added once; safe from any thread. Throws
  // std::bad_alloc (compressing a short column here) and std::logic_error (a column added twice).
  void add(std::size_t i, std::span<const std::uint8_t> data, bool compress, bool to_pool = true);
  // Compresses column i on the calling thread now, if it is a long column added with no pool job,
  // every column before it is added and nobody compresses it yet; true when it did. When columns
  // before it are still to come, it goes to the pool as soon as they are all added. Rethrows the
  // first failure.
  bool compress(std::size_t i);
  // Some column will never be added (its writer failed): whatever waits for it stops, and
  // finish() rethrows `why`. Never fails.
  void abandon(std::exception_ptr why) noexcept;
  // Once every column is added: the compressed bytes of each compressed column (nothing for the
  // others), after compressing those nobody took. Rethrows the first failure (std::bad_alloc
  // when memory ran out, or what abandon() was given).
  std::vector<Bytes> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace automerge::codec
