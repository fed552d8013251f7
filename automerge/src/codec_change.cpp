/*
 * Converts between the Change structure and change chunk bytes. encode_change checks the change,
 * makes its actor table canonical (only the used other actors, sorted by bytes and deduplicated),
 * remaps every actor index and sorts deps and preds, then feeds each op to a ChangeWriter. The
 * writer gathers the ops into per-column encoders and, in finish, lays out header, metadata,
 * column data and extra bytes in one buffer, hashing the body last. decode_change_body reads the
 * same layout back and checks every column row by row against the action column's count under a
 * Budget. decode_change and compress_change move between the plain and compressed chunk types,
 * keeping the hash of the plain form.
 */
#include "codec_change.hpp"

#include <algorithm>
#include <map>
#include <string>

namespace automerge::codec {

namespace {

// Op column specs shared by change chunks.
constexpr std::uint64_t obj_actor = 1, obj_ctr = 2, key_actor = 17, key_ctr = 19, key_str = 21, insert_col = 52,
                        action_col = 66, value_meta = 86, value_raw = 87, pred_group = 112, pred_actor = 113,
                        pred_ctr = 115, expand_col = 148, mark_col = 165;

// Views the string's chars as bytes so the byte-span valid_utf8 can check map keys, messages,
// string values and mark names.
bool valid_utf8_string(std::string_view s) {
  return valid_utf8({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

}  // namespace

// Fails on an empty author, invalid UTF-8 anywhere, or an actor index beyond the table; the
// input's order of other_actors, deps and preds does not affect the bytes produced.
Result<EncodedChange> encode_change(const Change& c) {
  if (c.actor.empty()) return fail("change has an empty actor id");
  if (!valid_utf8_string(c.message)) return fail("invalid UTF-8 in change message");
  // Table size counts the author at index 0 plus every listed other actor, used or not.
  const std::size_t table = 1 + c.other_actors.size();

  // Which table entries the ops use, then the canonical other-actor list.
  std::vector<char> used(table, 0);
  // Records that an op refers to a table entry, failing before any encoding when the index has no
  // entry.
  auto mark = [&](std::uint32_t idx) -> Result<void> {
    if (idx >= table) return fail("actor index " + std::to_string(idx) + " out of range");
    used[idx] = 1;
    return {};
  };
  for (const auto& op : c.ops) {
    if (op.obj) TABRIN_CHECK(mark(op.obj->actor));
    // A HEAD key (counter 0) is skipped because its actor index is ignored, so any value there is
    // allowed and does not pull an actor into the table.
    if (auto* e = std::get_if<OpId>(&op.key); e && e->counter != 0) TABRIN_CHECK(mark(e->actor));
    for (const auto& p : op.pred) TABRIN_CHECK(mark(p.actor));
  }
  std::vector<const ActorId*> others;
  for (std::size_t i = 1; i < table; ++i)
    if (used[i] && c.other_actors[i - 1] != c.actor) others.push_back(&c.other_actors[i - 1]);
  std::sort(others.begin(), others.end(), [](auto* a, auto* b) { return *a < *b; });
  others.erase(std::unique(others.begin(), others.end(), [](auto* a, auto* b) { return *a == *b; }), others.end());
  std::vector<std::uint64_t> remap(table, 0);
  // Gives each used entry its position in the sorted list plus one; e.g. author C, other_actors
  // [B, A, A] all used, with A < B, gives others [A, B] and remap 1→2, 2→1, 3→1.
  for (std::size_t i = 1; i < table; ++i) {
    if (!used[i] || c.other_actors[i - 1] == c.actor) continue;
    auto it = std::lower_bound(others.begin(), others.end(), &c.other_actors[i - 1],
                               [](auto* a, auto* b) { return *a < *b; });
    remap[i] = 1 + static_cast<std::uint64_t>(it - others.begin());
  }
  // Actor bytes by canonical index, for Lamport sorting of preds.
  std::vector<const ActorId*> canon{&c.actor};
  // Index i of canon holds the bytes of canonical actor i, so the pred sort below can compare
  // remapped indexes by actor bytes.
  canon.insert(canon.end(), others.begin(), others.end());

  ChangeWriter writer;
  // Reused for every op so its storage is allocated once.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> preds;  // (counter, canonical actor)
  for (const auto& op : c.ops) {
    ChangeOpFields f;
    if (op.obj) {
      f.obj_actor = static_cast<std::uint32_t>(remap[op.obj->actor]);
      f.obj_ctr = op.obj->counter;
    }
    std::string_view key;
    if (auto* s = std::get_if<std::string>(&op.key)) {
      if (!valid_utf8_string(*s)) return fail("invalid UTF-8 in map key");
      key = *s;
      f.key = &key;
    } else {
      const OpId& e = std::get<OpId>(op.key);
      f.elem_ctr = e.counter;
      if (e.counter != 0) f.elem_actor = static_cast<std::uint32_t>(remap[e.actor]);
    }
    f.insert = op.insert;
    f.action = op.action;
    if (auto* s = std::get_if<std::string>(&op.value); s && !valid_utf8_string(*s))
      return fail("invalid UTF-8 in string value");
    f.value = &op.value;
    preds.clear();
    // Preds are remapped first, so the sort and the written actor indexes both use the canonical
    // table.
    for (const auto& p : op.pred) preds.emplace_back(p.counter, remap[p.actor]);
    // Sorting by lamport_less on counter and actor bytes makes pred order independent of how the
    // caller listed them.
    std::sort(preds.begin(), preds.end(), [&](const auto& x, const auto& y) {
      return lamport_less(x.first, *canon[x.second], y.first, *canon[y.second]);
    });
    // The writer reads these views during add, before the locals they point to go out of scope at
    // the end of the iteration.
    f.preds = preds;
    f.expand = op.expand;
    std::string_view mark;
    if (op.mark_name) {
      if (!valid_utf8_string(*op.mark_name)) return fail("invalid UTF-8 in mark name");
      mark = *op.mark_name;
      f.mark_name = &mark;
    }
    writer.add(f);
  }
  std::vector<ChangeHash> deps = c.deps;
  // Deps are sorted as plain byte arrays, the canonical order a decoded change has.
  std::sort(deps.begin(), deps.end());
  return writer.finish(deps, c.actor, c.seq, c.start_op, c.time, c.message, others, c.extra);
}

// One encoder per op column; any_expand records whether any op set expand, and raw collects the
// value bytes that value_meta describes.
struct ChangeWriter::Columns {
  UlebRle obj_a, obj_c, key_a, actions, metas, pred_n, pred_a;
  DeltaEncoder key_c, pred_c;
  StringRle keys, marks;
  BooleanEncoder inserts, expands;
  bool any_expand = false;
  Bytes raw;
};

ChangeWriter::ChangeWriter() : cols_(new Columns) {}
ChangeWriter::~ChangeWriter() { delete cols_; }

// Every op appends exactly one row to each per-op column, using nulls for absent parts, so all
// those columns keep the same row count; pred rows are added once per pred.
void ChangeWriter::add(const ChangeOpFields& op) {
  Columns& c = *cols_;
  // An object counter of 0 stands for the root map and is written as null actor and null counter.
  if (op.obj_ctr != 0) {
    c.obj_a.append(op.obj_actor);
    c.obj_c.append(op.obj_ctr);
  } else {
    c.obj_a.append_null();
    c.obj_c.append_null();
  }
  if (op.key) {
    c.key_a.append_null();
    c.key_c.append_null();
    c.keys.append(*op.key);
  } else {
    // The HEAD element is written with a null actor and counter 0, matching what the decoder
    // requires.
    if (op.elem_ctr == 0) c.key_a.append_null();
    else c.key_a.append(op.elem_actor);
    c.key_c.append(static_cast<std::int64_t>(op.elem_ctr));
    c.keys.append_null();
  }
  c.inserts.append(op.insert);
  c.actions.append(static_cast<std::uint64_t>(op.action));
  // A value pointer is encoded here; otherwise the op brings its metadata and raw bytes already
  // encoded, and they are copied as is.
  if (op.value) {
    c.metas.append(encode_value(*op.value, c.raw));
  } else {
    c.metas.append(op.raw_meta);
    c.raw.insert(c.raw.end(), op.raw_value.begin(), op.raw_value.end());
  }
  c.pred_n.append(op.preds.size());
  for (const auto& [ctr, act] : op.preds) {
    c.pred_a.append(act);
    c.pred_c.append(static_cast<std::int64_t>(ctr));
  }
  c.expands.append(op.expand);
  c.any_expand = c.any_expand || op.expand;
  if (op.mark_name) c.marks.append(*op.mark_name);
  else c.marks.append_null();
}

// Only the integer columns and the raw bytes are pre-sized; the string and boolean columns grow as
// ops arrive.
void ChangeWriter::reserve(std::size_t ops, std::size_t raw_bytes) {
  Columns& c = *cols_;
  for (UlebRle* e : {&c.obj_a, &c.obj_c, &c.key_a, &c.actions, &c.metas, &c.pred_n, &c.pred_a}) e->reserve(ops);
  c.key_c.reserve(ops);
  c.pred_c.reserve(ops);
  c.raw.reserve(raw_bytes);
}

EncodedChange ChangeWriter::finish(std::span<const ChangeHash> deps, const ActorId& actor, std::uint64_t seq,
                                   std::uint64_t start_op, std::int64_t time, std::string_view message,
                                   std::span<const ActorId* const> others, std::span<const std::uint8_t> extra) {
  Columns& c = *cols_;
  // The expand column is written only when some op set the flag, so a change without expand flags
  // carries no such column.
  std::span<const std::uint8_t> expand_bytes = c.expands.finish_view();
  if (!c.any_expand) expand_bytes = {};
  struct Column {
    std::uint64_t spec;
    std::span<const std::uint8_t> data;
  };
  const Column cols[] = {
      {obj_actor, c.obj_a.finish_view()},  {obj_ctr, c.obj_c.finish_view()},     {key_actor, c.key_a.finish_view()},
      {key_ctr, c.key_c.finish_view()},    {key_str, c.keys.finish_view()},      {insert_col, c.inserts.finish_view()},
      {action_col, c.actions.finish_view()}, {value_meta, c.metas.finish_view()}, {value_raw, c.raw},
      {pred_group, c.pred_n.finish_view()}, {pred_actor, c.pred_a.finish_view()}, {pred_ctr, c.pred_c.finish_view()},
      {expand_col, expand_bytes},          {mark_col, c.marks.finish_view()},
  };
  // The chunk is written in one buffer: header (checksum filled in last), then the body.
  Bytes metadata;
  std::size_t count = 0, data_size = 0;
  // Empty columns are left out of both the metadata and the data, keeping the count and data size
  // in step.
  for (const auto& col : cols)
    if (!col.data.empty()) ++count, data_size += col.data.size();
  // Metadata is the column count followed by a (spec, length) pair per written column, in the
  // fixed order of cols.
  append_uleb(metadata, count);
  for (const auto& col : cols)
    if (!col.data.empty()) {
      append_uleb(metadata, col.spec);
      append_uleb(metadata, col.data.size());
    }
  Bytes time_bytes;
  append_sleb(time_bytes, time);
  std::size_t others_size = uleb_size(others.size());
  for (const auto* a : others) others_size += uleb_size(a->size()) + a->size();
  // The body length is computed before writing anything, because it is written as a prefix ahead
  // of the body and lets the buffer be reserved once.
  const std::size_t body_size = uleb_size(deps.size()) + 32 * deps.size() + uleb_size(actor.size()) + actor.size() +
                                uleb_size(seq) + uleb_size(start_op) + time_bytes.size() + uleb_size(message.size()) +
                                message.size() + others_size + metadata.size() + data_size + extra.size();
  EncodedChange out;
  Bytes& chunk = out.chunk;
  chunk.reserve(9 + uleb_size(body_size) + body_size);
  chunk.insert(chunk.end(), chunk_magic.begin(), chunk_magic.end());
  // Placeholder for the checksum, overwritten below with the first four bytes of the body's hash.
  chunk.insert(chunk.end(), 4, 0);  // checksum
  chunk.push_back(static_cast<std::uint8_t>(ChunkType::change));
  append_uleb(chunk, body_size);
  const std::size_t body_at = chunk.size();
  append_uleb(chunk, deps.size());
  for (const auto& d : deps) chunk.insert(chunk.end(), d.begin(), d.end());
  append_uleb(chunk, actor.size());
  chunk.insert(chunk.end(), actor.begin(), actor.end());
  append_uleb(chunk, seq);
  append_uleb(chunk, start_op);
  chunk.insert(chunk.end(), time_bytes.begin(), time_bytes.end());
  append_uleb(chunk, message.size());
  chunk.insert(chunk.end(), message.begin(), message.end());
  append_uleb(chunk, others.size());
  for (const auto* a : others) {
    append_uleb(chunk, a->size());
    chunk.insert(chunk.end(), a->begin(), a->end());
  }
  chunk.insert(chunk.end(), metadata.begin(), metadata.end());
  for (const auto& col : cols) chunk.insert(chunk.end(), col.data.begin(), col.data.end());
  chunk.insert(chunk.end(), extra.begin(), extra.end());
  // The hash covers the chunk type and the body from body_at onward, not the magic, checksum or
  // length prefix.
  out.hash = chunk_hash(ChunkType::change, std::span<const std::uint8_t>(chunk).subspan(body_at));
  std::copy(out.hash.begin(), out.hash.begin() + 4, chunk.begin() + 4);
  // Ready for the next change, keeping the columns' room.
  for (UlebRle* e : {&c.obj_a, &c.obj_c, &c.key_a, &c.actions, &c.metas, &c.pred_n, &c.pred_a}) e->clear();
  c.key_c.clear();
  c.pred_c.clear();
  c.keys.clear();
  c.marks.clear();
  c.inserts.clear();
  c.expands.clear();
  c.any_expand = false;
  c.raw.clear();
  return out;
}

// Every count read from the input is checked against the bytes left or charged to the budget
// before storage is sized from it.
Result<Change> decode_change_body(std::span<const std::uint8_t> body, Budget& budget) {
  Reader r(body);
  Change c;
  TABRIN_TRY(std::uint64_t ndeps, r.uleb());
  // Each dependency needs 32 bytes, so a count larger than remaining/32 cannot be real; e.g. 40
  // bytes left and 2 deps fails, since 40/32 is 1.
  if (ndeps > r.remaining() / 32) return fail("truncated change: dependency list");
  c.deps.resize(ndeps);
  for (auto& d : c.deps) {
    TABRIN_TRY(auto b, r.take(32));
    std::copy(b.begin(), b.end(), d.begin());
  }
  TABRIN_TRY(auto actor, r.prefixed());
  if (actor.empty()) return fail("change has an empty actor id");
  c.actor.assign(actor.begin(), actor.end());
  TABRIN_TRY(c.seq, r.uleb());
  if (c.seq == 0) return fail("change sequence number 0");
  TABRIN_TRY(c.start_op, r.uleb());
  if (c.start_op == 0) return fail("change start op 0");
  TABRIN_TRY(c.time, r.sleb());
  TABRIN_TRY(auto msg, r.prefixed());
  if (!valid_utf8(msg)) return fail("invalid UTF-8 in change message");
  c.message.assign(as_chars(msg));
  TABRIN_TRY(std::uint64_t nothers, r.uleb());
  // Each actor takes at least one length byte, so more actors than bytes left means truncated
  // input, and the reserve stays bounded.
  if (nothers > r.remaining()) return fail("truncated change: actor list");
  c.other_actors.reserve(nothers);
  for (std::uint64_t i = 0; i < nothers; ++i) {
    TABRIN_TRY(auto a, r.prefixed());
    if (a.empty()) return fail("change lists an empty actor id");
    c.other_actors.emplace_back(a.begin(), a.end());
  }
  TABRIN_TRY(auto layout, read_column_layout(r, false));
  TABRIN_TRY(auto columns, read_column_data(r, layout));
  auto extra = r.rest();
  c.extra.assign(extra.begin(), extra.end());

  // A column missing from the layout yields an empty span, which the column decoders and check_len
  // treat as having no rows.
  std::map<std::uint64_t, std::span<const std::uint8_t>> col;
  for (const auto& rc : columns) col[rc.spec] = rc.data;
  auto get = [&](std::uint64_t spec) -> std::span<const std::uint8_t> {
    auto it = col.find(spec);
    return it == col.end() ? std::span<const std::uint8_t>{} : it->second;
  };

  // The action column's rows are the ops: counted first, and no other column may have more.
  TABRIN_TRY(const std::uint64_t n64, count_uleb_rows(get(action_col), budget));
  TABRIN_CHECK(budget.take_ops(n64));
  TABRIN_TRY(auto actions, decode_uleb_column(get(action_col), budget, n64));
  const std::size_t n = actions.size();
  // An empty column is accepted (every row then reads as absent); otherwise its row count must
  // equal the op count.
  auto check_len = [&](std::size_t len, std::uint64_t spec, std::size_t want) -> Result<void> {
    if (len != 0 && len != want)
      return fail("column " + std::to_string(spec) + " has " + std::to_string(len) + " rows, expected " +
                  std::to_string(want));
    return {};
  };
  TABRIN_TRY(auto oa, decode_uleb_column(get(obj_actor), budget, n));
  TABRIN_CHECK(check_len(oa.size(), obj_actor, n));
  TABRIN_TRY(auto oc, decode_uleb_column(get(obj_ctr), budget, n));
  TABRIN_CHECK(check_len(oc.size(), obj_ctr, n));
  TABRIN_TRY(auto ka, decode_uleb_column(get(key_actor), budget, n));
  TABRIN_CHECK(check_len(ka.size(), key_actor, n));
  TABRIN_TRY(auto kc, decode_delta_column(get(key_ctr), budget, n));
  TABRIN_CHECK(check_len(kc.size(), key_ctr, n));
  TABRIN_TRY(auto ks, decode_string_column(get(key_str), budget, n));
  TABRIN_CHECK(check_len(ks.size(), key_str, n));
  TABRIN_TRY(auto ins, decode_boolean_column(get(insert_col), budget, n));
  TABRIN_CHECK(check_len(ins.size(), insert_col, n));
  TABRIN_TRY(auto vm, decode_uleb_column(get(value_meta), budget, n));
  TABRIN_CHECK(check_len(vm.size(), value_meta, n));
  TABRIN_TRY(auto pg, decode_uleb_column(get(pred_group), budget, n));
  TABRIN_CHECK(check_len(pg.size(), pred_group, n));
  // The pred columns have as many rows as the groups' counts add up to.
  std::uint64_t npred = 0;
  // Null group counts add nothing; the sum sizes both pred columns, and overflow of the sum fails.
  for (const auto& g : pg)
    if (g && __builtin_add_overflow(npred, *g, &npred)) return fail("pred columns are shorter than their group");
  TABRIN_TRY(auto pa, decode_uleb_column(get(pred_actor), budget, npred));
  TABRIN_TRY(auto pc, decode_delta_column(get(pred_ctr), budget, npred));
  TABRIN_TRY(auto ex, decode_boolean_column(get(expand_col), budget, n));
  TABRIN_CHECK(check_len(ex.size(), expand_col, n));
  TABRIN_TRY(auto mk, decode_string_column(get(mark_col), budget, n));
  TABRIN_CHECK(check_len(mk.size(), mark_col, n));
  // Requires start_op + n to stay below half the 64-bit range, so every op counter start_op + i
  // fits with room to spare.
  if (n > 0 && c.start_op > UINT64_MAX / 2 - n) return fail("op counters overflow");

  const std::uint64_t table = 1 + c.other_actors.size();
  auto actor_index = [&](std::uint64_t v) -> Result<std::uint32_t> {
    if (v >= table) return fail("actor index " + std::to_string(v) + " out of range");
    return static_cast<std::uint32_t>(v);
  };
  // Raw value bytes are consumed in op order, each op taking the length its metadata gives.
  Reader raw(get(value_raw));
  std::size_t pred_pos = 0;
  c.ops.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    ChangeOp& op = c.ops[i];
    if (!actions[i]) return fail("op without an action");
    if (*actions[i] > 7) return fail("unknown action " + std::to_string(*actions[i]));
    op.action = static_cast<Action>(*actions[i]);
    // Object actor and counter must be both present or both absent; both absent leaves obj as
    // nullopt, the root map.
    bool has_oa = !oa.empty() && oa[i], has_oc = !oc.empty() && oc[i];
    if (has_oa != has_oc) return fail("object id with only one of actor and counter");
    if (has_oc) {
      if (*oc[i] == 0) return fail("object id with counter 0");
      TABRIN_TRY(auto obj_actor, actor_index(*oa[i]));
      op.obj = OpId{*oc[i], obj_actor};
    }
    bool has_ks = !ks.empty() && ks[i];
    bool has_kc = !kc.empty() && kc[i];
    bool has_ka = !ka.empty() && ka[i];
    // A key is either a string or an element id, never both; a string key carries no actor or
    // counter.
    if (has_ks) {
      if (has_kc || has_ka) return fail("op has both a map key and an element key");
      op.key = std::string(*ks[i]);
    } else {
      if (!has_kc) return fail("op without a key");
      if (*kc[i] < 0) return fail("negative element counter");
      OpId e{static_cast<std::uint64_t>(*kc[i]), 0};
      // Counter 0 is HEAD and must have no actor; any other element counter needs an actor within
      // the table.
      if (e.counter == 0) {
        if (has_ka) return fail("HEAD element with an actor");
      } else {
        if (!has_ka) return fail("element id without an actor");
        TABRIN_TRY(e.actor, actor_index(*ka[i]));
      }
      op.key = e;
    }
    op.insert = !ins.empty() && ins[i];
    // Only list elements can be inserted, so an insert with a map key is rejected.
    if (op.insert && has_ks) return fail("insert op with a map key");
    std::uint64_t meta = vm.empty() || !vm[i] ? 0 : *vm[i];
    // A missing metadata row counts as 0; the length of the raw bytes is meta >> 4, e.g. a meta of
    // 50 takes 3 bytes.
    TABRIN_TRY(auto bytes, raw.take(meta >> 4));
    auto value = decode_value(meta, bytes);
    if (!value) return std::unexpected(value.error());
    op.value = std::move(*value);
    // An increment must carry a signed or unsigned integer; any other value fails the whole
    // change.
    if (op.action == Action::inc && !std::holds_alternative<Int>(op.value) && !std::holds_alternative<Uint>(op.value))
      return fail("inc op with a non-numeric value");
    std::uint64_t np = pg.empty() || !pg[i] ? 0 : *pg[i];
    // The op's group must fit in the pred rows not yet used; pred_pos never exceeds either
    // column's size here.
    if (np > pa.size() - pred_pos || np > pc.size() - pred_pos) return fail("pred columns are shorter than their group");
    op.pred.reserve(np);
    for (std::uint64_t k = 0; k < np; ++k, ++pred_pos) {
      if (!pa[pred_pos] || !pc[pred_pos]) return fail("null pred id");
      // Counters are signed after delta decoding, so both zero and negative values are rejected.
      if (*pc[pred_pos] <= 0) return fail("pred id with counter 0");
      TABRIN_TRY(auto pred_actor, actor_index(*pa[pred_pos]));
      op.pred.push_back(OpId{static_cast<std::uint64_t>(*pc[pred_pos]), pred_actor});
    }
    op.expand = !ex.empty() && ex[i];
    if (!mk.empty() && mk[i]) op.mark_name = std::string(*mk[i]);
  }
  // Pred rows left over after the last group, or raw bytes left after the last value, mean a
  // malformed change, so decoding consumes the columns exactly.
  if (pred_pos != pa.size() || pred_pos != pc.size()) return fail("pred columns are longer than their group");
  if (!raw.done()) return fail("raw value column longer than its metadata");
  return c;
}

// Both chunk types give an uncompressed chunk and the hash of the uncompressed body, so a change
// has one hash however it was sent.
Result<DecodedChange> decode_change(const ChunkView& chunk, Budget& budget) {
  DecodedChange out;
  if (chunk.type == ChunkType::change) {
    TABRIN_TRY(out.change, decode_change_body(chunk.body, budget));
    out.hash = chunk_hash(ChunkType::change, chunk.body);
    Bytes whole;
    out.chunk = write_chunk(ChunkType::change, chunk.body);
    return out;
  }
  if (chunk.type != ChunkType::compressed_change) return fail("not a change chunk");
  // The compressed body is inflated under the same budget that later bounds the decode of the
  // change itself.
  TABRIN_TRY(Bytes body, inflate_raw(chunk.body, budget));
  out.hash = chunk_hash(ChunkType::change, body);
  // The stored checksum is the uncompressed chunk's, so it is compared with the hash of the
  // inflated body.
  if (!std::equal(chunk.checksum.begin(), chunk.checksum.end(), out.hash.begin())) return fail("checksum mismatch");
  TABRIN_TRY(out.change, decode_change_body(body, budget));
  out.chunk = write_chunk(ChunkType::change, body);
  return out;
}

Result<DecodedChange> decode_change_chunk(std::span<const std::uint8_t> bytes) {
  // The budget is sized from the input length; the input must be exactly one chunk, with nothing
  // after it.
  Budget budget = Budget::for_input(bytes.size());
  Reader r(bytes);
  TABRIN_TRY(auto chunk, read_chunk(r));
  if (!r.done()) return fail("data after the change chunk");
  return decode_change(chunk, budget);
}

// Deflates only the body and carries the plain chunk's checksum over unchanged, so decode_change
// can check it after inflating.
Result<Bytes> compress_change(std::span<const std::uint8_t> type1_chunk) {
  Reader r(type1_chunk);
  TABRIN_TRY(auto chunk, read_chunk(r));
  if (chunk.type != ChunkType::change) return fail("not an uncompressed change chunk");
  Bytes packed = deflate_raw(chunk.body);
  Bytes out(chunk_magic.begin(), chunk_magic.end());
  out.insert(out.end(), chunk.checksum.begin(), chunk.checksum.end());
  out.push_back(static_cast<std::uint8_t>(ChunkType::compressed_change));
  append_uleb(out, packed.size());
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

}  // namespace automerge::codec
