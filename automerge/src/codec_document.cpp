/*
 * Encodes a list of changes as one document chunk and decodes such a chunk back into changes. On
 * saving, encode_document gives every change a row and every actor an index in the sorted actor
 * list, keeps all ops but deletions, turns each op's preds into successor lists on its targets,
 * and orders ops by object: map ops by key, list ops by a walk of the insertion tree.
 * DocumentWriter turns the rows into columns, compresses the long ones and lays out the chunk with
 * its checksum. The grouped path runs begin_op_columns, then add_op_columns for each group (with
 * compress_op_columns or abandon_op_columns as needed), then finish_op_columns. On loading,
 * decode_rows inflates columns (ColumnInflation, on threads when worth it), reads change rows,
 * then reads op rows in two passes into per-change counter slots and recreates deletions from
 * successors that are not stored; verify_document rebuilds each change's chunk to get its hash and
 * checks the heads, and changes_of turns the rows into Change values.
 */
#include "codec_document.hpp"

#include "worker_pool.hpp"

#include "codec_deflate.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

namespace automerge::codec {

namespace {

// Change columns of a document chunk.
constexpr std::uint64_t ch_actor = 1, ch_seq = 3, ch_max_op = 19, ch_time = 35, ch_message = 53, ch_dep_group = 64,
                        ch_dep_index = 67, ch_extra_meta = 86, ch_extra_raw = 87;
// Op columns of a document chunk.
constexpr std::uint64_t op_obj_actor = 1, op_obj_ctr = 2, op_key_actor = 17, op_key_ctr = 19, op_key_str = 21,
                        op_id_actor = 33, op_id_ctr = 35, op_insert = 52, op_action = 66, op_value_meta = 86,
                        op_value_raw = 87, op_succ_group = 128, op_succ_actor = 129, op_succ_ctr = 131,
                        op_expand = 148, op_mark = 165;

// Every op counter and the actor count are checked against this bound, so that pack() can put a
// counter in the upper 32 bits and an actor index in the lower 32 without either spilling into the
// other.
constexpr std::uint64_t max_counter = 0xffffffffull;

// An op id packed for hashing: counter (< 2^32) in the high half, document actor index below.
inline std::uint64_t pack(std::uint64_t counter, std::uint32_t actor) { return (counter << 32) | actor; }

// Hashes a change hash by taking its own leading bytes, most significant first: on a platform with
// an 8-byte size_t, bytes 0 to 7 of the hash become the bucket value. No mixing is done beyond
// that.
struct HashOfHash {
  std::size_t operator()(const ChangeHash& h) const noexcept {
    std::size_t v = 0;
    for (std::size_t i = 0; i < sizeof(std::size_t); ++i) v = (v << 8) | h[i];
    return v;
  }
};

// ---- saving ---------------------------------------------------------------------------------

struct StoredOp {
  // The op's counter: its change's start_op plus its position among that change's ops, deletions
  // included.
  std::uint64_t counter;
  std::uint32_t actor;  // document actor index
  // Points into the caller's change, so the span of changes passed to encode_document must outlive
  // every use of this entry.
  const ChangeOp* op;
  std::uint32_t change;  // row of its change
  // Left 0 when stored and filled in later by the ordering step from the op's object; it stays 0
  // for ops on the root.
  std::uint64_t obj;     // packed object id, 0 for the root
};

}  // namespace

// One encoder per op column. Only the encoders of the groups chosen in groups_ receive rows, so
// every used column has exactly one row per op added.
struct OpColumnsWriter::Columns {
  UlebRle o_obj_a, o_obj_c, o_key_a, o_id_a, o_action, o_meta, o_succ_n, o_succ_a;
  DeltaEncoder o_key_c, o_id_c, o_succ_c;
  StringRle o_key_s, o_mark;
  BooleanEncoder o_insert, o_expand;
  // Set once any op has its expand flag; finish() drops the whole expand column when it never was
  // set, and lay_out then leaves the column out of the metadata.
  bool any_expand = false;
  // The raw value bytes of every op, appended by encode_value in row order; o_meta holds each
  // value's meta, whose upper bits give the length taken from here.
  Bytes o_raw;
};

// groups is a bitmask of the column groups this writer fills: add() feeds and finish() returns
// only those groups' columns, leaving the rest untouched.
OpColumnsWriter::OpColumnsWriter(unsigned groups) : groups_(groups), cols_(new Columns) {}
OpColumnsWriter::~OpColumnsWriter() { delete cols_; }

// Appends one row to every column of each chosen group. Absent values are written as nulls rather
// than skipped, so that row i of every column still belongs to op i.
void OpColumnsWriter::add(const DocOpRow& op) {
  Columns& c = *cols_;
  if (groups_ & op_group_object) {
    // An object counter of 0 means the root: both object columns get a null instead of an actor
    // and counter.
    if (op.obj_ctr != 0) {
      c.o_obj_a.append(op.obj_actor);
      c.o_obj_c.append(op.obj_ctr);
    } else {
      c.o_obj_a.append_null();
      c.o_obj_c.append_null();
    }
  }
  if (groups_ & op_group_key) {
    // A map key writes nulls in both element columns and the key in the string column; an element
    // key writes a null key string instead.
    if (op.key) {
      c.o_key_a.append_null();
      c.o_key_c.append_null();
      c.o_key_s.append(std::string_view(*op.key));
    } else {
      // HEAD (element counter 0) has no actor, so only the actor is null; its counter is still
      // written as 0.
      if (op.elem_ctr == 0) c.o_key_a.append_null();
      else c.o_key_a.append(op.elem_actor);
      c.o_key_c.append(static_cast<std::int64_t>(op.elem_ctr));
      c.o_key_s.append_null();
    }
  }
  if (groups_ & op_group_value) {
    // encode_value appends the value's bytes to o_raw and returns the meta for this row; an op
    // with no value gets meta 0 and adds no raw bytes.
    if (op.value) c.o_meta.append(encode_value(*op.value, c.o_raw));
    else c.o_meta.append(0);
  }
  if (groups_ & op_group_id) {
    c.o_id_a.append(op.id_actor);
    c.o_id_c.append(static_cast<std::int64_t>(op.id_ctr));
    c.o_insert.append(op.insert);
  }
  if (groups_ & op_group_rest) {
    c.o_action.append(static_cast<std::uint64_t>(op.action));
    // The successor count for this row; the successor columns then get that many rows, so their
    // length is the sum of all counts, not the number of ops.
    c.o_succ_n.append(op.succ.size());
    for (std::uint64_t id : op.succ) {
      // Successor ids are packed with the counter in the upper 32 bits and the document actor
      // index in the lower 32, as pack() builds them.
      c.o_succ_a.append(id & 0xffffffffu);
      c.o_succ_c.append(static_cast<std::int64_t>(id >> 32));
    }
    c.o_expand.append(op.expand);
    c.any_expand = c.any_expand || op.expand;
    if (op.mark_name) c.o_mark.append(std::string_view(*op.mark_name));
    else c.o_mark.append_null();
  }
}

// Appends count identical rows at once for the object and key groups, e.g. count 3 with key "x"
// appends runs of three nulls and three "x". Other groups and element keys need data per row, so a
// writer with any other group or an op without a map key throws std::logic_error instead.
void OpColumnsWriter::add_map_ops(const DocOpRow& op, std::size_t count) {
  if ((groups_ & ~unsigned{op_group_object | op_group_key}) != 0 || !op.key)
    throw std::logic_error("only the object and key groups of map ops can be added in bulk");
  Columns& c = *cols_;
  if (groups_ & op_group_object) {
    if (op.obj_ctr != 0) {
      c.o_obj_a.append_n(op.obj_actor, count);
      c.o_obj_c.append_n(op.obj_ctr, count);
    } else {
      c.o_obj_a.append_nulls(count);
      c.o_obj_c.append_nulls(count);
    }
  }
  if (groups_ & op_group_key) {
    c.o_key_a.append_nulls(count);
    c.o_key_c.append_nulls(count);
    c.o_key_s.append_n(std::string_view(*op.key), count);
  }
}

// Returns the encoded columns of the chosen groups. The groups are pushed in ascending spec order,
// which is the order op_specs lists, so the result is already in file order.
std::vector<ColumnOut> OpColumnsWriter::finish() {
  Columns& c = *cols_;
  std::vector<ColumnOut> cols;
  if (groups_ & op_group_object) {
    cols.push_back({op_obj_actor, c.o_obj_a.finish()});
    cols.push_back({op_obj_ctr, c.o_obj_c.finish()});
  }
  if (groups_ & op_group_key) {
    cols.push_back({op_key_actor, c.o_key_a.finish()});
    cols.push_back({op_key_ctr, c.o_key_c.finish()});
    cols.push_back({op_key_str, c.o_key_s.finish()});
  }
  if (groups_ & op_group_id) {
    cols.push_back({op_id_actor, c.o_id_a.finish()});
    cols.push_back({op_id_ctr, c.o_id_c.finish()});
    cols.push_back({op_insert, c.o_insert.finish()});
  }
  if (groups_ & op_group_rest) cols.push_back({op_action, c.o_action.finish()});
  if (groups_ & op_group_value) {
    cols.push_back({op_value_meta, c.o_meta.finish()});
    cols.push_back({op_value_raw, std::move(c.o_raw)});
  }
  if (groups_ & op_group_rest) {
    cols.push_back({op_succ_group, c.o_succ_n.finish()});
    cols.push_back({op_succ_actor, c.o_succ_a.finish()});
    cols.push_back({op_succ_ctr, c.o_succ_c.finish()});
    Bytes expand_bytes = c.o_expand.finish();
    // An all-false expand column is emptied rather than written, which lay_out treats as an absent
    // column.
    if (!c.any_expand) expand_bytes.clear();
    cols.push_back({op_expand, std::move(expand_bytes)});
    cols.push_back({op_mark, c.o_mark.finish()});
  }
  return cols;
}

// The op columns of a document chunk, in file order (by spec).
constexpr std::uint64_t op_specs[] = {op_obj_actor, op_obj_ctr,  op_key_actor,  op_key_ctr,    op_key_str, op_id_actor,
                                      op_id_ctr,    op_insert,   op_action,     op_value_meta, op_value_raw,
                                      op_succ_group, op_succ_actor, op_succ_ctr, op_expand,     op_mark};
constexpr std::size_t op_column_count = std::size(op_specs);

// Maps a column spec to its position in op_specs by a linear search over the 16 entries; a spec
// that is not an op column throws std::logic_error.
std::size_t op_column_position(std::uint64_t spec) {
  for (std::size_t i = 0; i < op_column_count; ++i)
    if (op_specs[i] == spec) return i;
  throw std::logic_error("not an op column");
}

// State of a DocumentWriter: the change column encoders, one op writer with every group for the
// add_op path, and the columns and deflater of the grouped path.
struct DocumentWriter::Columns {
  UlebRle c_actor, c_dep_n, c_extra_meta;
  DeltaEncoder c_seq, c_max, c_time, c_dep_idx;
  StringRle c_msg;
  Bytes c_extra_raw;
  // Used only by add_op and finish; the grouped path hands over finished op columns and never
  // writes here.
  OpColumnsWriter ops{op_group_all};

