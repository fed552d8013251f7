// Writing document chunks: op and change columns, laid out as the reference does.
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

#include "codec_deflate.hpp"
#include "codec_document.hpp"
#include "codec_document_chunk.hpp"
#include "worker_pool.hpp"

namespace automerge::codec {

using namespace document_chunk;

namespace {

// ---- saving ---------------------------------------------------------------------------------

struct StoredOp {
  // Position of the op in its change plus the change's start op.
  std::uint64_t counter;
  std::uint32_t actor;  // document actor index
  // Points into the caller's changes, which must outlive the rows built from it.
  const ChangeOp* op;
  std::uint32_t change;  // row of its change
  std::uint64_t obj;     // packed object id, 0 for the root
};

}  // namespace

// One encoder for each op column. any_expand records whether any row had expand set, because the
// expand column is written only in that case.
struct OpColumnsWriter::Columns {
  UlebRle o_obj_a, o_obj_c, o_key_a, o_id_a, o_action, o_meta, o_succ_n, o_succ_a;
  DeltaEncoder o_key_c, o_id_c, o_succ_c;
  StringRle o_key_s, o_mark;
  BooleanEncoder o_insert, o_expand;
  bool any_expand = false;
  Bytes o_raw;
};

// groups is a bitmask of op_group_* flags; columns outside it are neither appended to nor returned
// by finish.
OpColumnsWriter::OpColumnsWriter(unsigned groups) : groups_(groups), cols_(new Columns) {}
OpColumnsWriter::~OpColumnsWriter() { delete cols_; }

// Appends one row to every column of the enabled groups. The successor actor and counter columns
// instead take one entry per successor, and the raw value column takes a variable number of bytes.
void OpColumnsWriter::add(const DocOpRow& op) {
  Columns& c = *cols_;
  if (groups_ & op_group_object) {
    // A zero object counter is the root, written as null in both object columns.
    if (op.obj_ctr != 0) {
      c.o_obj_a.append(op.obj_actor);
      c.o_obj_c.append(op.obj_ctr);
    } else {
      c.o_obj_a.append_null();
      c.o_obj_c.append_null();
    }
  }
  if (groups_ & op_group_key) {
    // A map key leaves the actor and counter null. A list head (counter 0) writes a null actor but
    // still writes counter 0.
    if (op.key) {
      c.o_key_a.append_null();
      c.o_key_c.append_null();
      c.o_key_s.append(std::string_view(*op.key));
    } else {
      if (op.elem_ctr == 0) c.o_key_a.append_null();
      else c.o_key_a.append(op.elem_actor);
      c.o_key_c.append(static_cast<std::int64_t>(op.elem_ctr));
      c.o_key_s.append_null();
    }
  }
  if (groups_ & op_group_value) {
    // A given value is encoded here and its meta returned. Otherwise the already-encoded meta and
    // raw bytes are copied as they are.
    if (op.value) {
      c.o_meta.append(encode_value(*op.value, c.o_raw));
    } else {
      c.o_meta.append(op.value_meta);
      c.o_raw.insert(c.o_raw.end(), op.value_raw.begin(), op.value_raw.end());
    }
  }
  if (groups_ & op_group_id) {
    c.o_id_a.append(op.id_actor);
    c.o_id_c.append(static_cast<std::int64_t>(op.id_ctr));
    c.o_insert.append(op.insert);
  }
  if (groups_ & op_group_rest) {
    c.o_action.append(static_cast<std::uint64_t>(op.action));
    c.o_succ_n.append(op.succ.size());
    // Successor ids are unpacked into actor (low 32 bits) and counter (high 32 bits).
    for (std::uint64_t id : op.succ) {
      c.o_succ_a.append(id & 0xffffffffu);
      c.o_succ_c.append(static_cast<std::int64_t>(id >> 32));
    }
    c.o_expand.append(op.expand);
    c.any_expand = c.any_expand || op.expand;
    if (op.mark_name) c.o_mark.append(std::string_view(*op.mark_name));
    else c.o_mark.append_null();
  }
}

// Appends count identical rows at once, which the run-length encoders can take in bulk. It throws
// unless the writer holds only the object and key groups and the op has a string key.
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

// Columns are returned in the order of op_specs. A column whose group is not enabled is left out.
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
    // With no expand set, the column is emptied; lay_out leaves empty columns out of the metadata
    // and data.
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

// The column's index in op_specs, used as its position in the file. It throws for a spec that is
// not an op column.
std::size_t op_column_position(std::uint64_t spec) {
  for (std::size_t i = 0; i < op_column_count; ++i)
    if (op_specs[i] == spec) return i;
  throw std::logic_error("not an op column");
}

struct DocumentWriter::Columns {
  UlebRle c_actor, c_dep_n, c_extra_meta;
  DeltaEncoder c_seq, c_max, c_time, c_dep_idx;
  StringRle c_msg;
  Bytes c_extra_raw;
  OpColumnsWriter ops{op_group_all};

