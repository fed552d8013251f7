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

#include <algorithm>
#include <deque>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/change.hpp"
#include "codec_change.hpp"
#include "codec_error.hpp"
#include "huge_pages.hpp"

namespace automerge::codec {

// Columns whose encoded length reaches this many bytes are stored deflated.
inline constexpr std::size_t document_deflate_threshold = 256;

struct DocumentOptions {
  bool deflate = true;  // compress large columns as the reference does
};

// One op row of a document chunk. Actor indexes are into the document's actor table; ids are
// (counter, actor) with counter 0 naming the root object (obj) or HEAD (elem).
struct DocOpRow {
  std::uint64_t obj_ctr = 0;
  std::uint32_t obj_actor = 0;
  const std::string* key = nullptr;  // the map key; nullptr for a list op (then elem)
  std::uint64_t elem_ctr = 0;
  std::uint32_t elem_actor = 0;
  std::uint64_t id_ctr = 0;
  std::uint32_t id_actor = 0;
  bool insert = false;
  Action action = Action::set;
  // The value: a scalar, or (when `value` is nullptr) its stored form as a value column holds it:
  // metadata (length and type code) and raw bytes. Both left empty: null.
  const ScalarValue* value = nullptr;
  std::uint64_t value_meta = 0;
  std::span<const std::uint8_t> value_raw;
  bool expand = false;
  const std::string* mark_name = nullptr;
  std::span<const std::uint64_t> succ;  // (counter << 32) | actor, in Lamport order
};

// Op columns of a document chunk, or some groups of them (so that groups can be written on
// separate threads from the same rows).
enum OpColumnGroup : unsigned {
  op_group_object = 1,  // object ids
  op_group_key = 2,     // keys and elements
  op_group_value = 4,   // values
  op_group_id = 8,      // op ids, insert flags
  op_group_rest = 16,   // actions, successors, marks
  op_group_all = 31,
};
class OpColumnsWriter {
 public:
  explicit OpColumnsWriter(unsigned groups = op_group_all);
  ~OpColumnsWriter();
  OpColumnsWriter(const OpColumnsWriter&) = delete;
  OpColumnsWriter& operator=(const OpColumnsWriter&) = delete;
  void add(const DocOpRow& op);
  // The same as add(op) `count` times, for a writer of the object and key groups only (their
  // fields of a map's ops depend only on the object and the key).
  void add_map_ops(const DocOpRow& op, std::size_t count);
  // The columns of its groups (empty ones included).
  std::vector<ColumnOut> finish();

 private:
  struct Columns;
  unsigned groups_;
  Columns* cols_;
};

// Writes a document chunk row by row: actors sorted by bytes, change rows in application order,
// op rows in the canonical order (the caller's duty; see above).
class DocumentWriter {
 public:
  DocumentWriter(std::vector<ActorId> actors, std::size_t change_count);
  ~DocumentWriter();
  DocumentWriter(const DocumentWriter&) = delete;
  DocumentWriter& operator=(const DocumentWriter&) = delete;

  // dep_rows: rows of the change's deps, ordered by the deps' hashes; each below this row.
  void add_change(std::uint32_t actor, std::uint64_t seq, std::uint64_t max_op, std::int64_t time,
                  std::string_view message, std::span<const std::uint32_t> dep_rows,
                  std::span<const std::uint8_t> extra);
  void add_op(const DocOpRow& op);
  // hashes[i] is the hash of change row i.
  Bytes finish(std::span<const ChangeHash> hashes, const DocumentOptions& options = {});

  // Or the op columns come from OpColumnsWriters in groups, on any threads, in any order, each
  // group compressed while the others are still being written. After the last add_change:
  // begin_op_columns(); then add_op_columns for each group (every op column once), or
  // abandon_op_columns when a group cannot be written; then finish_op_columns.
  void begin_op_columns();
  // Hands over a group. `compress_here`: its long columns are compressed by this call, on the
  // calling thread (which may then wait for the groups before them: a thread may do this only
  // once it has handed over every group it writes), instead of threads of their own. Safe from
  // any thread.
  void add_op_columns(std::vector<ColumnOut> group, bool compress_here);
  // Once every group is handed over: compresses here, in file order, the long columns no thread
  // took (where a thread could not be started).
  void compress_op_columns();
  // A group will never come: calls waiting for it stop, and finish_op_columns rethrows `why`.
  void abandon_op_columns(std::exception_ptr why);
  Bytes finish_op_columns(std::span<const ChangeHash> hashes);