  // The change columns, written out.
  std::vector<ColumnOut> finish_changes() {
    // The change columns in ascending spec order, which is their file order. Each encoder's
    // finish() is called here, so this runs once per writer in either path.
    std::vector<ColumnOut> cols;
    cols.push_back({ch_actor, c_actor.finish()});
    cols.push_back({ch_seq, c_seq.finish()});
    cols.push_back({ch_max_op, c_max.finish()});
    cols.push_back({ch_time, c_time.finish()});
    cols.push_back({ch_message, c_msg.finish()});
    cols.push_back({ch_dep_group, c_dep_n.finish()});
    cols.push_back({ch_dep_index, c_dep_idx.finish()});
    cols.push_back({ch_extra_meta, c_extra_meta.finish()});
    cols.push_back({ch_extra_raw, std::move(c_extra_raw)});
    return cols;
  }

  // Op columns handed over in groups (begin_op_columns). The deflater reads the columns' bytes,
  // so it is declared last: destroyed (its work stopped) before them.
  std::mutex group_mutex;
  // Kept here because the deflater reads their bytes until finish_op_columns; lay_out then writes
  // them out.
  std::vector<ColumnOut> change_cols;
  // Indexed by position in op_specs, so columns handed over in any order or from several threads
  // land in file order.
  std::vector<ColumnOut> op_cols = std::vector<ColumnOut>(op_column_count);
  // Marks which positions were handed over; a second hand-over of the same spec throws
  // std::logic_error.
  std::vector<char> op_given = std::vector<char>(op_column_count, 0);
  // Exists only from begin_op_columns until finish_op_columns resets it; op_deflater() throws
  // std::logic_error outside that span.
  std::unique_ptr<ColumnDeflater> deflater;

  ColumnDeflater& op_deflater() {
    if (!deflater) throw std::logic_error("op columns handed over outside begin_op_columns .. finish_op_columns");
    return *deflater;
  }
};

// Takes the document's sorted actor list; change_count only sizes is_dep_ in advance.
DocumentWriter::DocumentWriter(std::vector<ActorId> actors, std::size_t change_count)
    : actors_(std::move(actors)), cols_(new Columns) {
  // is_dep_ gets one flag per change row, set once a later change depends on it; rows left at 0
  // become the chunk's heads.
  is_dep_.reserve(change_count);
}

DocumentWriter::~DocumentWriter() { delete cols_; }

// Appends one change row. dep_rows are row indexes of earlier changes, in the order the dependency
// column should hold them.
void DocumentWriter::add_change(std::uint32_t actor, std::uint64_t seq, std::uint64_t max_op, std::int64_t time,
                                std::string_view message, std::span<const std::uint32_t> dep_rows,
                                std::span<const std::uint8_t> extra) {
  Columns& c = *cols_;
  c.c_actor.append(actor);
  c.c_seq.append(static_cast<std::int64_t>(seq));
  c.c_max.append(static_cast<std::int64_t>(max_op));
  c.c_time.append(time);
  // An empty message is written as null, so an empty message and no message encode the same way.
  if (message.empty()) c.c_msg.append_null();
  else c.c_msg.append(message);
  c.c_dep_n.append(dep_rows.size());
  for (auto d : dep_rows) {
    c.c_dep_idx.append(d);
    // Only rows already added are marked; a row index at or beyond the current row is still
    // written to the column but marks nothing.
    if (d < is_dep_.size()) is_dep_[d] = 1;
  }
  // The extra bytes' meta: length shifted up four bits, low four bits 7, which the decoder
  // requires for this column. Example: 5 extra bytes give 5 << 4 | 7 = 87.
  c.c_extra_meta.append((static_cast<std::uint64_t>(extra.size()) << 4) | 7);
  c.c_extra_raw.insert(c.c_extra_raw.end(), extra.begin(), extra.end());
  // This change's own flag is added after its deps are marked, so a change listing itself is never
  // marked as a dependency.
  is_dep_.push_back(0);
}

void DocumentWriter::add_op(const DocOpRow& op) { cols_->ops.add(op); }

// Finishes every column at once and, when options.deflate is set, compresses those at or above
// document_deflate_threshold before laying out the chunk.
Bytes DocumentWriter::finish(std::span<const ChangeHash> hashes, const DocumentOptions& options) {
  Columns& c = *cols_;
  std::vector<ColumnOut> cols = c.finish_changes();
  std::vector<ColumnOut> op_cols = c.ops.finish();
  // The op writer already returns columns in spec order; sorting keeps file order whatever order
  // finish() pushed them in.
  std::sort(op_cols.begin(), op_cols.end(), [](const auto& a, const auto& b) { return a.spec < b.spec; });
  std::vector<char> deflated(cols.size(), 0);
  std::vector<char> op_deflated(op_cols.size(), 0);
  if (options.deflate) {
    // Every column at once, in file order, as the reference compresses them (each column's
    // bytes depend on the columns written before it).
    std::vector<std::span<const std::uint8_t>> in_file;
    std::vector<char> marked;
    // Change columns come first, then op columns, so index k below is a change column exactly when
    // k < cols.size().
    for (const auto* group : {&cols, &op_cols})
      for (const auto& col : *group) {
        in_file.push_back(col.data);
        marked.push_back(col.data.size() >= document_deflate_threshold);
      }
    // Returns compressed bytes only for marked columns; the unmarked ones keep their plain bytes
    // and no deflate flag.
    std::vector<Bytes> packed = deflate_columns(in_file, marked);
    for (std::size_t k = 0; k < in_file.size(); ++k) {
      if (!marked[k]) continue;
      const bool change = k < cols.size();
      (change ? cols[k] : op_cols[k - cols.size()]).data = std::move(packed[k]);
      (change ? deflated[k] : op_deflated[k - cols.size()]) = 1;
    }
  }
  return lay_out(hashes, cols, deflated, op_cols, op_deflated);
}

// Starts the grouped path: must follow the last add_change and come before any add_op_columns. The
// change columns are finished here and handed to the deflater at positions 0 to count - 1; op
// columns follow at those positions plus their op_specs index.
void DocumentWriter::begin_op_columns() {
  Columns& c = *cols_;
  if (c.deflater) throw std::logic_error("op columns begun twice");
  c.change_cols = c.finish_changes();
  // One position per change column plus one for each of the 16 op columns, whether or not a column
  // is ever non-empty.
  c.deflater = std::make_unique<ColumnDeflater>(c.change_cols.size() + op_column_count);
  for (std::size_t i = 0; i < c.change_cols.size(); ++i) {
    const Bytes& data = c.change_cols[i].data;
    c.deflater->add(i, data, data.size() >= document_deflate_threshold);
  }
}

// Hands over one group of finished op columns, from any thread. With compress_here, this thread
// then compresses what it can of the group instead of leaving it all to the pool.
void DocumentWriter::add_op_columns(std::vector<ColumnOut> group, bool compress_here) {
  Columns& c = *cols_;
  const std::size_t base = c.change_cols.size();
  std::vector<std::size_t> positions;
  {
    // The lock guards op_given and op_cols against groups handed over at the same time; it is
    // released before the deflater is called.
    std::lock_guard lock(c.group_mutex);
    for (auto& col : group) {
      const std::size_t k = op_column_position(col.spec);
      if (c.op_given[k]) throw std::logic_error("op column given twice");
      c.op_given[k] = 1;
      // Moving a vector keeps its buffer, so a span taken from it stays valid while the column
      // sits in op_cols.
      c.op_cols[k] = std::move(col);  // the bytes stay where they are
      positions.push_back(k);
    }
  }
  // Sorted so that columns are added to the deflater in file order and the last long column is the
  // highest position.
  std::sort(positions.begin(), positions.end());
  // Compressing here, a thread would wait for a column before finishing the next: each column
  // but the last gets a thread of its own. Any left without one (none available) is compressed
  // here first, in file order.
  std::size_t last = op_column_count;
  for (std::size_t k : positions)
    if (c.op_cols[k].data.size() >= document_deflate_threshold) last = k;
  for (std::size_t k : positions) {
    const Bytes& data = c.op_cols[k].data;
    // to_pool is false only for last and only with compress_here: that column is left for this
    // thread, every other long column goes to the pool once the columns before it are added.
    c.op_deflater().add(base + k, data, data.size() >= document_deflate_threshold, !compress_here || k != last);
  }
  if (compress_here)
    for (std::size_t k : positions) c.op_deflater().compress(base + k);
}

// Offers every position, change and op columns alike, to the calling thread in file order, so a
// thread with nothing else to do helps finish the work.
void DocumentWriter::compress_op_columns() {
  Columns& c = *cols_;
  for (std::size_t i = 0; i < c.change_cols.size() + op_column_count; ++i) c.op_deflater().compress(i);
}

// For a group whose writer failed: whatever waits on the missing columns stops, and
// finish_op_columns rethrows why.
void DocumentWriter::abandon_op_columns(std::exception_ptr why) { cols_->op_deflater().abandon(why); }

// Waits for all compression, then swaps each long column's bytes for its compressed ones and lays
// out the chunk. The same threshold test as in add picks the compressed columns, so the flags
// match what was compressed.
Bytes DocumentWriter::finish_op_columns(std::span<const ChangeHash> hashes) {
  Columns& c = *cols_;
  std::vector<Bytes> packed = c.op_deflater().finish();
  const std::size_t base = c.change_cols.size();
  std::vector<char> deflated(base, 0);
  std::vector<char> op_deflated(op_column_count, 0);
  for (std::size_t i = 0; i < packed.size(); ++i) {
    const bool change = i < base;
    const Bytes& data = change ? c.change_cols[i].data : c.op_cols[i - base].data;
    if (data.size() < document_deflate_threshold) continue;
    (change ? c.change_cols[i] : c.op_cols[i - base]).data = std::move(packed[i]);
    (change ? deflated[i] : op_deflated[i - base]) = 1;
  }
  // The deflater is dropped only after finish() returned, since it reads the column bytes until
  // then; afterwards op_deflater() throws again.
  c.deflater.reset();
  return lay_out(hashes, c.change_cols, deflated, c.op_cols, op_deflated);
}

// Writes the chunk: magic, checksum, type, body length, then the body with actors, heads, both
// column metadata lists, all column data and the heads index.
Bytes DocumentWriter::lay_out(std::span<const ChangeHash> hashes, std::span<const ColumnOut> change_cols,
                              std::span<const char> change_deflated, std::span<const ColumnOut> op_cols,
                              std::span<const char> op_deflated) const {
  // The chunk is written once, in place: a large document's columns are copied a single time.
  auto metadata = [](std::span<const ColumnOut> cols, std::span<const char> deflated, std::size_t& data_size) {
    Bytes m;
    std::size_t count = 0;
    for (const auto& c : cols) count += c.data.empty() ? 0 : 1;
    append_uleb(m, count);
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const auto& c = cols[i];
      if (c.data.empty()) continue;
      std::uint64_t spec = c.spec;
      // The guard lets a shorter flag list mean no compression for the columns past its end.
      if (i < deflated.size() && deflated[i]) spec |= deflate_bit;
      append_uleb(m, spec);
      append_uleb(m, c.data.size());
      data_size += c.data.size();
    }
    return m;
  };
  std::size_t data_size = 0;
  const Bytes cmeta = metadata(change_cols, change_deflated, data_size);
  const Bytes ometa = metadata(op_cols, op_deflated, data_size);