  // The change columns, written out.
  std::vector<ColumnOut> finish_changes() {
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
  std::vector<ColumnOut> change_cols;
  // Indexed by file position (op_column_position), not by spec.
  std::vector<ColumnOut> op_cols = std::vector<ColumnOut>(op_column_count);
  std::vector<char> op_given = std::vector<char>(op_column_count, 0);
  std::unique_ptr<ColumnDeflater> deflater;

  // Valid only between begin_op_columns and finish_op_columns; finish_op_columns resets the
  // deflater, so later calls throw.
  ColumnDeflater& op_deflater() {
    if (!deflater) throw std::logic_error("op columns handed over outside begin_op_columns .. finish_op_columns");
    return *deflater;
  }
};

// is_dep_ grows by one flag per add_change; reserving avoids regrowth.
DocumentWriter::DocumentWriter(std::vector<ActorId> actors, std::size_t change_count)
    : actors_(std::move(actors)), cols_(new Columns) {
  is_dep_.reserve(change_count);
}

DocumentWriter::~DocumentWriter() { delete cols_; }

// Appends one change row. Dependencies are given as row indices and are marked in is_dep_ only
// when their row has already been added. The change's own flag starts at 0.
void DocumentWriter::add_change(std::uint32_t actor, std::uint64_t seq, std::uint64_t max_op, std::int64_t time,
                                std::string_view message, std::span<const std::uint32_t> dep_rows,
                                std::span<const std::uint8_t> extra) {
  Columns& c = *cols_;
  c.c_actor.append(actor);
  c.c_seq.append(static_cast<std::int64_t>(seq));
  c.c_max.append(static_cast<std::int64_t>(max_op));
  c.c_time.append(time);
  // An empty message is stored as null.
  if (message.empty()) c.c_msg.append_null();
  else c.c_msg.append(message);
  c.c_dep_n.append(dep_rows.size());
  for (auto d : dep_rows) {
    c.c_dep_idx.append(d);
    if (d < is_dep_.size()) is_dep_[d] = 1;
  }
  // Extra bytes are recorded as their length shifted by four with a fixed low nibble. For example,
  // 3 bytes give 3 << 4 | 7 = 55.
  c.c_extra_meta.append((static_cast<std::uint64_t>(extra.size()) << 4) | 7);
  c.c_extra_raw.insert(c.c_extra_raw.end(), extra.begin(), extra.end());
  is_dep_.push_back(0);
}

void DocumentWriter::add_op(const DocOpRow& op) { cols_->ops.add(op); }

// The single-threaded path: all columns are finished and then compressed together. Op columns are
// sorted by spec so that their order matches the file.
Bytes DocumentWriter::finish(std::span<const ChangeHash> hashes, const DocumentOptions& options) {
  Columns& c = *cols_;
  std::vector<ColumnOut> cols = c.finish_changes();
  std::vector<ColumnOut> op_cols = c.ops.finish();
  std::sort(op_cols.begin(), op_cols.end(), [](const auto& a, const auto& b) { return a.spec < b.spec; });
  std::vector<char> deflated(cols.size(), 0);
  std::vector<char> op_deflated(op_cols.size(), 0);
  if (options.deflate) {
    // Every column at once, in file order, as the reference compresses them (each column's
    // bytes depend on the columns written before it).
    std::vector<std::span<const std::uint8_t>> in_file;
    std::vector<char> marked;
    for (const auto* group : {&cols, &op_cols})
      for (const auto& col : *group) {
        in_file.push_back(col.data);
        // Only columns at or over the threshold are compressed; the rest are stored as they are.
        marked.push_back(col.data.size() >= document_deflate_threshold);
      }
    std::vector<Bytes> packed = deflate_columns(in_file, marked);
    for (std::size_t k = 0; k < in_file.size(); ++k) {
      if (!marked[k]) continue;
      // Positions below cols.size() are change columns; the rest are op columns shifted by that
      // count.
      const bool change = k < cols.size();
      (change ? cols[k] : op_cols[k - cols.size()]).data = std::move(packed[k]);
      (change ? deflated[k] : op_deflated[k - cols.size()]) = 1;
    }
  }
  return lay_out(hashes, cols, deflated, op_cols, op_deflated);
}

// Opens the grouped path. The change columns are finished now and take deflater positions 0 to
// base − 1, and op columns follow at base plus their file position. It throws if called twice.
void DocumentWriter::begin_op_columns() {
  Columns& c = *cols_;
  if (c.deflater) throw std::logic_error("op columns begun twice");
  c.change_cols = c.finish_changes();
  c.deflater = std::make_unique<ColumnDeflater>(c.change_cols.size() + op_column_count);
  for (std::size_t i = 0; i < c.change_cols.size(); ++i) {
    const Bytes& data = c.change_cols[i].data;
    c.deflater->add(i, data, data.size() >= document_deflate_threshold);
  }
}

// Takes a group of op columns, possibly on another thread. The mutex covers only the bookkeeping;
// each column's position is fixed by its spec, and giving the same column twice throws.
void DocumentWriter::add_op_columns(std::vector<ColumnOut> group, bool compress_here) {
  Columns& c = *cols_;
  const std::size_t base = c.change_cols.size();
  std::vector<std::size_t> positions;
  {
    std::lock_guard lock(c.group_mutex);
    for (auto& col : group) {
      const std::size_t k = op_column_position(col.spec);
      if (c.op_given[k]) throw std::logic_error("op column given twice");
      c.op_given[k] = 1;
      c.op_cols[k] = std::move(col);  // the bytes stay where they are
      positions.push_back(k);
    }
  }
  std::sort(positions.begin(), positions.end());
  // Compressing here, this thread would wait for a column before finishing the next: each long
  // column but the last is handed to the store's pool. Any the pool has not taken is compressed
  // here first, in file order.
  std::size_t last = op_column_count;
  for (std::size_t k : positions)
    if (c.op_cols[k].data.size() >= document_deflate_threshold) last = k;
  for (std::size_t k : positions) {
    const Bytes& data = c.op_cols[k].data;
    // The last flag is true for every column when compress_here is false.
    c.op_deflater().add(base + k, data, data.size() >= document_deflate_threshold, !compress_here || k != last);
  }
  if (compress_here)
    for (std::size_t k : positions) c.op_deflater().compress(base + k);
}

// Asks the deflater to compress every position, change and op columns alike.
void DocumentWriter::compress_op_columns() {
  Columns& c = *cols_;
  for (std::size_t i = 0; i < c.change_cols.size() + op_column_count; ++i) c.op_deflater().compress(i);
}

// Passes the failure to the deflater, which ends its pending work.
void DocumentWriter::abandon_op_columns(std::exception_ptr why) { cols_->op_deflater().abandon(why); }

// Collects the deflater's output. A column is replaced and marked deflated only when its
// uncompressed bytes reached the threshold, matching the marks given when it was added.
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
  // Closes the grouped window before laying out the chunk.
  c.deflater.reset();
  return lay_out(hashes, c.change_cols, deflated, c.op_cols, op_deflated);
}

// Writes the chunk: magic, a 4-byte checksum slot, the type byte, the body size, and then the
// body. The body holds actors, head hashes, change and op column metadata, the column bytes, and
// finally each head's change row. The body size is computed first so the chunk is allocated once.
Bytes DocumentWriter::lay_out(std::span<const ChangeHash> hashes, std::span<const ColumnOut> change_cols,
                              std::span<const char> change_deflated, std::span<const ColumnOut> op_cols,
                              std::span<const char> op_deflated) const {
  // The chunk is written once, in place: a large document's columns are copied a single time.
  auto metadata = [](std::span<const ColumnOut> cols, std::span<const char> deflated, std::size_t& data_size) {
    Bytes m;
    std::size_t count = 0;
    // Empty columns are neither counted nor described, so they take no room in the chunk.
    for (const auto& c : cols) count += c.data.empty() ? 0 : 1;
    append_uleb(m, count);
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const auto& c = cols[i];
      if (c.data.empty()) continue;
      std::uint64_t spec = c.spec;
      // The deflate bit is or-ed into the spec written to the metadata.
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

  std::vector<std::pair<ChangeHash, std::uint32_t>> heads;
  // Heads are changes not marked as a dependency, paired with their row; only rows that have both
  // a flag and a hash are considered.
  for (std::size_t i = 0; i < is_dep_.size() && i < hashes.size(); ++i)
    if (!is_dep_[i]) heads.emplace_back(hashes[i], static_cast<std::uint32_t>(i));
  // Heads are sorted by hash; their rows are written at the end of the body in the same order.
  std::sort(heads.begin(), heads.end());

  // Head hashes are counted as 32 bytes each. The check after writing throws if the prediction and
  // the bytes written disagree.
  std::size_t body_size = uleb_size(actors_.size()) + uleb_size(heads.size()) + heads.size() * 32 + cmeta.size() +
                          ometa.size() + data_size;
  for (const auto& a : actors_) body_size += uleb_size(a.size()) + a.size();
  for (const auto& h : heads) body_size += uleb_size(h.second);

  Bytes chunk;
  chunk.reserve(9 + uleb_size(body_size) + body_size);
  chunk.insert(chunk.end(), chunk_magic.begin(), chunk_magic.end());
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
  if (chunk.size() - body_at != body_size) throw std::logic_error("document chunk size foreseen wrongly");
  const ChangeHash sum = chunk_hash(ChunkType::document, std::span<const std::uint8_t>(chunk).subspan(body_at));
  // The first four bytes of the body's chunk hash fill the slot left after the magic.
  std::copy(sum.begin(), sum.begin() + 4, chunk.begin() + 4);
  return chunk;
}

// Encodes changes as one document chunk. Changes must come after their dependencies, and each
// actor's changes must come in order of start op. Stored ops are ordered by object, then by key or
// list position, and successor lists are derived from the preds. Any inconsistency fails without
// throwing.
Result<Bytes> encode_document(std::span<const Change> changes, std::span<const ChangeHash> hashes,
                              const DocumentOptions& options) {
  if (changes.size() != hashes.size()) return fail("every change needs its hash");
  std::vector<ActorId> actors;
  // Only authors are document actors, sorted by bytes, so an actor's index is its rank.
  for (const auto& c : changes) actors.push_back(c.actor);
  std::sort(actors.begin(), actors.end());
  actors.erase(std::unique(actors.begin(), actors.end()), actors.end());
  if (actors.size() >= max_counter) return fail("too many actors");
  auto doc_actor = [&](const ActorId& a) -> std::optional<std::uint32_t> {
    auto it = std::lower_bound(actors.begin(), actors.end(), a);
    if (it == actors.end() || *it != a) return std::nullopt;
    return static_cast<std::uint32_t>(it - actors.begin());
  };

  // Rows of changes.
  std::unordered_map<ChangeHash, std::uint32_t, HashOfHash> row_of;
  row_of.reserve(changes.size());
  DocumentWriter writer(actors, changes.size());
  std::vector<std::vector<std::uint32_t>> local_to_doc(changes.size());
  std::size_t total_ops = 0;
  std::vector<std::uint32_t> dep_rows;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    std::uint32_t author = *doc_actor(c.actor);
    auto& map = local_to_doc[i];
    map.push_back(author);
    // An other actor with no changes maps to UINT32_MAX, and to_doc fails if an op refers to it.
    for (const auto& a : c.other_actors) map.push_back(doc_actor(a).value_or(UINT32_MAX));
    std::vector<std::size_t> order(c.deps.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Dependency rows are written in hash order, by sorting indices rather than the hashes
    // themselves.
    std::sort(order.begin(), order.end(), [&](auto x, auto y) { return c.deps[x] < c.deps[y]; });
    dep_rows.clear();
    for (auto k : order) {
      auto it = row_of.find(c.deps[k]);
      // row_of holds only earlier changes, so a dependency must precede its dependent.
      if (it == row_of.end()) return fail("a dependency of change " + std::to_string(i) + " comes later or is missing");
      dep_rows.push_back(it->second);
    }
    writer.add_change(author, c.seq, c.max_op(), c.time, c.message, dep_rows, c.extra);
    if (!row_of.emplace(hashes[i], static_cast<std::uint32_t>(i)).second) return fail("duplicate change");
    total_ops += c.ops.size();
  }

  // Stored ops (all but del). An op id is found through its actor's changes (ascending start op)
  // and its position in the change: slot_of[base[change] + position] is its stored index.
  std::vector<std::vector<std::uint32_t>> rows_of_actor(actors.size());
  // Prefix sums of op counts. Counts 3, 0, 2 give base 0, 3, 3, 5, and change i's ops take slots
  // base[i] to base[i + 1] − 1.
  std::vector<std::size_t> base(changes.size() + 1, 0);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    auto& rows = rows_of_actor[local_to_doc[i][0]];
    // find_stored binary-searches each actor's rows by start op, so the rows must not decrease.
    if (!rows.empty() && changes[rows.back()].start_op > changes[i].start_op)
      return fail("changes of an actor are out of order");
    rows.push_back(static_cast<std::uint32_t>(i));
    base[i + 1] = base[i] + changes[i].ops.size();
  }
  // Slots of deletions stay UINT32_MAX, so find_stored never resolves a deletion.
  std::vector<std::uint32_t> slot_of(base.back(), UINT32_MAX);
  std::vector<StoredOp> ops;
  ops.reserve(total_ops);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    if (!c.ops.empty() && c.max_op() > max_counter) return fail("op counter out of range");
    for (std::size_t k = 0; k < c.ops.size(); ++k) {
      if (c.ops[k].action == Action::del) continue;
      slot_of[base[i] + k] = static_cast<std::uint32_t>(ops.size());
      // The object id is resolved later, once all ops are stored.
      ops.push_back(StoredOp{c.start_op + k, local_to_doc[i][0], &c.ops[k], static_cast<std::uint32_t>(i), 0});
    }
  }
  // Maps a change-local id to a packed document id through the change's actor table, rejecting
  // unknown actors and out-of-range counters.
  auto to_doc = [&](std::size_t change, const OpId& id) -> Result<std::uint64_t> {
    const auto& map = local_to_doc[change];
    if (id.actor >= map.size() || map[id.actor] == UINT32_MAX) return fail("op refers to an actor without changes");
    if (id.counter > max_counter) return fail("op counter out of range");
    return pack(id.counter, map[id.actor]);
  };
  // The last change of the actor starting at or before ctr must hold it. For changes starting at 1
  // (3 ops) and 4 (2 ops): ctr 5 gives the second change with k = 1; ctr 7 gives k = 3, which is
  // out of range; ctr 0 finds no change.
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
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    std::uint64_t self_actor = local_to_doc[i][0];
    for (std::size_t k = 0; k < c.ops.size(); ++k) {
      std::uint64_t self = pack(c.start_op + k, static_cast<std::uint32_t>(self_actor));
      for (const auto& p : c.ops[k].pred) {
        TABRIN_TRY(std::uint64_t pred, to_doc(i, p));
        std::uint32_t target = find_stored(pred);
        // A pred that is a deletion or lies outside every change fails here.
        if (target == UINT32_MAX) return fail("an op supersedes an op that is not in the document");
        succ_pairs.emplace_back(target, self);
      }
    }
  }
  // Sorting by (target, successor) groups each op's successors and orders them by packed id,
  // counter first.
  std::sort(succ_pairs.begin(), succ_pairs.end());
  std::vector<std::uint32_t> succ_begin(ops.size() + 1, 0);
  for (const auto& sp : succ_pairs) ++succ_begin[sp.first + 1];
  // Counting sort: op i's successors are succ_ids[succ_begin[i]] to succ_ids[succ_begin[i + 1] −
  // 1].
  for (std::size_t i = 0; i < ops.size(); ++i) succ_begin[i + 1] += succ_begin[i];
  std::vector<std::uint64_t> succ_ids;
  succ_ids.reserve(succ_pairs.size());
  for (const auto& sp : succ_pairs) succ_ids.push_back(sp.second);

  // Order: by object (root = 0 first, then ascending ids), then within each object.
  std::vector<std::uint32_t> order(ops.size());
  for (std::uint32_t idx = 0; idx < ops.size(); ++idx) {
    order[idx] = idx;
    // The root keeps obj 0, so it sorts first.
    if (ops[idx].op->obj) {
      TABRIN_TRY(ops[idx].obj, to_doc(ops[idx].change, *ops[idx].op->obj));
    }
  }
  auto id_of = [&](std::uint32_t i) { return pack(ops[i].counter, ops[i].actor); };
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
      // The object's id must be a stored make op. List and text are walked as lists, map and table
      // are sorted by key, and any other action fails.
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
    for (auto it = first; it != last; ++it) {
      std::uint32_t idx = *it;
      const auto* e = std::get_if<OpId>(&ops[idx].op->key);
      if (!e) return fail("map op on a list object");
      std::uint64_t elem = 0;
      if (e->counter != 0) {
        TABRIN_TRY(elem, to_doc(ops[idx].change, *e));
      }
      if (ops[idx].op->insert) children[elem].push_back(idx);
      else on_elem[elem].push_back(idx);
    }
    std::vector<std::uint32_t> list_order;
    list_order.reserve(to - from);
    std::vector<std::uint32_t> stack;
    auto push_children = [&](std::uint64_t parent) {
      auto it = children.find(parent);
      if (it == children.end()) return;
      // Children are therefore popped in descending id order, each finishing its subtree before
      // its lower sibling. With head children 2 and 5, element 5 and everything after it comes
      // before 2.
      stack.insert(stack.end(), it->second.begin(), it->second.end());  // ascending: highest id on top
    };
    push_children(0);
    while (!stack.empty()) {
      std::uint32_t idx = stack.back();
      stack.pop_back();
      list_order.push_back(idx);
      // An inserted element's id is its insert op's id.
      std::uint64_t elem = id_of(idx);
      if (auto it = on_elem.find(elem); it != on_elem.end())
        list_order.insert(list_order.end(), it->second.begin(), it->second.end());
      push_children(elem);
    }
    // Ops on an element no insert in this object created are never reached, so the count falls
    // short.
    if (list_order.size() != to - from) return fail("list op on an element that is not in the list");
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
      row.obj_actor = map[op.obj->actor];
      row.obj_ctr = op.obj->counter;
    }
    if (const auto* key = std::get_if<std::string>(&op.key)) {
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
    // This op's successors, taken from the counting-sort ranges built above.
    row.succ = std::span(succ_ids).subspan(succ_begin[idx], succ_begin[idx + 1] - succ_begin[idx]);
    writer.add_op(row);
  }
  // The chunk is written with the hashes in change order, since lay_out pairs each change row with
  // the hash at the same index.
  return writer.finish(hashes, options);
}

}  // namespace automerge::codec
