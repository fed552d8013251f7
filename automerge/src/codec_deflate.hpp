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

#include <cstdint>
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

// Compresses data into a complete raw DEFLATE stream, as the reference does into a new vector.
// Never fails; any input is accepted.
Bytes deflate_raw(std::span<const std::uint8_t> data);
// The same, for a column appended to `sink` (which is updated).
Bytes deflate_raw(std::span<const std::uint8_t> data, ColumnSink& sink);

// The column data of a document chunk (change columns then op columns, in file order) as the
// reference writes it: compress[i] marks the columns to compress. Returns the compressed bytes
// of the marked columns (nothing for the others). Every column longer than a block depends on
// all columns before it; those are compressed on threads of their own, each guessing the reads
// until the columns before it are done, and resuming from its first wrong guess.
std::vector<Bytes> deflate_columns(std::span<const std::span<const std::uint8_t>> columns, std::span<const char> compress);

}  // namespace automerge::codec