  // Heads are the rows no later change depends on, sorted by hash; each keeps its row number for
  // the heads index written after the column data.
  std::vector<std::pair<ChangeHash, std::uint32_t>> heads;
  for (std::size_t i = 0; i < is_dep_.size() && i < hashes.size(); ++i)
    if (!is_dep_[i]) heads.emplace_back(hashes[i], static_cast<std::uint32_t>(i));
  std::sort(heads.begin(), heads.end());

  // The body size is computed before writing, since its uleb precedes the body; each head takes
  // its 32 hash bytes here and its row index below.
  std::size_t body_size = uleb_size(actors_.size()) + uleb_size(heads.size()) + heads.size() * 32 + cmeta.size() +
                          ometa.size() + data_size;
  for (const auto& a : actors_) body_size += uleb_size(a.size()) + a.size();
  for (const auto& h : heads) body_size += uleb_size(h.second);

  Bytes chunk;
  // Reserving the whole chunk lets every column be copied straight into place without
  // reallocation.
  chunk.reserve(9 + uleb_size(body_size) + body_size);
  chunk.insert(chunk.end(), chunk_magic.begin(), chunk_magic.end());
  // Placeholder bytes, overwritten at the end with the first four bytes of the body's chunk hash.
  chunk.insert(chunk.end(), 4, 0);  // checksum, below
  chunk.push_back(static_cast<std::uint8_t>(ChunkType::document));
  append_uleb(chunk, body_size);
  const std::size_t body_at = chunk.size();
  append_uleb(chunk, actors_.size());
  for (const auto& a : actors_) {
    append_uleb(chunk, a.size());
    chunk.insert(chunk.end(), a.begin(), a.end());
  }
  append_uleb(chunk, heads.size());
  for (const auto& h : heads) chunk.insert(chunk.end(), h.first.begin(), h.first.end());
  chunk.insert(chunk.end(), cmeta.begin(), cmeta.end());
  chunk.insert(chunk.end(), ometa.begin(), ometa.end());
  for (auto cols : {change_cols, op_cols})
    for (const auto& c : cols) chunk.insert(chunk.end(), c.data.begin(), c.data.end());
  for (const auto& h : heads) append_uleb(chunk, h.second);
  // The body written must match the size computed above, or the length already written in front of
  // it would be wrong.
  if (chunk.size() - body_at != body_size) throw std::logic_error("document chunk size foreseen wrongly");
  // The hash covers the type and the body only, not the magic, placeholder or length.
  const ChangeHash sum = chunk_hash(ChunkType::document, std::span<const std::uint8_t>(chunk).subspan(body_at));
  std::copy(sum.begin(), sum.begin() + 4, chunk.begin() + 4);
  return chunk;
}

// Builds the document chunk from changes and their hashes, in matching order. Changes must come
// with every dependency before them, and each actor's changes in ascending start_op; any
// inconsistency returns a failure.
Result<Bytes> encode_document(std::span<const Change> changes, std::span<const ChangeHash> hashes,
                              const DocumentOptions& options) {
  if (changes.size() != hashes.size()) return fail("every change needs its hash");
  std::vector<ActorId> actors;
  for (const auto& c : changes) actors.push_back(c.actor);
  // Document actor indexes are positions in this sorted, duplicate-free list; since actors sort by
  // bytes, packed ids compare by counter first and actor bytes second.
  std::sort(actors.begin(), actors.end());
  actors.erase(std::unique(actors.begin(), actors.end()), actors.end());
  // Actor indexes must fit in the lower 32 bits of a packed id, below max_counter.
  if (actors.size() >= max_counter) return fail("too many actors");
  // Finds an actor's document index by binary search; actors that author no change are not in the
  // list and give nullopt.
  auto doc_actor = [&](const ActorId& a) -> std::optional<std::uint32_t> {
    auto it = std::lower_bound(actors.begin(), actors.end(), a);
    if (it == actors.end() || *it != a) return std::nullopt;
    return static_cast<std::uint32_t>(it - actors.begin());
  };

  // Rows of changes.
  std::unordered_map<ChangeHash, std::uint32_t, HashOfHash> row_of;
  row_of.reserve(changes.size());
  DocumentWriter writer(actors, changes.size());
  // For each change, its local actor table mapped to document indexes: entry 0 is the author, the
  // rest its other_actors. An actor without changes maps to UINT32_MAX, which to_doc rejects when
  // an op uses it.
  std::vector<std::vector<std::uint32_t>> local_to_doc(changes.size());
  std::size_t total_ops = 0;
  std::vector<std::uint32_t> dep_rows;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    // Always found: the actor list was built from every change's author.
    std::uint32_t author = *doc_actor(c.actor);
    auto& map = local_to_doc[i];
    map.push_back(author);
    for (const auto& a : c.other_actors) map.push_back(doc_actor(a).value_or(UINT32_MAX));
    std::vector<std::size_t> order(c.deps.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Dependencies are written sorted by hash. Example: deps [h2, h1] with h1 < h2 give order [1,
    // 0], so h1's row is written first.
    std::sort(order.begin(), order.end(), [&](auto x, auto y) { return c.deps[x] < c.deps[y]; });
    dep_rows.clear();
    for (auto k : order) {
      auto it = row_of.find(c.deps[k]);
      if (it == row_of.end()) return fail("a dependency of change " + std::to_string(i) + " comes later or is missing");
      dep_rows.push_back(it->second);
    }
    writer.add_change(author, c.seq, c.max_op(), c.time, c.message, dep_rows, c.extra);
    // A second change with the same hash fails; the row just added goes away with the writer when
    // the failure returns.
    if (!row_of.emplace(hashes[i], static_cast<std::uint32_t>(i)).second) return fail("duplicate change");
    total_ops += c.ops.size();
  }

  // Stored ops (all but del). An op id is found through its actor's changes (ascending start op)
  // and its position in the change: slot_of[base[change] + position] is its stored index.
  std::vector<std::vector<std::uint32_t>> rows_of_actor(actors.size());
  // base[i] is the index of change i's first op in slot_of. Example: changes with 3, 0 and 2 ops
  // give base 0, 3, 3, 5.
  std::vector<std::size_t> base(changes.size() + 1, 0);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    auto& rows = rows_of_actor[local_to_doc[i][0]];
    // Each actor's rows must have ascending start ops, because find_stored searches them by start
    // op.
    if (!rows.empty() && changes[rows.back()].start_op > changes[i].start_op)
      return fail("changes of an actor are out of order");
    rows.push_back(static_cast<std::uint32_t>(i));
    base[i + 1] = base[i] + changes[i].ops.size();
  }
  // slot_of maps every op of every change to its index in ops, or UINT32_MAX for deletions, which
  // are not stored.
  std::vector<std::uint32_t> slot_of(base.back(), UINT32_MAX);
  std::vector<StoredOp> ops;
  ops.reserve(total_ops);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    // A change's largest counter must fit the upper half of a packed id; an empty change is not
    // checked.
    if (!c.ops.empty() && c.max_op() > max_counter) return fail("op counter out of range");
    for (std::size_t k = 0; k < c.ops.size(); ++k) {
      // Deletions are not stored as rows: a loader recreates them from the successors of the ops
      // they supersede.
      if (c.ops[k].action == Action::del) continue;
      slot_of[base[i] + k] = static_cast<std::uint32_t>(ops.size());
      ops.push_back(StoredOp{c.start_op + k, local_to_doc[i][0], &c.ops[k], static_cast<std::uint32_t>(i), 0});
    }
  }
  // Converts an id from a change's local actor table to a packed document id, failing for a local
  // index outside the table, an actor that authors no change, or a counter above max_counter.
  auto to_doc = [&](std::size_t change, const OpId& id) -> Result<std::uint64_t> {
    const auto& map = local_to_doc[change];
    if (id.actor >= map.size() || map[id.actor] == UINT32_MAX) return fail("op refers to an actor without changes");
    if (id.counter > max_counter) return fail("op counter out of range");
    return pack(id.counter, map[id.actor]);
  };
  // Finds the stored index of a packed op id: the actor's last change starting at or below the
  // counter owns it, at position counter - start_op. Example: changes starting at 1 (3 ops) and 4
  // (2 ops); counter 5 gives position 1 of the second, counter 7 gives position 3 beyond its 2 ops
  // and UINT32_MAX. Deleted ops also give UINT32_MAX.
  auto find_stored = [&](std::uint64_t packed) -> std::uint32_t {
    std::uint64_t ctr = packed >> 32;
    const auto& rows = rows_of_actor[packed & 0xffffffffu];
    auto it = std::upper_bound(rows.begin(), rows.end(), ctr,
                               [&](std::uint64_t v, std::uint32_t row) { return v < changes[row].start_op; });
    if (it == rows.begin()) return UINT32_MAX;
    std::uint32_t row = *(it - 1);
    std::uint64_t k = ctr - changes[row].start_op;
    if (k >= changes[row].ops.size()) return UINT32_MAX;
    return slot_of[base[row] + k];
  };

  // Successors: (stored index, successor id) pairs, sorted, so each op's list is Lamport-ordered.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> succ_pairs;
  // Each pred becomes a successor entry on the op it names; that op must be stored, so a pred
  // naming a deletion or an unknown op fails.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    std::uint64_t self_actor = local_to_doc[i][0];
    for (std::size_t k = 0; k < c.ops.size(); ++k) {
      std::uint64_t self = pack(c.start_op + k, static_cast<std::uint32_t>(self_actor));
      for (const auto& p : c.ops[k].pred) {
        std::uint32_t target = find_stored(CODEC_TRY(to_doc(i, p)));
        if (target == UINT32_MAX) return fail("an op supersedes an op that is not in the document");
        succ_pairs.emplace_back(target, self);
      }
    }
  }
  // Sorting by target then successor id groups each op's successors and puts them in Lamport
  // order.
  std::sort(succ_pairs.begin(), succ_pairs.end());
  // Counting sort offsets: op i's successors are succ_ids[succ_begin[i] .. succ_begin[i + 1]).
  // Example: targets 0, 0 and 2 among 3 ops give counts 0, 2, 0, 1 and offsets 0, 2, 2, 3.
  std::vector<std::uint32_t> succ_begin(ops.size() + 1, 0);
  for (const auto& sp : succ_pairs) ++succ_begin[sp.first + 1];
  for (std::size_t i = 0; i < ops.size(); ++i) succ_begin[i + 1] += succ_begin[i];
  std::vector<std::uint64_t> succ_ids;
  succ_ids.reserve(succ_pairs.size());
  for (const auto& sp : succ_pairs) succ_ids.push_back(sp.second);

  // Order: by object (root = 0 first, then ascending ids), then within each object.
  std::vector<std::uint32_t> order(ops.size());
  for (std::uint32_t idx = 0; idx < ops.size(); ++idx) {
    order[idx] = idx;
    // The object id is converted here so ops on one object compare equal whichever change's local
    // table named it.
    if (ops[idx].op->obj) ops[idx].obj = CODEC_TRY(to_doc(ops[idx].change, *ops[idx].op->obj));
  }
  auto id_of = [&](std::uint32_t i) { return pack(ops[i].counter, ops[i].actor); };
  // Root ops (obj 0) come first, then objects by ascending packed id; within an object ops are in
  // id order, which the map and list orderings below start from.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (ops[a].obj != ops[b].obj) return ops[a].obj < ops[b].obj;
    return id_of(a) < id_of(b);
  });
  for (std::size_t from = 0; from < order.size();) {
    const std::uint64_t obj = ops[order[from]].obj;
    std::size_t to = from;
    while (to < order.size() && ops[order[to]].obj == obj) ++to;
    auto first = order.begin() + static_cast<std::ptrdiff_t>(from), last = order.begin() + static_cast<std::ptrdiff_t>(to);
    bool is_list = false;
    if (obj != 0) {
      // The op whose id is the object id must be stored and create a list, text, map or table; a
      // deleted or missing creator fails.
      std::uint32_t maker = find_stored(obj);
      if (maker == UINT32_MAX) return fail("op on an object that is not in the document");
      Action a = ops[maker].op->action;
      if (a == Action::make_list || a == Action::make_text) is_list = true;
      else if (a != Action::make_map && a != Action::make_table) return fail("op on something that is not an object");
    }
    if (!is_list) {
      for (auto it = first; it != last; ++it)
        if (!std::holds_alternative<std::string>(ops[*it].op->key)) return fail("list op on a map object");
      // Already by id; a stable sort by key keeps each key's ops in Lamport order.
      std::stable_sort(first, last, [&](std::uint32_t a, std::uint32_t b) {
        return std::get<std::string>(ops[a].op->key) < std::get<std::string>(ops[b].op->key);
      });
      from = to;
      continue;
    }
    // List: depth-first walk of the "inserted after" tree, children by descending id; each
    // element's other ops (already in id order) follow its insert.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> children, on_elem;
    // children collects insert ops under the element they follow (0 for HEAD); on_elem collects
    // the other ops on each element. Both lists keep the ascending id order of the run.
    for (auto it = first; it != last; ++it) {
      std::uint32_t idx = *it;
      const auto* e = std::get_if<OpId>(&ops[idx].op->key);
      if (!e) return fail("map op on a list object");
      // A counter of 0 is HEAD whatever actor it names, so it is not converted.
      std::uint64_t elem = e->counter == 0 ? 0 : CODEC_TRY(to_doc(ops[idx].change, *e));
      if (ops[idx].op->insert) children[elem].push_back(idx);
      else on_elem[elem].push_back(idx);
    }
    std::vector<std::uint32_t> list_order;
    list_order.reserve(to - from);
    std::vector<std::uint32_t> stack;
    auto push_children = [&](std::uint64_t parent) {
      auto it = children.find(parent);
      if (it == children.end()) return;
      stack.insert(stack.end(), it->second.begin(), it->second.end());  // ascending: highest id on top
    };
    // Depth-first walk from HEAD. Example: HEAD children with ids 2 and 5 are pushed as 2, 5; 5
    // pops first, then 5's other ops, then 5's own children are pushed and walked before 2.
    push_children(0);
    while (!stack.empty()) {
      std::uint32_t idx = stack.back();
      stack.pop_back();
      list_order.push_back(idx);
      std::uint64_t elem = id_of(idx);
      if (auto it = on_elem.find(elem); it != on_elem.end())
        list_order.insert(list_order.end(), it->second.begin(), it->second.end());
      push_children(elem);
    }
    // Ops on elements never reached from HEAD are left out of the walk, and the count shows it.
    if (list_order.size() != to - from) return fail("list op on an element that is not in the list");
    // The walk's order replaces the object's run in place.
    std::copy(list_order.begin(), list_order.end(), first);
    from = to;
  }

  // Op rows.
  for (std::uint32_t idx : order) {
    const StoredOp& s = ops[idx];
    const ChangeOp& op = *s.op;
    const auto& map = local_to_doc[s.change];
    DocOpRow row;
    if (op.obj) {
      // The local actor index was checked by to_doc during ordering, so this lookup stays in
      // range.
      row.obj_actor = map[op.obj->actor];
      row.obj_ctr = op.obj->counter;
    }
    if (const auto* key = std::get_if<std::string>(&op.key)) {
      // The row points at the key string inside the change; it is read when the writer encodes the
      // row.
      row.key = key;
    } else {
      const OpId& e = std::get<OpId>(op.key);
      row.elem_ctr = e.counter;
      if (e.counter != 0) row.elem_actor = map[e.actor];
    }
    row.id_actor = s.actor;
    row.id_ctr = s.counter;
    row.insert = op.insert;
    row.action = op.action;
    row.value = &op.value;
    row.expand = op.expand;
    if (op.mark_name) row.mark_name = &*op.mark_name;
    // This op's successors, already in Lamport order from the sort above.
    row.succ = std::span(succ_ids).subspan(succ_begin[idx], succ_begin[idx + 1] - succ_begin[idx]);
    writer.add_op(row);
  }
  return writer.finish(hashes, options);
}

