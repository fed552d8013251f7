#pragma once
// Document chunks (a whole history in columns) and files made of any sequence of chunks.
//
// Saving: encode_document takes the document's changes in application order (every change
// after all of its deps) with their hashes, and writes one document chunk exactly as the
// reference does: actors sorted, change rows in the given order, ops in the canonical order
// (objects by id with the root first; map ops by key bytes then op id; list ops in list order
// with each element's insert first, then the element's other ops by op id), `del` ops folded
// into successor lists, and columns of at least `document_deflate_threshold` bytes deflated.
//
// Loading: decode_file reads every chunk of a file; a document chunk is turned back into its
// changes (re-encoded and hashed, the stored heads verified), change chunks are decoded.

#include <span>
#include <vector>

#include "automerge/change.hpp"
#include "codec_change.hpp"
#include "codec_error.hpp"

namespace automerge::codec {

// Columns whose encoded length reaches this many bytes are stored deflated.
inline constexpr std::size_t document_deflate_threshold = 256;

struct DocumentOptions {
  bool deflate = true;  // compress large columns as the reference does
};

// changes[i] must have hash hashes[i]; changes in application (causal) order.
Result<Bytes> encode_document(std::span<const Change> changes, std::span<const ChangeHash> hashes,
                              const DocumentOptions& options = {});

struct DecodedDocument {
  std::vector<DecodedChange> changes;  // in row (application) order
  std::vector<ChangeHash> heads;       // as stored, sorted
};
// Decodes the body of a document chunk, reconstructing and verifying its changes.
Result<DecodedDocument> decode_document(std::span<const std::uint8_t> body, Budget& budget);

struct FileChunk {
  ChunkType type = ChunkType::document;  // document, change or compressed change
  std::vector<DecodedChange> changes;    // one for a change chunk
};
// Every chunk of a file, in order. An empty input gives no chunks. Bundle chunks are rejected.
Result<std::vector<FileChunk>> decode_file(std::span<const std::uint8_t> bytes);

}  // namespace automerge::codec