 private:
  struct Columns;
  Bytes lay_out(std::span<const ChangeHash> hashes, std::span<const ColumnOut> change_cols,
                std::span<const char> change_deflated, std::span<const ColumnOut> op_cols,
                std::span<const char> op_deflated) const;
  std::vector<ActorId> actors_;
  std::vector<char> is_dep_;
  Columns* cols_;
};

// changes[i] must have hash hashes[i]; changes in application (causal) order.
Result<Bytes> encode_document(std::span<const Change> changes, std::span<const ChangeHash> hashes,
                              const DocumentOptions& options = {});

// A document chunk's content as rows, for building a document straight from them. Actor indexes
// are into `actors`; ids are packed as (counter << 32) | actor.
struct DocChange {
  std::uint32_t actor = 0;
  std::uint64_t seq = 0, start_op = 0, max_op = 0;
  std::int64_t time = 0;
  std::string_view message;
  std::vector<std::uint32_t> deps;  // rows of earlier changes
  std::span<const std::uint8_t> extra;
  ChangeHash hash{};
  Bytes chunk;  // the change as a canonical type-1 chunk
};
// One stored op (48 bytes: a big document has one per op, filled while its rows are decoded).
struct DocOp {
  std::uint64_t id;
  std::uint64_t obj;  // 0 = the root
  union {
    std::uint64_t elem;    // list ops: the element (0 = HEAD)
    std::uint64_t key_at;  // map ops: the key is bytes [key_at, key_at + key_length) of the key column
  };
  std::uint64_t value_at;  // the value: bytes [value_at, value_at + value_length) of the raw column
  std::uint32_t value_length;
  std::uint32_t change;  // row of its change
  std::uint32_t key_length;
  Action action;
  std::uint8_t value_type : 4;
  std::uint8_t map_key : 1;
  std::uint8_t insert : 1;
  std::uint8_t expand : 1;
};
static_assert(sizeof(DocOp) == 48);
// A deletion recreated from a successor that is not stored: object and key of the first op it supersedes.
struct DocDel {
  std::uint64_t obj, elem;
  std::string_view key;
  bool map_key;
};
struct DocumentRows {
  std::vector<ActorId> actors;
  std::vector<ChangeHash> heads;      // as stored, sorted
  std::vector<DocChange> changes;     // in row (application) order
  std::vector<DocOp, detail::LargeAllocator<DocOp>> ops;  // stored ops in row order (deletions are not stored)
  template <class T>
  using Large = std::vector<T, detail::LargeAllocator<T>>;  // arrays of one entry per op: huge pages
  // Successors, kept for the ops that have any (few do): succ_ops[j] is the row of the j-th such
  // op, in row order, and its successors are succ[succ_first[j] .. succ_first[j + 1]).
  std::vector<std::uint32_t> succ_ops, succ_first;
  // Successors of ops[i]: succ[succ_begin(i) .. succ_end(i)) (found by a search).
  std::uint32_t succ_begin(std::size_t i) const { return succ_first.empty() ? 0 : succ_first[succ_at(i)]; }
  std::uint32_t succ_end(std::size_t i) const {
    const std::size_t j = succ_at(i);
    return succ_first.empty() ? 0 : succ_first[j < succ_ops.size() && succ_ops[j] == i ? j + 1 : j];
  }
  std::size_t succ_at(std::size_t i) const {
    return static_cast<std::size_t>(std::lower_bound(succ_ops.begin(), succ_ops.end(), i) - succ_ops.begin());
  }
  Large<std::uint64_t> succ;
  Large<std::uint32_t> succ_change;  // row of the change of each successor
  std::vector<std::pair<std::uint32_t, std::string_view>> marks;  // (op row, mark name)
  std::span<const std::uint8_t> raw_values;  // the raw value column
  std::span<const std::uint8_t> key_strings;  // the key string column
  std::deque<Bytes> inflated;  // data of deflated columns, which the views above point into

  // Each change's op counters as slots: slots[slot_base[c] + counter - start_op] is the stored
  // row, or del_bit | index into dels. The slots with preds (those some op names as a
  // successor), ascending, and where the preds of each begin in the order of the successors
  // (pred_first has one more entry at the end).
  static constexpr std::uint32_t del_bit = 0x80000000u;
  Large<std::uint32_t> slots;
  std::vector<std::size_t> slot_base;
  std::vector<DocDel> dels;
  std::vector<std::uint32_t> pred_slots, pred_first;

  // The value of a stored op (checked when decoded).
  ScalarValue value(const DocOp& op) const;
  // The key of a stored map op.
  std::string_view key(const DocOp& op) const {
    return {reinterpret_cast<const char*>(key_strings.data()) + op.key_at, op.key_length};
  }
};
// Decodes the body of a document chunk into rows with every check of the format; the views
// point into `body` and the result. verify_document then rebuilds every change's canonical chunk
// and hash and checks the stored heads ("mismatching heads"); it only reads the ops, so it may
// run while another thread reads them too.
Result<DocumentRows> decode_document_rows(std::span<const std::uint8_t> body, Budget& budget);
Result<void> verify_document(DocumentRows& rows);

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
// The changes of a document chunk's rows (decode_document is decode_document_rows + this).
DecodedDocument changes_of(DocumentRows rows);
// One chunk split off by read_chunk.
Result<FileChunk> decode_chunk(const ChunkView& chunk, Budget& budget);
// Every chunk of a file, in order. An empty input gives no chunks. Bundle chunks are rejected.
Result<std::vector<FileChunk>> decode_file(std::span<const std::uint8_t> bytes);

}  // namespace automerge::codec