// ---- loading --------------------------------------------------------------------------------

namespace {

// Decoded columns by spec, without deflate_bit; a column that is absent reads as an empty span.
struct Columns {
  std::map<std::uint64_t, std::span<const std::uint8_t>> data;
  std::span<const std::uint8_t> get(std::uint64_t spec) const {
    auto it = data.find(spec);
    return it == data.end() ? std::span<const std::uint8_t>{} : it->second;
  }
};

// Inflates the deflated columns in the given order and views the rest in place. Inflated bytes are
// kept in a deque, whose push_back leaves earlier elements where they are, so spans into them stay
// valid.
Result<Columns> attach(const std::vector<RawColumn>& raw, std::deque<Bytes>& inflated, Budget& budget) {
  Columns cols;
  for (const auto& c : raw) {
    if (c.spec & deflate_bit) {
      inflated.push_back(CODEC_TRY(inflate_raw(c.data, budget)));
      cols.data[c.spec & ~deflate_bit] = inflated.back();
    } else {
      cols.data[c.spec] = c.data;
    }
  }
  return cols;
}

// The change and op columns, the deflated ones inflated. When there are several large deflated
// columns, the ones that the change rows and pass 1 of the op rows do not read are inflated on
// threads (largest first) while the others are inflated here and those first steps run; finish()
// then adds them. The threads share the budget's allowance. If any column fails, all are inflated
// again one after another, so that the error is the one a single thread meets first; and such an
// error comes before any error of the rows (see decode_document_rows).
class ColumnInflation {
 public:
  // left_ starts at the budget's allowance of inflated bytes and is shared by every inflation this
  // object runs.
  ColumnInflation(std::vector<RawColumn> craw, std::vector<RawColumn> oraw, const Budget& budget)
      : craw_(std::move(craw)), oraw_(std::move(oraw)), budget_(budget), left_(budget.inflated_bytes) {}
  ColumnInflation(const ColumnInflation&) = delete;
  ColumnInflation& operator=(const ColumnInflation&) = delete;

  // Starts: gives the columns the first steps read (all columns when no threads are worth it).
  // `late(spec)` tells an op column that only pass 2 reads.
  template <class Late>
  Result<std::pair<Columns, Columns>> start(std::deque<Bytes>& inflated, Budget& budget, const Late& late) {
    std::size_t compressed = 0, deflated = 0;
    for (const auto* raw : {&craw_, &oraw_})
      for (const auto& c : *raw)
        if (c.spec & deflate_bit) ++deflated, compressed += c.data.size();
    constexpr std::size_t parallel_from = 64 * 1024;  // compressed bytes; below this threads cost more
    // With fewer than two deflated columns or under 64 KiB compressed, everything is inflated here
    // in file order; done_ makes finish() and error_before_rows() do nothing afterwards.
    if (deflated < 2 || compressed < parallel_from) {
      done_ = true;
      Columns cc = CODEC_TRY(attach(craw_, inflated, budget));
      Columns oc = CODEC_TRY(attach(oraw_, inflated, budget));
      return std::pair{std::move(cc), std::move(oc)};
    }
    // early holds every deflated change column and the deflated op columns pass 1 reads; the rest
    // become jobs_ for the threads.
    std::vector<const RawColumn*> early;
    for (const auto& c : craw_)
      if (c.spec & deflate_bit) early.push_back(&c);
    for (const auto& c : oraw_)
      if (c.spec & deflate_bit) (late(c.spec & ~deflate_bit) ? jobs_ : early).push_back(&c);
    // Largest first, taken by whichever thread is free.
    std::stable_sort(jobs_.begin(), jobs_.end(),
                     [](const RawColumn* a, const RawColumn* b) { return a->data.size() > b->data.size(); });
    // One result and one exception slot per job, each written only by the thread that claimed that
    // job's index.
    out_.resize(jobs_.size());
    thrown_.resize(jobs_.size());
    constexpr std::size_t max_threads = 3;
    threads_.reserve(max_threads);
    // Starts up to three pool jobs. If the pool cannot start one, the loop stops; wait() runs
    // work() on the loading thread, so no job is left undone.
    for (std::size_t t = 0; t < std::min(max_threads, jobs_.size()); ++t) {
      threads_.push_back(detail::run_on_pool([this] { work(); }));
      if (!threads_.back().started()) break;  // no worker available: finish() takes what is left
    }
    // The early columns draw on the same atomic allowance as the threads; budget itself is charged
    // only in finish().
    Budget mine = budget;
    mine.shared_inflated = &left_;
    std::pair<Columns, Columns> cols;
    for (auto [raw, into] : {std::pair{&craw_, &cols.first}, std::pair{&oraw_, &cols.second}})
      for (const auto& c : *raw) {
        if (!(c.spec & deflate_bit)) {
          into->data[c.spec] = c.data;
        } else if (std::find(early.begin(), early.end(), &c) != early.end()) {
          // On a failure the error is not returned as is: first_error() inflates everything again
          // in file order so the reported error is the one a single thread would meet first.
          auto data = inflate_raw(c.data, mine);
          if (!data) {
            failed_ = true;
            return first_error();
          }
          inflated.push_back(std::move(*data));
          into->data[c.spec & ~deflate_bit] = inflated.back();
        }
      }
    // Holds everything but the late op columns, which finish() adds.
    return cols;
  }

  // Adds the columns inflated on threads to `oc` (after joining them), and charges the budget.
  Result<void> finish(std::deque<Bytes>& inflated, Budget& budget, Columns& oc) {
    // Nothing to add when start() inflated every column or an error was already reported.
    if (done_) return {};
    wait();
    for (const auto& r : out_)
      if (!r) failed_ = true;
    if (failed_) return first_error();
    done_ = true;
    // The allowance left over after all inflations becomes the budget's, so later chunks see what
    // this one used.
    budget.inflated_bytes = left_.load();
    for (std::size_t j = 0; j < jobs_.size(); ++j) {
      inflated.push_back(std::move(*out_[j]));
      // Late columns are keyed by spec, so the largest-first job order has no effect on where they
      // land.
      oc.data[jobs_[j]->spec & ~deflate_bit] = inflated.back();
    }
    return {};
  }

  // After an error of the rows before finish(): an inflation error, if any, comes first.
  std::optional<Error> error_before_rows() {
    if (done_) return std::nullopt;
    wait();
    for (const auto& r : out_)
      if (!r) failed_ = true;
    if (!failed_) return std::nullopt;
    return first_error().error();
  }

 private:
  // Claims job indexes with an atomic counter until none are left; runs on pool threads and,
  // through wait(), on the loading thread. An exception is kept per job instead of leaving the
  // thread.
  void work() {
    Budget mine = budget_;
    mine.shared_inflated = &left_;
    for (std::size_t k; (k = next_.fetch_add(1)) < jobs_.size();) {
      try {
        out_[k] = inflate_raw(jobs_[k]->data, mine);
      } catch (...) {
        thrown_[k] = std::current_exception();
      }
    }
  }
  // A failure inside a worker (no memory) is thrown here, on the loading thread.
  void wait() {
    // Takes any jobs still unclaimed, so the wait below never depends on a pool thread that did
    // not start.
    work();  // whatever no worker has taken yet
    for (auto& t : threads_) (void)t.wait();
    threads_.clear();
    // Rethrows the first stored exception in job order, on the loading thread.
    for (auto& e : thrown_)
      if (e) std::rethrow_exception(e);
  }
  // The error of inflating every column in file order.
  std::unexpected<Error> first_error() {
    wait();
    done_ = true;
    std::deque<Bytes> scratch;
    Budget budget = budget_;
    if (auto r = attach(craw_, scratch, budget); !r) return std::unexpected(r.error());
    if (auto r = attach(oraw_, scratch, budget); !r) return std::unexpected(r.error());
    return std::unexpected(Error{"compressed data inflates beyond the allowed size"});  // the threads' sum
  }

  std::vector<RawColumn> craw_, oraw_;
  Budget budget_;  // as it was before inflating
  // Bytes still allowed, counted down by every inflation at once.
  std::atomic<std::uint64_t> left_;
  // The next job index to claim.
  std::atomic<std::size_t> next_{0};
  // Pointers into oraw_, so the raw columns must stay in place while jobs run.
  std::vector<const RawColumn*> jobs_;  // inflated on threads
  std::vector<Result<Bytes>> out_;
  std::vector<std::exception_ptr> thrown_;
  std::vector<detail::Job> threads_;  // declared last: waited for first when destroyed
  // failed_ is set once any inflation failed; done_ once the columns were handed out or an error
  // was reported.
  bool failed_ = false, done_ = false;
};

// Accepts a column with no rows (absent) or exactly want rows; any other length fails with the
// column's spec in the message.
Result<void> same_rows(std::size_t len, std::uint64_t spec, std::size_t want, const char* what) {
  if (len != 0 && len != want)
    return fail(std::string(what) + " column " + std::to_string(spec) + " has " + std::to_string(len) +
                " rows, expected " + std::to_string(want));
  return {};
}

// Reads a document body into rows. inflation is the caller's, so that after a failure here the
// caller can still ask it for an earlier inflation error.
Result<DocumentRows> decode_rows(std::span<const std::uint8_t> body, Budget& budget,
                                 std::optional<ColumnInflation>& inflation) {
  Reader r(body);
  std::uint64_t nactors = CODEC_TRY(r.uleb());
  // Each actor takes at least one byte, so a larger count cannot be valid; checking before reserve
  // keeps a forged count from allocating.
  if (nactors > r.remaining()) return fail("truncated document: actor list");
  std::vector<ActorId> actors;
  actors.reserve(nactors);
  for (std::uint64_t i = 0; i < nactors; ++i) {
    auto a = CODEC_TRY(r.prefixed());
    if (a.empty()) return fail("document lists an empty actor id");
    actors.emplace_back(a.begin(), a.end());
    // Strictly ascending actors also rule out duplicates, and make packed ids sort in Lamport
    // order.
    if (i > 0 && !(actors[i - 1] < actors[i])) return fail("document actors are not sorted");
  }
  if (nactors >= max_counter) return fail("too many actors");
  std::uint64_t nheads = CODEC_TRY(r.uleb());
  // Each head takes 32 bytes.
  if (nheads > r.remaining() / 32) return fail("truncated document: heads");
  DocumentRows out;
  out.heads.resize(nheads);
  for (auto& h : out.heads) {
    auto b = CODEC_TRY(r.take(32));
    std::copy(b.begin(), b.end(), h.begin());
  }
  auto clayout = CODEC_TRY(read_column_layout(r, true));
  auto olayout = CODEC_TRY(read_column_layout(r, true));
  auto craw = CODEC_TRY(read_column_data(r, clayout));
  auto oraw = CODEC_TRY(read_column_data(r, olayout));
  // The heads index is read only as far as data remains and its values are ignored; any bytes left
  // after it fail below.
  for (std::uint64_t i = 0; i < nheads && !r.done(); ++i) CODEC_TRY(r.uleb());  // heads index: optional, unused
  if (!r.done()) return fail("unexpected data after the document's heads index");

  // Pass 2 is the only reader of the op columns other than ids and successors.
  auto late = [](std::uint64_t spec) {
    return spec != op_id_actor && spec != op_id_ctr && spec != op_succ_group && spec != op_succ_actor &&
           spec != op_succ_ctr;
  };
  inflation.emplace(std::move(craw), std::move(oraw), budget);
  auto [cc, oc] = CODEC_TRY(inflation->start(out.inflated, budget, late));

  // Change rows: counted first in the actor column, and no other change column may have more.
  const std::uint64_t m64 = CODEC_TRY(count_uleb_rows(cc.get(ch_actor), budget));
  CODEC_CHECK(budget.take_ops(m64));
  auto c_actor = CODEC_TRY(decode_uleb_column(cc.get(ch_actor), budget, m64));
  // m comes from the decoded actor column; every other change column must have m rows or be
  // absent.
  const std::size_t m = c_actor.size();
  auto c_seq = CODEC_TRY(decode_delta_column(cc.get(ch_seq), budget, m));
  CODEC_CHECK(same_rows(c_seq.size(), ch_seq, m, "change"));
  auto c_max = CODEC_TRY(decode_delta_column(cc.get(ch_max_op), budget, m));
  CODEC_CHECK(same_rows(c_max.size(), ch_max_op, m, "change"));
  auto c_time = CODEC_TRY(decode_delta_column(cc.get(ch_time), budget, m));
  CODEC_CHECK(same_rows(c_time.size(), ch_time, m, "change"));
  auto c_msg = CODEC_TRY(decode_string_column(cc.get(ch_message), budget, m));
  CODEC_CHECK(same_rows(c_msg.size(), ch_message, m, "change"));
  auto c_dep_n = CODEC_TRY(decode_uleb_column(cc.get(ch_dep_group), budget, m));
  CODEC_CHECK(same_rows(c_dep_n.size(), ch_dep_group, m, "change"));
  // The dependency column has as many rows as the groups' counts add up to.
  std::uint64_t ndeps = 0;
  // The dependency column must have exactly the sum of the group counts; a sum that overflows 64
  // bits fails.
  for (const auto& d : c_dep_n)
    if (d && __builtin_add_overflow(ndeps, *d, &ndeps)) return fail("dependency column shorter than its group");
  // ndeps bounds how many rows the decoder produces for the dependency column.
  auto c_dep_idx = CODEC_TRY(decode_delta_column(cc.get(ch_dep_index), budget, ndeps));
  auto c_extra = CODEC_TRY(decode_uleb_column(cc.get(ch_extra_meta), budget, m));
  CODEC_CHECK(same_rows(c_extra.size(), ch_extra_meta, m, "change"));
  Reader extra_raw(cc.get(ch_extra_raw));

  out.changes.resize(m);
  std::vector<std::uint32_t> change_actor(m);
  std::vector<std::uint64_t> change_max(m);
  // Each actor's rows in file order. The checks below make seq run 1, 2, 3... and max op never
  // decrease, which change_of's binary search relies on.
  std::vector<std::vector<std::uint32_t>> rows_of_actor(actors.size());
  std::size_t dep_pos = 0;
  for (std::size_t i = 0; i < m; ++i) {
    DocChange& c = out.changes[i];
    if (!c_actor[i] || *c_actor[i] >= actors.size()) return fail("change with a bad actor index");
    change_actor[i] = static_cast<std::uint32_t>(*c_actor[i]);
    c.actor = change_actor[i];
    // The sequence column is required; an absent column fails here rather than defaulting.
    if (c_seq.empty() || !c_seq[i] || *c_seq[i] < 1) return fail("change without a sequence number");
    c.seq = static_cast<std::uint64_t>(*c_seq[i]);
    if (c_max.empty() || !c_max[i] || *c_max[i] < 0 || static_cast<std::uint64_t>(*c_max[i]) > max_counter)
      return fail("change with a bad max op");
    change_max[i] = static_cast<std::uint64_t>(*c_max[i]);
    c.max_op = change_max[i];
    // An absent time column or a null time reads as 0, as does an absent message.
    c.time = c_time.empty() || !c_time[i] ? 0 : *c_time[i];
    if (!c_msg.empty() && c_msg[i]) c.message = *c_msg[i];
    std::uint64_t nd = c_dep_n.empty() || !c_dep_n[i] ? 0 : *c_dep_n[i];
    // dep_pos never passes the column's size, so the subtraction cannot wrap.
    if (nd > c_dep_idx.size() - dep_pos) return fail("dependency column shorter than its group");
    for (std::uint64_t k = 0; k < nd; ++k, ++dep_pos) {
      const auto& d = c_dep_idx[dep_pos];
      // Dependencies may only point to earlier rows, so the dependency graph has no cycles and
      // verify_document can hash changes in row order.
      if (!d || *d < 0 || static_cast<std::uint64_t>(*d) >= i)
        return fail("change dependency does not point to an earlier change");
      c.deps.push_back(static_cast<std::uint32_t>(*d));
    }
    // An absent extra meta reads as 7, a bytes value of length 0; any other low four bits fail.
    std::uint64_t em = c_extra.empty() || !c_extra[i] ? 7 : *c_extra[i];
    if ((em & 0x0f) != 7) return fail("change extra data is not a bytes value");
    auto extra = CODEC_TRY(extra_raw.take(em >> 4));
    c.extra = extra;
    auto& rows = rows_of_actor[change_actor[i]];
    if (!rows.empty()) {
      const auto& prev = out.changes[rows.back()];
      if (c.seq != prev.seq + 1) return fail("change sequence numbers of an actor are not consecutive");
      if (change_max[i] < change_max[rows.back()]) return fail("max op of an actor's changes decreases");
    } else if (c.seq != 1) {
      return fail("change sequence numbers of an actor do not start at 1");
    }
    rows.push_back(static_cast<std::uint32_t>(i));
  }
  // Every dependency row and every extra byte must belong to some change.
  if (dep_pos != c_dep_idx.size()) return fail("dependency column longer than its group");
  if (!extra_raw.done()) return fail("extra data column longer than its metadata");

  // Op rows. Pass 1 reads only op ids and successor ids to lay out each change's op slots
  // (its counters, lowest seen up to its max op); pass 2 decodes every op straight into its slot;
  // then deletions are recreated from successors that are not stored, and no slot may stay empty.
  const std::uint64_t n64 = CODEC_TRY(count_uleb_rows(oc.get(op_id_actor), budget));
  const std::uint64_t nsucc = CODEC_TRY(count_uleb_rows(oc.get(op_succ_actor), budget));
  // Stored ops and deletions (at most one per successor): what the rows below allocate.
  CODEC_CHECK(budget.take_ops(n64 + nsucc));
  const std::size_t n = static_cast<std::size_t>(n64);
  // With ops present, an absent id counter column fails here instead of in the cursor.
  if (oc.get(op_id_ctr).empty() && n > 0) return fail("op id columns disagree in length");

  auto actor_ref = [&](const std::optional<std::uint64_t>& v) -> Result<std::uint32_t> {
    if (!v || *v >= actors.size()) return fail("op with a bad actor index");
    return static_cast<std::uint32_t>(*v);
  };
  // Counters must lie in 1..max_counter, so they fit the upper half of a packed id.
  auto counter_ref = [&](const std::optional<std::int64_t>& v) -> Result<std::uint64_t> {
    if (!v || *v < 1 || static_cast<std::uint64_t>(*v) > max_counter) return fail("op with a bad counter");
    return static_cast<std::uint64_t>(*v);
  };
  // Each op belongs to the change of its actor with the smallest max op at or above its counter.
  auto change_of = [&](std::uint32_t actor, std::uint64_t counter) -> Result<std::uint32_t> {
    const auto& rows = rows_of_actor[actor];
    auto it = std::lower_bound(rows.begin(), rows.end(), counter,
                               [&](std::uint32_t row, std::uint64_t ctr) { return change_max[row] < ctr; });
    if (it == rows.end()) return fail("op without a matching change");
    return *it;
  };

  // start is each change's first counter and base its first slot; slot base[row] + counter -
  // start[row] holds that counter's op.
  std::vector<std::uint64_t> start(m);
  std::vector<std::size_t> base(m + 1, 0);
  {
    // The lowest counter each change owns, from stored op ids and from successor ids, since a
    // successor may be a deletion that has no row.
    std::vector<std::uint64_t> lowest(m, UINT64_MAX);
    UlebCursor ia(oc.get(op_id_actor)), sg(oc.get(op_succ_group)), sa(oc.get(op_succ_actor));
    DeltaCursor ic(oc.get(op_id_ctr)), sc(oc.get(op_succ_ctr));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t a = CODEC_TRY(actor_ref(CODEC_TRY(ia.next())));
      std::uint64_t ctr = CODEC_TRY(counter_ref(CODEC_TRY(ic.next())));
      std::uint32_t row = CODEC_TRY(change_of(a, ctr));
      lowest[row] = std::min(lowest[row], ctr);
      std::uint64_t ns = CODEC_TRY(sg.next()).value_or(0);
      // The counts may not claim more successors than the successor columns hold.
      if (ns > nsucc - seen) return fail("successor columns shorter than their group");
      seen += ns;
      for (std::uint64_t k = 0; k < ns; ++k) {
        std::uint64_t sctr = CODEC_TRY(counter_ref(CODEC_TRY(sc.next())));
        std::uint32_t sact = CODEC_TRY(actor_ref(CODEC_TRY(sa.next())));
        std::uint32_t srow = CODEC_TRY(change_of(sact, sctr));
        lowest[srow] = std::min(lowest[srow], sctr);
      }
    }
    // Every slot is filled by a stored op or a recreated deletion (one per successor at most).
    const std::uint64_t limit = n64 + nsucc;
    std::uint64_t total = 0;
    for (std::size_t row = 0; row < m; ++row) {
      base[row] = static_cast<std::size_t>(total);
      // A change with no ops seen gets no slots; its start op is one past its max op.
      if (lowest[row] == UINT64_MAX) {
        start[row] = change_max[row] + 1;
        continue;
      }
      start[row] = lowest[row];
      // Slots run from the lowest counter seen to the change's max op. Example: lowest 2 and max
      // op 10 give 9 slots.
      std::uint64_t size = change_max[row] - lowest[row] + 1;
      if (size > limit - total) return fail("gap in the op counters of a change");
      total += size;
    }
    base[m] = static_cast<std::size_t>(total);
  }
  // Joins the threads and adds the late op columns, which pass 2 needs; it must come after pass 1
  // and before the cursors below.
  CODEC_CHECK(inflation->finish(out.inflated, budget, oc));
  // Slot contents: the stored row, or a recreated deletion (del_bit | index into dels).
  constexpr std::uint32_t empty_slot = UINT32_MAX, del_bit = DocumentRows::del_bit;
  // Row and deletion indexes share a slot with del_bit, so both must stay below it.
  if (n >= del_bit || base[m] >= del_bit) return fail("too many ops");
  out.slots.assign(base[m], empty_slot);
  auto& slots = out.slots;

  out.ops.reserve(n);
  out.succ.reserve(nsucc);
  // Successor offsets are kept only when some op has successors; succ_begin and succ_end handle
  // the empty case.
  if (nsucc > 0) out.succ_start.assign(n + 1, 0);
  {
    UlebCursor o_id_a(oc.get(op_id_actor)), o_obj_a(oc.get(op_obj_actor)), o_obj_c(oc.get(op_obj_ctr)),
        o_key_a(oc.get(op_key_actor)), o_action(oc.get(op_action)), o_meta(oc.get(op_value_meta)),
        o_succ_n(oc.get(op_succ_group)), o_succ_a(oc.get(op_succ_actor));
    DeltaCursor o_id_c(oc.get(op_id_ctr)), o_key_c(oc.get(op_key_ctr)), o_succ_c(oc.get(op_succ_ctr));
    StringCursor o_key_s(oc.get(op_key_str)), o_mark(oc.get(op_mark));
    BooleanCursor o_insert(oc.get(op_insert)), o_expand(oc.get(op_expand));
    Reader raw(oc.get(op_value_raw));
    // Map keys are kept as offsets into this column's bytes rather than copied.
    out.key_strings = oc.get(op_key_str);
    const char* key_base = reinterpret_cast<const char*>(out.key_strings.data());
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t id_actor = CODEC_TRY(actor_ref(CODEC_TRY(o_id_a.next())));
      std::uint64_t id_ctr = CODEC_TRY(counter_ref(CODEC_TRY(o_id_c.next())));
      std::uint32_t row = CODEC_TRY(change_of(id_actor, id_ctr));
      // change_of and pass 1 guarantee start[row] <= id_ctr <= max op, so the slot lies within the
      // change's slots.
      std::uint32_t slot = static_cast<std::uint32_t>(id_ctr - start[row]);
      // Two rows with the same id would land in the same slot.
      if (slots[base[row] + slot] != empty_slot) return fail("duplicate op id");
      slots[base[row] + slot] = static_cast<std::uint32_t>(i);
      DocOp& op = out.ops.emplace_back();
      op.id = pack(id_ctr, id_actor);
      op.obj = 0;
      op.elem = 0;
      op.key_length = 0;
      op.map_key = false;
      op.change = row;
      auto action = CODEC_TRY(o_action.next());
      if (!action) return fail("op without an action");
      if (*action > 7) return fail("unknown action " + std::to_string(*action));
      op.action = static_cast<Action>(*action);
      auto oa = CODEC_TRY(o_obj_a.next());
      auto ocr = CODEC_TRY(o_obj_c.next());
      // An object id needs both its actor and its counter, or neither for the root.
      if (oa.has_value() != ocr.has_value()) return fail("object id with only one of actor and counter");
      if (ocr) {
        if (*ocr < 1 || *ocr > max_counter) return fail("op with a bad object id");
        op.obj = pack(*ocr, CODEC_TRY(actor_ref(oa)));
      }
      auto ks = CODEC_TRY(o_key_s.next());
      auto kc = CODEC_TRY(o_key_c.next());
      auto ka = CODEC_TRY(o_key_a.next());
      if (ks) {
        if (kc || ka) return fail("op has both a map key and an element key");
        if (ks->size() > UINT32_MAX) return fail("map key too long");
        op.map_key = true;
        // The offset is taken from the view into the key column; an empty key gets 0, since its
        // data pointer need not lie inside the column.
        op.key_at = ks->empty() ? 0 : static_cast<std::uint64_t>(ks->data() - key_base);
        op.key_length = static_cast<std::uint32_t>(ks->size());
      } else {
        if (!kc) return fail("op without a key");
        // Element counter 0 is HEAD and must have no actor; any other element needs one.
        if (*kc == 0) {
          if (ka) return fail("HEAD element with an actor");
        } else {
          if (!ka) return fail("element id without an actor");
          op.elem = pack(CODEC_TRY(counter_ref(kc)), CODEC_TRY(actor_ref(ka)));
        }
      }
      op.insert = CODEC_TRY(o_insert.next());
      if (op.insert && ks) return fail("insert op with a map key");
      // An absent meta reads as 0 and takes no raw bytes; check_value then tests the bytes against
      // the meta.
      std::uint64_t meta = CODEC_TRY(o_meta.next()).value_or(0);
      op.value_at = raw.pos();
      auto bytes = CODEC_TRY(raw.take(meta >> 4));
      CODEC_CHECK(check_value(meta, bytes));
      op.value_length = static_cast<std::uint32_t>(bytes.size());
      op.value_type = static_cast<std::uint8_t>(meta & 0x0f);
      if (op.action == Action::inc && op.value_type != 3 && op.value_type != 4)
        return fail("inc op with a non-numeric value");
      op.expand = CODEC_TRY(o_expand.next());
      // Marks are appended in row order, so the list is sorted by row, which the binary search in
      // verify_document relies on.
      if (auto mk = CODEC_TRY(o_mark.next())) out.marks.emplace_back(static_cast<std::uint32_t>(i), *mk);
      std::uint64_t ns = CODEC_TRY(o_succ_n.next()).value_or(0);
      for (std::uint64_t k = 0; k < ns; ++k) {
        std::uint64_t sctr = CODEC_TRY(counter_ref(CODEC_TRY(o_succ_c.next())));
        std::uint32_t sact = CODEC_TRY(actor_ref(CODEC_TRY(o_succ_a.next())));
        out.succ.push_back(pack(sctr, sact));
      }
      // succ_start[i + 1] is the running total, so op i's successors are succ[succ_start[i] ..
      // succ_start[i + 1]).
      if (nsucc > 0) out.succ_start[i + 1] = static_cast<std::uint32_t>(out.succ.size());
    }
    struct Named {
      bool exhausted;
      std::uint64_t spec;
    };
    for (const Named& c : {Named{o_id_c.exhausted(), op_id_ctr}, Named{o_obj_a.exhausted(), op_obj_actor},
                           Named{o_obj_c.exhausted(), op_obj_ctr}, Named{o_key_a.exhausted(), op_key_actor},
                           Named{o_key_c.exhausted(), op_key_ctr}, Named{o_key_s.exhausted(), op_key_str},
                           Named{o_insert.exhausted(), op_insert}, Named{o_action.exhausted(), op_action},
                           Named{o_meta.exhausted(), op_value_meta}, Named{o_succ_n.exhausted(), op_succ_group},
                           Named{o_expand.exhausted(), op_expand}, Named{o_mark.exhausted(), op_mark}}) {
      // Every op column must be used up by the n rows unless it is absent.
      if (!c.exhausted && !oc.get(c.spec).empty())
        return fail("op column " + std::to_string(c.spec) + " has more rows than the ops");
    }
    // The successor actor column gave nsucc, so the successors read must match it and the counter
    // column must be used up.
    if (out.succ.size() != nsucc || !o_succ_c.exhausted()) return fail("successor columns longer than their group");
    if (!raw.done()) return fail("raw value column longer than its metadata");
  }
  out.raw_values = oc.get(op_value_raw);

  // Successors become preds; successors that are not stored are deletions, recreated here (with
  // the object and key of the first op they supersede).
  auto& dels = out.dels;
  auto& pred_start = out.pred_start;
  // Per-slot pred counts, turned into offsets below.
  if (!out.succ.empty()) pred_start.assign(base[m] + 1, 0);
  // The change of each successor, reused by verify_document and changes_of.
  out.succ_change.resize(out.succ.size());
  for (std::size_t i = 0; i < n && !out.succ.empty(); ++i) {
    const DocOp& from = out.ops[i];
    for (std::uint32_t k = out.succ_begin(i); k < out.succ_end(i); ++k) {
      std::uint64_t sctr = out.succ[k] >> 32;
      std::uint32_t sact = static_cast<std::uint32_t>(out.succ[k] & 0xffffffffu);
      std::uint32_t row = CODEC_TRY(change_of(sact, sctr));
      out.succ_change[k] = row;
      std::size_t slot = base[row] + static_cast<std::size_t>(sctr - start[row]);
      // A successor with no stored op is a deletion, recreated once, from the first op in row
      // order that it supersedes. For a list op it deletes the element the op created when the op
      // is an insert, else the element the op was on.
      if (slots[slot] == empty_slot) {
        slots[slot] = del_bit | static_cast<std::uint32_t>(dels.size());
        if (from.map_key)
          dels.push_back(DocDel{from.obj, 0, out.key(from), true});
        else
          dels.push_back(DocDel{from.obj, from.insert ? from.id : from.elem, {}, false});
      }
      // Counted at slot + 1 so the running sum below makes pred_start[k] the first pred of slot k.
      ++pred_start[slot + 1];
    }
  }
  // Every counter between a change's first and max op must be a stored op or a deletion.
  if (std::find(slots.begin(), slots.end(), empty_slot) != slots.end())
    return fail("gap in the op counters of a change");
  for (std::size_t k = 0; k + 1 < pred_start.size(); ++k) pred_start[k + 1] += pred_start[k];
  for (std::size_t ci = 0; ci < m; ++ci) out.changes[ci].start_op = start[ci];
  out.slot_base = std::move(base);
  out.actors = std::move(actors);
  return out;
}

}  // namespace

// Decodes the rows; when that fails, an inflation error from columns inflated on threads is
// returned in its place.
Result<DocumentRows> decode_document_rows(std::span<const std::uint8_t> body, Budget& budget) {
  std::optional<ColumnInflation> inflation;
  auto rows = decode_rows(body, budget, inflation);
  // The columns are inflated before the rows are read, so an inflation error comes first.
  if (!rows && inflation)
    if (auto e = inflation->error_before_rows()) return std::unexpected(std::move(*e));
  return rows;
}

// Rebuilds every change's chunk from the rows, in row order, to get its hash, then checks that the
// changes nothing depends on are exactly the stored heads.
Result<void> verify_document(DocumentRows& out) {
  constexpr std::uint32_t del_bit = DocumentRows::del_bit;
  const std::size_t m = out.changes.size(), n = out.ops.size();
  const auto& base = out.slot_base;
  const auto& slots = out.slots;
  const auto& dels = out.dels;
  const auto& pred_start = out.pred_start;
  const auto& actors = out.actors;
  // The preds of slot k: preds[pred_begin(k) .. pred_end(k)) (none when no op has successors).
  auto pred_begin = [&](std::size_t k) -> std::uint32_t { return pred_start.empty() ? 0 : pred_start[k]; };
  auto pred_end = [&](std::size_t k) -> std::uint32_t { return pred_start.empty() ? 0 : pred_start[k + 1]; };
  // One entry per pred of all slots, filled from successors: op i supersedes each of its
  // successors.
  std::vector<std::uint64_t> preds(pred_start.empty() ? 0 : pred_start[base[m]]);
  if (!preds.empty()) {
    // A write position per slot, starting at each slot's first pred.
    std::vector<std::uint32_t> fill(pred_start.begin(), pred_start.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
      for (std::uint32_t k = out.succ_begin(i); k < out.succ_end(i); ++k) {
        std::uint32_t row = out.succ_change[k];
        std::size_t slot = base[row] + static_cast<std::size_t>((out.succ[k] >> 32) - out.changes[row].start_op);
        preds[fill[slot]++] = out.ops[i].id;
      }
  }
  // Packed ids sort in Lamport order: the document's actors are sorted by bytes.
  for (std::size_t k = 0; k < base[m] && !preds.empty(); ++k)
    if (pred_start[k + 1] - pred_start[k] > 1)
      std::sort(preds.begin() + pred_start[k], preds.begin() + pred_start[k + 1]);

  // A change's ops are met in counter order, which is not the order of the rows: their rows are
  // fetched a little ahead of use.
  auto fetch_ahead = [&](std::size_t k) {
    // Prefetches the row 16 slots ahead; deletion slots have no row to fetch.
    constexpr std::size_t ahead = 16;
    if (k + ahead < slots.size() && !(slots[k + ahead] & del_bit)) __builtin_prefetch(&out.ops[slots[k + ahead]]);
  };
  // Every change in its canonical chunk form: local actor table = author, then the other actors
  // its ops use in document (byte) order.
  std::vector<std::uint32_t> used;
  // is_used is cleared through the list of actors set for the previous change, so the reset costs
  // only what that change used.
  std::vector<char> is_used(actors.size(), 0);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> local_preds;
  std::vector<const ActorId*> others;
  std::vector<ChangeHash> deps;
  std::vector<char> is_dep(m, 0);
  // Reused for every change so its buffers keep their capacity.
  ChangeWriter writer;  // one for every change: its buffers keep their room
  for (std::size_t ci = 0; ci < m; ++ci) {
    DocChange& c = out.changes[ci];
    const std::uint32_t author = c.actor;
    for (auto a : used) is_used[a] = 0;
    used.clear();
    // Records each actor other than the author that the change's ids name, once.
    auto use = [&](std::uint64_t id) {
      auto a = static_cast<std::uint32_t>(id & 0xffffffffu);
      if (a != author && !is_used[a]) {
        is_used[a] = 1;
        used.push_back(a);
      }
    };
    // (With one actor in the document every id is the author's: no other actor to look for.)
    for (std::size_t k = base[ci]; k < base[ci + 1] && actors.size() > 1; ++k) {
      fetch_ahead(k);
      std::uint32_t sc = slots[k];
      std::uint64_t obj, elem;
      bool map_key;
      if (sc & del_bit) {
        const DocDel& d = dels[sc & ~del_bit];
        obj = d.obj, elem = d.elem, map_key = d.map_key;
      } else {
        const DocOp& op = out.ops[sc];
        obj = op.obj, elem = op.elem, map_key = op.map_key;  // (elem is the key's place for a map op)
      }
      if (obj) use(obj);
      if (!map_key && elem) use(elem);
      for (std::uint32_t p = pred_begin(k); p < pred_end(k); ++p) use(preds[p]);
    }
    // Actor indexes sort like the actors' bytes because the document's actors are sorted.
    std::sort(used.begin(), used.end());  // the other actors in document order
    // Local index of an id: 0 for the author, else 1 plus its place in used. Example: author 4 and
    // used {1, 6}: actor 6 maps to 2.
    auto local = [&](std::uint64_t id) -> std::uint32_t {
      auto doc = static_cast<std::uint32_t>(id & 0xffffffffu);
      if (doc == author) return 0;
      return 1 + static_cast<std::uint32_t>(std::lower_bound(used.begin(), used.end(), doc) - used.begin());
    };
    others.clear();
    for (auto a : used) others.push_back(&actors[a]);

    {
      // Room for the change's columns up front, its values by the document's average.
      const std::size_t n = base[ci + 1] - base[ci];
      // Value room estimated from the document's average raw bytes per slot. Example: 1000 raw
      // bytes over 200 slots and a change of 10 slots reserve 5 * 10 + 10 = 60.
      writer.reserve(n, slots.empty() ? 0 : out.raw_values.size() / slots.size() * n + n);
    }
    for (std::size_t k = base[ci]; k < base[ci + 1]; ++k) {
      fetch_ahead(k);
      std::uint32_t sc = slots[k];
      ChangeOpFields f;
      std::uint64_t obj, elem;
      std::string_view op_key;
      const std::string_view* key = nullptr;
      if (sc & del_bit) {
        const DocDel& d = dels[sc & ~del_bit];
        obj = d.obj, elem = d.elem;
        if (d.map_key) key = &d.key;
        f.action = Action::del;
      } else {
        const DocOp& op = out.ops[sc];
        // A map op's elem is not an element, so it is cleared.
        obj = op.obj, elem = op.map_key ? 0 : op.elem;
        if (op.map_key) {
          op_key = out.key(op);
          key = &op_key;
        }
        f.action = op.action;
        f.insert = op.insert;
        // The meta is rebuilt from the stored length and type.
        f.raw_meta = (static_cast<std::uint64_t>(op.value_length) << 4) | op.value_type;
        f.raw_value = out.raw_values.subspan(op.value_at, op.value_length);
        f.expand = op.expand;
      }
      if (obj) {
        f.obj_ctr = obj >> 32;
        f.obj_actor = local(obj);
      }
      f.key = key;
      if (!key && elem) {
        f.elem_ctr = elem >> 32;
        f.elem_actor = local(elem);
      }
      local_preds.clear();
      for (std::uint32_t p = pred_begin(k); p < pred_end(k); ++p)
        local_preds.emplace_back(preds[p] >> 32, local(preds[p]));
      f.preds = local_preds;
      std::string_view mark;
      // Marks are sorted by row, so a binary search finds this op's mark.
      if (!(sc & del_bit) && !out.marks.empty()) {
        auto it = std::lower_bound(out.marks.begin(), out.marks.end(), std::pair<std::uint32_t, std::string_view>{sc, {}},
                                   [](const auto& x, const auto& y) { return x.first < y.first; });
        if (it != out.marks.end() && it->first == sc) {
          mark = it->second;
          f.mark_name = &mark;
        }
      }
      writer.add(f);
    }
    deps.clear();
    for (auto d : c.deps) {
      // Hashes of earlier rows, already set in earlier iterations since dependencies only point
      // backwards.
      deps.push_back(out.changes[d].hash);
      is_dep[d] = 1;
    }
    std::sort(deps.begin(), deps.end());
    // Encodes the change as its own chunk with its sorted deps and local actor table; the hash of
    // that chunk becomes the change's hash.
    auto enc = writer.finish(deps, actors[author], c.seq, c.start_op, c.time, c.message, others, c.extra);
    c.hash = enc.hash;
    c.chunk = std::move(enc.chunk);
  }
  std::vector<ChangeHash> derived;
  for (std::size_t i = 0; i < m; ++i)
    if (!is_dep[i]) derived.push_back(out.changes[i].hash);
  std::sort(derived.begin(), derived.end());
  std::vector<ChangeHash> stored = out.heads;
  std::sort(stored.begin(), stored.end());
  // Heads are compared as sorted lists, so their order in the file does not matter.
  if (derived != stored) return fail("mismatching heads");
  return {};
}

// Decodes an op's value from its meta and raw bytes; a value that fails to decode reads as Null.
ScalarValue DocumentRows::value(const DocOp& op) const {
  auto v = decode_value((static_cast<std::uint64_t>(op.value_length) << 4) | op.value_type,
                        raw_values.subspan(op.value_at, op.value_length));
  return v ? std::move(*v) : ScalarValue{Null{}};
}

// A full decode: rows, then the hash and heads check, then plain changes.
Result<DecodedDocument> decode_document(std::span<const std::uint8_t> body, Budget& budget) {
  DocumentRows rows = CODEC_TRY(decode_document_rows(body, budget));
  CODEC_CHECK(verify_document(rows));
  return changes_of(std::move(rows));
}

// Turns checked rows into Change values, using id maps instead of the slots: stored ops by row,
// deletions recreated from successors with no row, each change's ops in counter order, and its
// actor indexes mapped to a local table.
DecodedDocument changes_of(DocumentRows rows) {
  DecodedDocument out;
  out.heads = rows.heads;
  const std::size_t m = rows.changes.size();
  // Each change's ops by counter: stored ops, then deletions recreated from successors.
  std::vector<std::vector<std::pair<std::uint64_t, std::uint32_t>>> by_change(m);  // (counter, op row or del)
  constexpr std::uint32_t del_bit = 0x80000000u;
  struct Del {
    std::uint64_t obj, elem;
    std::string_view key;
    bool map_key;
    std::vector<std::uint64_t> preds;
  };
  std::vector<Del> dels;
  // Successor id to deletion index, so each deletion is recreated once however many ops it
  // supersedes.
  std::unordered_map<std::uint64_t, std::uint32_t> del_of;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> preds_of;  // stored op id -> preds
  std::unordered_map<std::uint64_t, std::uint32_t> row_of_id;
  for (std::uint32_t i = 0; i < rows.ops.size(); ++i) {
    row_of_id.emplace(rows.ops[i].id, i);
    by_change[rows.ops[i].change].emplace_back(rows.ops[i].id >> 32, i);
  }
  for (std::uint32_t i = 0; i < rows.ops.size(); ++i) {
    const DocOp& from = rows.ops[i];
    for (std::uint32_t k = rows.succ_begin(i); k < rows.succ_end(i); ++k) {
      std::uint64_t s = rows.succ[k];
      // A successor that is stored gets this op as a pred; one that is not is a deletion.
      if (row_of_id.contains(s)) {
        preds_of[s].push_back(from.id);
        continue;
      }
      auto [it, added] = del_of.try_emplace(s, static_cast<std::uint32_t>(dels.size()));
      if (added) {
        if (from.map_key)
          dels.push_back(Del{from.obj, 0, rows.key(from), true, {}});
        else
          dels.push_back(Del{from.obj, from.insert ? from.id : from.elem, {}, false, {}});
        // The deletion is listed under the change that owns its id, found during row decoding.
        by_change[rows.succ_change[k]].emplace_back(s >> 32, del_bit | it->second);
      }
      // Every op a deletion supersedes becomes one of its preds.
      dels[it->second].preds.push_back(from.id);
    }
  }
  std::unordered_map<std::uint32_t, std::string_view> marks(rows.marks.begin(), rows.marks.end());
  out.changes.resize(m);
  std::vector<std::uint32_t> used;
  for (std::size_t ci = 0; ci < m; ++ci) {
    DocChange& dc = rows.changes[ci];
    auto& list = by_change[ci];
    // Sorting by counter places the deletions among the stored ops.
    std::sort(list.begin(), list.end());
    Change& c = out.changes[ci].change;
    c.actor = rows.actors[dc.actor];
    c.seq = dc.seq;
    c.start_op = dc.start_op;
    c.time = dc.time;
    c.message = std::string(dc.message);
    c.extra.assign(dc.extra.begin(), dc.extra.end());
    for (auto d : dc.deps) c.deps.push_back(rows.changes[d].hash);
    std::sort(c.deps.begin(), c.deps.end());
    c.ops.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
      ChangeOp& op = c.ops[k];
      std::uint32_t sc = list[k].second;
      std::uint64_t obj, elem;
      std::string_view op_key;
      const std::string_view* key = nullptr;
      std::vector<std::uint64_t> preds;
      if (sc & del_bit) {
        Del& d = dels[sc & ~del_bit];
        obj = d.obj, elem = d.elem;
        if (d.map_key) key = &d.key;
        op.action = Action::del;
        preds = std::move(d.preds);
      } else {
        DocOp& r = rows.ops[sc];
        obj = r.obj, elem = r.map_key ? 0 : r.elem;
        if (r.map_key) {
          op_key = rows.key(r);
          key = &op_key;
        }
        op.action = r.action;
        op.insert = r.insert;
        op.value = rows.value(r);
        op.expand = r.expand;
        if (auto it = marks.find(sc); it != marks.end()) op.mark_name = std::string(it->second);
        if (auto it = preds_of.find(r.id); it != preds_of.end()) preds = std::move(it->second);
      }
      std::sort(preds.begin(), preds.end());
      // Doc actor indexes for now; mapped to the change's table below.
      if (obj) op.obj = OpId{obj >> 32, static_cast<std::uint32_t>(obj & 0xffffffffu)};
      if (key) op.key = std::string(*key);
      else op.key = OpId{elem >> 32, static_cast<std::uint32_t>(elem & 0xffffffffu)};
      for (auto p : preds) op.pred.push_back(OpId{p >> 32, static_cast<std::uint32_t>(p & 0xffffffffu)});
    }
    const std::uint32_t author = dc.actor;
    used.clear();
    for (const ChangeOp& op : c.ops) {
      if (op.obj) used.push_back(op.obj->actor);
      if (const auto* e = std::get_if<OpId>(&op.key); e && e->counter != 0) used.push_back(e->actor);
      for (const auto& p : op.pred) used.push_back(p.actor);
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    // used ends up holding the other actors sorted and without duplicates, which is the order of
    // other_actors.
    used.erase(std::remove(used.begin(), used.end(), author), used.end());
    auto local = [&](std::uint32_t doc) -> std::uint32_t {
      if (doc == author) return 0;
      return 1 + static_cast<std::uint32_t>(std::lower_bound(used.begin(), used.end(), doc) - used.begin());
    };
    for (auto a : used) c.other_actors.push_back(rows.actors[a]);
    for (ChangeOp& op : c.ops) {
      if (op.obj) op.obj->actor = local(op.obj->actor);
      // HEAD keeps actor 0 whatever it held.
      if (auto* e = std::get_if<OpId>(&op.key)) e->actor = e->counter == 0 ? 0 : local(e->actor);
      for (auto& p : op.pred) p.actor = local(p.actor);
    }
    out.changes[ci].hash = dc.hash;
    out.changes[ci].chunk = std::move(dc.chunk);
  }
  return out;
}

// Decodes one chunk into changes; bundle chunks fail.
Result<FileChunk> decode_chunk(const ChunkView& chunk, Budget& budget) {
  FileChunk fc;
  fc.type = chunk.type;
  switch (chunk.type) {
    case ChunkType::document:
      fc.changes = CODEC_TRY(decode_document(chunk.body, budget)).changes;
      break;
    case ChunkType::change:
    case ChunkType::compressed_change:
      fc.changes.push_back(CODEC_TRY(decode_change(chunk, budget)));
      break;
    case ChunkType::bundle:
      return fail("bundle chunks are not supported");
  }
  return fc;
}

// Reads every chunk of the input in turn; the single budget, sized from the input length, is
// shared by all of them, and the first failing chunk fails the whole file.
Result<std::vector<FileChunk>> decode_file(std::span<const std::uint8_t> bytes) {
  Budget budget = Budget::for_input(bytes.size());
  std::vector<FileChunk> out;
  Reader r(bytes);
  while (!r.done()) {
    auto chunk = CODEC_TRY(read_chunk(r));
    out.push_back(CODEC_TRY(decode_chunk(chunk, budget)));
  }
  return out;
}

}  // namespace automerge::codec
