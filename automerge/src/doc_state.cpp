#include "doc_state.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <unordered_map>

#include "codec_chunk.hpp"
#include "codec_document.hpp"
#include "codec_leb.hpp"
#include "worker_pool.hpp"

namespace automerge::detail {

namespace {


std::string short_hash(const ChangeHash& h) { return to_hex(h); }

void insert_sorted(std::vector<ChangeHash>& v, const ChangeHash& h) {
  auto it = std::lower_bound(v.begin(), v.end(), h);
  if (it == v.end() || *it != h) v.insert(it, h);
}

void erase_sorted(std::vector<ChangeHash>& v, const ChangeHash& h) {
  auto it = std::lower_bound(v.begin(), v.end(), h);
  if (it != v.end() && *it == h) v.erase(it);
}

}  // namespace

DocState::DocState(ActorId actor) { set_actor(actor); }

ActorIdx DocState::intern(const ActorId& actor) {
  ActorIdx idx = ops.intern(actor);
  if (by_actor.size() <= idx) by_actor.resize(idx + 1);
  return idx;
}

void DocState::set_actor(const ActorId& actor) { self = intern(actor); }

Id DocState::emit(Id obj, const Key& key, bool insert, Action action, ScalarValue value, std::vector<Id> pred) {
  Id id = next_id();
  ChangeOp cop;
  if (!obj.is_zero()) cop.obj = OpId{obj.counter, obj.actor};
  if (key.is_map)
    cop.key = std::string(key.map_key);
  else
    cop.key = OpId{key.elem.counter, key.elem.actor};
  cop.insert = insert;
  cop.action = action;
  cop.value = value;
  cop.pred.reserve(pred.size());
  for (Id p : pred) cop.pred.push_back(OpId{p.counter, p.actor});
  pending.push_back(std::move(cop));
  ops.apply(id, obj, key, insert, action, std::move(value), pred);
  return id;
}

Result<std::optional<ChangeHash>> DocState::commit(const CommitOptions& options) {
  if (pending.empty()) return std::optional<ChangeHash>{};
  if (!codec::valid_utf8({reinterpret_cast<const std::uint8_t*>(options.message.data()), options.message.size()}))
    return make_error("commit message is not valid UTF-8");

  Change c;
  c.actor = ops.actor(self);
  c.seq = by_actor[self].size() + 1;
  c.start_op = max_op + 1;
  c.time = options.time;
  c.message = options.message;
  c.deps = heads;
  if (!by_actor[self].empty()) {
    const ChangeHash& own_last = history[by_actor[self].back()].hash;
    if (!std::binary_search(heads.begin(), heads.end(), own_last)) c.deps.push_back(own_last);
  }
  std::sort(c.deps.begin(), c.deps.end());
  // The change's actor table is the author followed by every other actor in document order.
  for (ActorIdx i = 0; i < ops.actor_count(); ++i)
    if (i != self) c.other_actors.push_back(ops.actor(i));
  const ActorIdx me = self;
  auto remap = [me](OpId& id) { id.actor = id.actor == me ? 0 : (id.actor < me ? id.actor + 1 : id.actor); };
  c.ops = std::move(pending);
  pending.clear();
  for (auto& op : c.ops) {
    if (op.obj) remap(*op.obj);
    if (auto* elem = std::get_if<OpId>(&op.key)) remap(*elem);
    for (auto& p : op.pred) remap(p);
  }
  auto encoded = codec::encode_change(c);
  if (!encoded) {
    // Inputs are checked when ops are made, so this is an internal fault; keep the ops pending.
    auto unmap = [me](OpId& id) { id.actor = id.actor == 0 ? me : (id.actor <= me ? id.actor - 1 : id.actor); };
    for (auto& op : c.ops) {
      if (op.obj) unmap(*op.obj);
      if (auto* elem = std::get_if<OpId>(&op.key)) unmap(*elem);
      for (auto& p : op.pred) unmap(p);
    }
    pending = std::move(c.ops);
    return make_error("could not encode change: " + encoded.error().message);
  }
  record(c, self, encoded->hash, std::move(encoded->chunk));
  return std::optional<ChangeHash>(encoded->hash);
}

void DocState::record(const Change& change, ActorIdx author, const ChangeHash& hash, Bytes chunk) {
  ChangeRecord r;
  r.hash = hash;
  r.actor = author;
  r.seq = change.seq;
  r.max_op = change.max_op();
  r.deps = change.deps;
  r.time = change.time;
  r.message = change.message;
  r.extra = change.extra;
  r.chunk = std::move(chunk);
  record(std::move(r));
}

void DocState::record(ChangeRecord r) {
  const ChangeHash hash = r.hash;
  const ActorIdx author = r.actor;
  for (const auto& d : r.deps) erase_sorted(heads, d);
  insert_sorted(heads, hash);
  max_op = std::max(max_op, r.max_op);
  by_hash.emplace(hash, history.size());
  by_actor[author].push_back(history.size());
  history.push_back(std::move(r));
}

std::string DocState::duplicate_seq(const codec::DecodedChange& change) const {
  const Change& c = change.change;
  bool applied = false;
  if (auto known = ops.find_actor(c.actor)) applied = *known < by_actor.size() && c.seq <= by_actor[*known].size();
  if (!applied && !queued_seqs.contains({c.actor, c.seq})) return {};
  return "duplicate sequence number " + std::to_string(c.seq) + " for actor " + to_hex(c.actor) + " (change " +
         short_hash(change.hash) + ")";
}

Result<void> DocState::apply_remote(codec::DecodedChange change, bool canonical) {
  if (by_hash.contains(change.hash) || queued_by_hash.contains(change.hash)) return {};
  if (auto dup = duplicate_seq(change); !dup.empty()) return make_error(dup);
  std::vector<ChangeHash> missing;
  for (const auto& d : change.change.deps)
    if (!by_hash.contains(d)) missing.push_back(d);
  if (!missing.empty()) {
    std::uint64_t arrival = queue_arrivals++;
    for (const auto& d : missing) waiting_on.emplace(d, arrival);
    queued_by_hash.emplace(change.hash, arrival);
    queued_seqs.insert({change.change.actor, change.change.seq});
    queue.emplace(arrival, std::move(change));
    return {};
  }
  if (auto r = apply_ready(change, canonical); !r) return r;
  // Only changes waiting for a hash that just arrived can have become ready.
  std::vector<ChangeHash> arrived{change.hash};
  while (!arrived.empty()) {
    ChangeHash h = arrived.back();
    arrived.pop_back();
    auto [begin, end] = waiting_on.equal_range(h);
    std::vector<std::uint64_t> candidates;
    for (auto it = begin; it != end; ++it) candidates.push_back(it->second);
    waiting_on.erase(begin, end);
    std::sort(candidates.begin(), candidates.end());  // in arrival order
    for (auto arrival : candidates) {
      auto q = queue.find(arrival);
      if (q == queue.end()) continue;
      const auto& deps = q->second.change.deps;
      if (!std::all_of(deps.begin(), deps.end(), [&](const ChangeHash& d) { return by_hash.contains(d); })) continue;
      codec::DecodedChange next = std::move(q->second);
      queue.erase(q);
      queued_by_hash.erase(next.hash);
      queued_seqs.erase({next.change.actor, next.change.seq});
      if (auto r = apply_ready(next, false); !r) return r;
      arrived.push_back(next.hash);
    }
  }
  return {};
}

Result<void> DocState::check_ops(const Change& c, std::span<const ActorIdx> actors) const {
  auto where = [&](std::size_t i) {
    return "op " + std::to_string(c.start_op + i) + "@" + to_hex(c.actor) + ": ";
  };
  auto doc_id = [&](const OpId& id) { return Id{id.counter, actors[id.actor]}; };
  // Objects and elements created earlier in the same change.
  std::unordered_map<Id, ObjType, IdHash> created;
  std::unordered_map<Id, Id, IdHash> inserted;  // element -> object
  ActorIdx author = actors[0];
  for (std::size_t i = 0; i < c.ops.size(); ++i) {
    const ChangeOp& op = c.ops[i];
    Id id{c.start_op + i, author};
    if (ops.has_op(id)) return make_error(where(i) + "duplicate op id");
    for (const auto& ref : op.pred)
      if (ref.actor >= actors.size()) return make_error(where(i) + "actor index out of range");
    if (op.obj && op.obj->actor >= actors.size()) return make_error(where(i) + "actor index out of range");
    Id obj = op.obj ? doc_id(*op.obj) : Id{};
    if (op.obj && op.obj->counter == 0) return make_error(where(i) + "object id with counter 0");
    std::optional<ObjType> type;
    if (const Object* o = ops.object(obj))
      type = o->type;
    else if (auto it = created.find(obj); it != created.end())
      type = it->second;
    if (!type) return make_error(where(i) + "unknown object " + ops.public_id(obj).to_string());
    bool is_map = *type == ObjType::map || *type == ObjType::table;
    if (is_map) {
      if (!std::holds_alternative<std::string>(op.key)) return make_error(where(i) + "list key on a map object");
      if (op.insert) return make_error(where(i) + "insert into a map object");
    } else {
      const auto* elem = std::get_if<OpId>(&op.key);
      if (!elem) return make_error(where(i) + "map key on a list object");
      if (elem->counter == 0) {
        if (!op.insert) return make_error(where(i) + "only an insert may refer to the list head");
      } else {
        if (elem->actor >= actors.size()) return make_error(where(i) + "actor index out of range");
        Id e = doc_id(*elem);
        bool found = false;
        if (auto it = inserted.find(e); it != inserted.end()) found = it->second == obj;
        if (!found) {
          const Object* o = ops.object(obj);
          found = o && ops.find_element(*o, e).has_value();
        }
        if (!found) return make_error(where(i) + "unknown list element");
      }
      if (op.insert) inserted.emplace(id, obj);
    }
    if (op.insert && (op.action == Action::del || op.action == Action::inc))
      return make_error(where(i) + "an insert op must carry a value or make an object");
    if (op.action == Action::inc && !std::holds_alternative<Int>(op.value) && !std::holds_alternative<Uint>(op.value))
      return make_error(where(i) + "increment by a value that is not an integer");
    for (const auto& ref : op.pred) {
      Id p = doc_id(ref);
      bool earlier = p.actor == author && p.counter >= c.start_op && p.counter < id.counter;
      if (!earlier && !ops.has_op(p)) return make_error(where(i) + "unknown predecessor op");
    }
    if (auto t = object_type_of(op.action)) created.emplace(id, *t);
  }
  return {};
}

Result<void> DocState::apply_ready(const codec::DecodedChange& decoded, bool canonical) {
  const Change& c = decoded.change;
  if (c.start_op == 0) return make_error("change " + short_hash(decoded.hash) + " starts at op 0");
  // The reference keeps op counters in 32 bits; a larger one could never be answered by it.
  if (c.start_op >= (std::uint64_t{1} << 32) || c.ops.size() >= (std::uint64_t{1} << 32) ||
      c.max_op() >= (std::uint64_t{1} << 32))
    return make_error("change " + short_hash(decoded.hash) + " has op counters beyond 32 bits");
  std::vector<ActorIdx> actors;
  actors.reserve(1 + c.other_actors.size());
  actors.push_back(intern(c.actor));
  for (const auto& a : c.other_actors) actors.push_back(intern(a));
  if (c.seq != by_actor[actors[0]].size() + 1)
    return make_error("change " + short_hash(decoded.hash) + " has sequence number " + std::to_string(c.seq) +
                      " but actor " + to_hex(c.actor) + " has " + std::to_string(by_actor[actors[0]].size()) +
                      " changes");
  if (auto r = check_ops(c, actors); !r)
    return make_error("change " + short_hash(decoded.hash) + ": " + r.error().message);
  auto doc_id = [&](const OpId& id) { return Id{id.counter, actors[id.actor]}; };
  std::vector<Id> pred;
  for (std::size_t i = 0; i < c.ops.size(); ++i) {
    const ChangeOp& op = c.ops[i];
    Id id{c.start_op + i, actors[0]};
    Key key;
    if (const auto* s = std::get_if<std::string>(&op.key)) {
      key.map_key = *s;
    } else {
      key.is_map = false;
      const auto& e = std::get<OpId>(op.key);
      key.elem = e.counter == 0 ? Id{} : doc_id(e);
    }
    pred.clear();
    for (const auto& p : op.pred) pred.push_back(doc_id(p));
    ops.apply(id, op.obj ? doc_id(*op.obj) : Id{}, key, op.insert, op.action, op.value, pred, op.expand,
              op.mark_name);
  }
  record(c, actors[0], decoded.hash, decoded.chunk);
  if (!canonical) ++unverified_changes;
  return {};
}

Result<void> DocState::apply_chunks(std::span<const std::uint8_t> bytes, bool allow_queue) {
  auto file = codec::decode_file(bytes);
  if (!file) return make_error(file.error().message);
  for (auto& chunk : *file)
    for (auto& change : chunk.changes)
      if (auto r = apply_remote(std::move(change), chunk.type == codec::ChunkType::document); !r) return r;
  // A file that starts with a document chunk may carry changes for later; the reference keeps them.
  bool starts_with_document = !file->empty() && file->front().type == codec::ChunkType::document;
  if (!allow_queue && !starts_with_document && !queue.empty()) return make_error("missing deps: " + describe_queue());
  return {};
}

Result<void> DocState::load(std::span<const std::uint8_t> bytes) {
  // Every chunk is decoded before anything is applied, so a bad chunk anywhere fails the load.
  codec::Budget budget = codec::Budget::for_input(bytes.size());
  codec::Reader reader(bytes);
  std::optional<codec::DocumentRows> rows;
  std::vector<codec::FileChunk> rest;
  bool starts_with_document = false;
  while (!reader.done()) {
    const bool first = !rows && rest.empty();
    auto chunk = first ? codec::read_chunk_unchecked(reader) : codec::read_chunk(reader);
    if (!chunk) return make_error(chunk.error().message);
    if (first && chunk->type == codec::ChunkType::document) {
      // A large document's checksum is checked on a worker while its rows are decoded (the
      // first hash in a process also pays for setting up the hash library); a bad checksum is
      // still the error given first.
      codec::Result<void> checked;
      Job checker;
      constexpr std::size_t check_aside_from = 64 * 1024;  // bytes
      if (chunk->body.size() >= check_aside_from) checker = run_on_pool([&] { checked = codec::check_chunk(*chunk); });
      if (!checker.started()) {
        checked = codec::check_chunk(*chunk);
        if (!checked) return make_error(checked.error().message);
      }
      auto decoded = codec::decode_document_rows(chunk->body, budget);
      if (checker.started()) {
        if (auto failed = checker.wait()) return make_error("could not load the document: " + failure_message(failed));
        if (!checked) return make_error(checked.error().message);
      }
      if (!decoded) return make_error(decoded.error().message);
      rows = std::move(*decoded);
      starts_with_document = true;
      continue;
    }
    if (first)
      if (auto checked = codec::check_chunk(*chunk); !checked) return make_error(checked.error().message);
    auto decoded = codec::decode_chunk(*chunk, budget);
    if (!decoded) return make_error(decoded.error().message);
    rest.push_back(std::move(*decoded));
  }
  if (rows) {
    // The changes' hashes are rebuilt on a worker while the op set is built from the same rows.
    DocState built(ops.actor(self));
    codec::Result<void> verified;
    Job verifier;
    constexpr std::size_t worker_from = 4096;  // ops; below this a worker costs more than it saves
    if (rows->ops.size() >= worker_from) verifier = run_on_pool([&] { verified = codec::verify_document(*rows); });
    if (!verifier.started()) verified = codec::verify_document(*rows);  // small, or no worker available
    bool direct = built.build_from_rows(*rows);
    if (auto failed = verifier.wait()) return make_error("could not load the document: " + failure_message(failed));
    if (!verified) return make_error(verified.error().message);
    if (direct) {
      built.record_rows(*rows, ops.actor(self));
      *this = std::move(built);
    } else {
      // Not in the canonical order: replay the changes.
      for (auto& change : codec::changes_of(std::move(*rows)).changes)
        if (auto r = apply_remote(std::move(change), true); !r) return r;
    }
  }
  for (auto& chunk : rest)
    for (auto& change : chunk.changes)
      if (auto r = apply_remote(std::move(change), chunk.type == codec::ChunkType::document); !r) return r;
  // A file that starts with a document chunk may carry changes for later; the reference keeps them.
  if (!starts_with_document && !queue.empty()) return make_error("missing deps: " + describe_queue());
  return {};
}

bool DocState::build_from_rows(const codec::DocumentRows& rows) {
  ops = OpSet{};
  by_actor.clear();
  // The document's actors are sorted by bytes, so their indexes here are the rows' indexes and
  // packed ids ((counter << 32) | actor) compare in Lamport order.
  for (const auto& a : rows.actors)
    if (intern(a) != by_actor.size() - 1) return false;
  auto id_of = [](std::uint64_t p) { return Id{p >> 32, static_cast<ActorIdx>(p & 0xffffffffu)}; };
  // Replaying applies changes in row order, an op after the lower counters of its own change:
  // everything an op refers to must come before it in that order.
  auto before = [](std::uint32_t change_a, std::uint64_t ctr_a, std::uint32_t change_b, std::uint64_t ctr_b) {
    return change_a < change_b || (change_a == change_b && ctr_a < ctr_b);
  };
  const std::size_t n = rows.ops.size();
  if (n >= UINT32_MAX) return false;

  // The ops (op index = row) with their values, successors, marks and the index by id: only
  // the op members of the op set, so a worker does this while the objects are built below.
  auto add_ops = [&] {
    std::vector<std::uint64_t> succ;
    ops.expect_ops(n);
    for (std::size_t i = 0; i < n; ++i) {
      const codec::DocOp& row = rows.ops[i];
      Op& op = ops.emplace_op();
      op.id = id_of(row.id);
      op.action = row.action;
      op.insert = row.insert;
      op.expand = row.expand;
      op.value = rows.value(row);
      std::uint32_t s0 = rows.succ_begin(i), s1 = rows.succ_end(i);
      if (s1 > s0) {
        succ.assign(rows.succ.begin() + s0, rows.succ.begin() + s1);
        std::sort(succ.begin(), succ.end());
        std::vector<Id> ids;
        ids.reserve(succ.size());
        for (auto s : succ) ids.push_back(id_of(s));
        ops.set_successors(static_cast<std::uint32_t>(i), std::move(ids));
      }
    }
    for (const auto& [row, name] : rows.marks) ops.set_mark_name(row, std::string(name));
    {
      // Op ids by actor, ascending: each change's slots are its counters in order, and an actor's
      // changes come in counter order.
      std::vector<OpSet::OpIndex> index(rows.actors.size());
      {
        std::vector<std::size_t> count(rows.actors.size(), 0);
        for (std::size_t ci = 0; ci < rows.changes.size(); ++ci)
          count[rows.changes[ci].actor] += rows.slot_base[ci + 1] - rows.slot_base[ci];
        for (std::size_t a = 0; a < count.size(); ++a) index[a].reserve(count[a]);
      }
      bool sorted = true;
      std::vector<std::uint64_t> last(rows.actors.size(), 0);  // the last counter added per actor
      for (std::size_t ci = 0; ci < rows.changes.size() && sorted; ++ci) {
        const auto& c = rows.changes[ci];
        auto& list = index[c.actor];
        for (std::size_t k = rows.slot_base[ci]; k < rows.slot_base[ci + 1]; ++k) {
          std::uint32_t slot = rows.slots[k];
          if (slot & codec::DocumentRows::del_bit) continue;
          std::uint64_t counter = c.start_op + (k - rows.slot_base[ci]);
          if (!(last[c.actor] < counter)) {
            sorted = false;
            break;
          }
          last[c.actor] = counter;
          list.add(counter, slot);
        }
      }
      if (sorted) ops.set_op_index(std::move(index));
      else ops.index_ops();
    }
  };
  Job adder;
  constexpr std::size_t worker_from = 4096;  // ops; below this a worker costs more than it saves
  if (n >= worker_from) adder = run_on_pool(add_ops);
  if (!adder.started()) add_ops();
  bool built = build_objects(rows);
  if (auto failed = adder.wait()) std::rethrow_exception(failed);  // a failure of the load (see load)
  if (!built) return false;

  // What successors do: increments add to a counter, anything else hides the op.
  for (std::size_t i = 0; i < n && !rows.succ.empty(); ++i) {
    const codec::DocOp& row = rows.ops[i];
    Op& op = ops.mutable_op(static_cast<std::uint32_t>(i));
    for (std::uint32_t k = rows.succ_begin(i); k < rows.succ_end(i); ++k) {
      if (!before(row.change, row.id >> 32, rows.succ_change[k], rows.succ[k] >> 32)) return false;
      auto found = ops.find_op(id_of(rows.succ[k]));
      const Op* s = found ? &ops.op(*found) : nullptr;
      if (s && s->action == Action::inc) {
        std::int64_t by = 0;
        if (auto* v = std::get_if<Int>(&s->value)) by = v->value;
        if (auto* v = std::get_if<Uint>(&s->value)) by = static_cast<std::int64_t>(v->value);
        ops.add_increment(op.id, by);
      } else {
        ++op.hidden_by;
      }
    }
  }

  return true;
}


bool DocState::build_objects(const codec::DocumentRows& rows) {
  auto id_of = [](std::uint64_t p) { return Id{p >> 32, static_cast<ActorIdx>(p & 0xffffffffu)}; };
  auto before = [](std::uint32_t change_a, std::uint64_t ctr_a, std::uint32_t change_b, std::uint64_t ctr_b) {
    return change_a < change_b || (change_a == change_b && ctr_a < ctr_b);
  };
  const std::size_t n = rows.ops.size();
  std::size_t makes = 0;
  for (const auto& row : rows.ops) makes += object_type_of(row.action).has_value();
  ops.reserve_objects(makes + 1);
  // Room for two keys of each map made, taken as the maps are made: a map's keys then lie in the
  // order of its parent's keys (reading a map's children in key order walks memory in order).
  std::pmr::memory_resource* arena = ops.load_arena((makes + 1) * 2 * sizeof(KeyEntry) + 4096);
  // Objects are made as their make ops come: an object's rows come after its make op (the
  // object's id is that op's id, and the object holding the op is older than the op), else the
  // rows are not canonical.
  std::vector<std::uint32_t> maker_row(1, 0);  // by object position
  maker_row.reserve(makes + 1);

  // Objects in id order; map ops by key then id; list elements depth first (the children of an
  // element by descending id), each insert followed by the other ops on its element by id.
  struct Visit {
    std::uint64_t elem;   // 0 = HEAD
    std::uint32_t change;
    std::uint64_t last_child;  // 0 = none yet
  };
  std::vector<Visit> path;
  std::vector<std::uint32_t> order;  // object positions as met: in id order
  order.reserve(makes + 1);
  std::uint64_t current = UINT64_MAX;
  Object* obj = nullptr;
  std::uint32_t maker_change = 0;
  std::uint64_t maker_ctr = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const codec::DocOp& row = rows.ops[i];
    const auto index = static_cast<std::uint32_t>(i);
    if (auto type = object_type_of(row.action)) {
      if (!ops.add_object(id_of(row.id), *type, arena)) return false;
      maker_row.push_back(index);
    }
    // The object index is large: the slot of an object met a few rows on is fetched early.
    constexpr std::size_t ahead = 16;
    if (i + ahead < n && rows.ops[i + ahead].obj != rows.ops[i + ahead - 1].obj)
      ops.prefetch_object(id_of(rows.ops[i + ahead].obj));
    if (row.obj != current) {
      if (current != UINT64_MAX && row.obj < current) return false;
      current = row.obj;
      auto position = ops.object_position(id_of(row.obj));
      if (!position) return false;
      order.push_back(*position);
      obj = &ops.object_at(*position);
      maker_change = rows.ops[maker_row[*position]].change;
      maker_ctr = row.obj >> 32;
      path.assign(1, Visit{0, 0, 0});
    }
    if (row.obj != 0 && !before(maker_change, maker_ctr, row.change, row.id >> 32)) return false;
    if (obj->type == ObjType::map || obj->type == ObjType::table) {
      if (!row.map_key || row.insert) return false;
      const std::string_view key = rows.key(row);
      if (!obj->keys.empty() && std::string_view(obj->keys.back().key) == key) {
        OpList& list = obj->keys.back().ops;
        if (!(rows.ops[list.back()].id < row.id)) return false;
        list.push_back(index);
      } else {
        if (!obj->keys.empty() && !(std::string_view(obj->keys.back().key) < key)) return false;
        obj->keys.append(key, arena).push_back(index);
      }
      continue;
    }
    if (row.map_key) return false;
    if (row.insert) {
      if (row.action == Action::inc) return false;
      while (!path.empty() && path.back().elem != row.elem) path.pop_back();
      if (path.empty()) return false;
      Visit& parent = path.back();
      if (parent.last_child != 0 && !(row.id < parent.last_child)) return false;
      if (row.elem != 0 && !before(parent.change, row.elem >> 32, row.change, row.id >> 32)) return false;
      parent.last_child = row.id;
      path.push_back(Visit{row.id, row.change, 0});
      Element& e = obj->elements.emplace_back(Element{id_of(row.id), id_of(row.elem), {}});
      e.ops.push_back(index);
      continue;
    }
    // An op on the element just inserted, after that element's earlier ops.
    if (row.elem == 0 || obj->elements.empty() || path.back().elem != row.elem) return false;
    Element& e = obj->elements.back();
    if (!(rows.ops[e.ops.back()].id < row.id)) return false;
    if (!before(path.back().change, row.elem >> 32, row.change, row.id >> 32)) return false;
    e.ops.push_back(index);
  }
  if (order.empty() || order.front() != 0) order.insert(order.begin(), 0);  // the root, even without ops
  ops.set_object_order(std::move(order));
  return true;
}

void DocState::record_rows(codec::DocumentRows& rows, const ActorId& actor) {
  for (auto& c : rows.changes) {
    ChangeRecord r;
    r.hash = c.hash;
    r.actor = c.actor;
    r.seq = c.seq;
    r.max_op = c.max_op;
    r.deps.reserve(c.deps.size());
    for (auto d : c.deps) r.deps.push_back(rows.changes[d].hash);
    std::sort(r.deps.begin(), r.deps.end());
    r.time = c.time;
    r.message = std::string(c.message);
    r.extra.assign(c.extra.begin(), c.extra.end());
    r.chunk = std::move(c.chunk);
    record(std::move(r));
  }
  set_actor(actor);
}

Bytes DocState::save_document() const {
  // The document's actors: the authors of the history, by bytes (the op set's order is Lamport
  // order too, so its sorted objects, keys and elements need no re-sorting).
  std::vector<ActorIdx> authors;
  for (ActorIdx a = 0; a < by_actor.size(); ++a)
    if (!by_actor[a].empty()) authors.push_back(a);
  std::sort(authors.begin(), authors.end(), [&](ActorIdx a, ActorIdx b) { return ops.actor(a) < ops.actor(b); });
  std::vector<std::uint32_t> doc_of(ops.actor_count(), 0);
  std::vector<ActorId> actors;
  actors.reserve(authors.size());
  for (std::size_t i = 0; i < authors.size(); ++i) {
    doc_of[authors[i]] = static_cast<std::uint32_t>(i);
    actors.push_back(ops.actor(authors[i]));
  }

  codec::DocumentWriter writer(std::move(actors), history.size());
  std::vector<ChangeHash> hashes;
  hashes.reserve(history.size());
  std::vector<ChangeHash> deps;
  std::vector<std::uint32_t> dep_rows;
  for (const auto& rec : history) {
    deps = rec.deps;
    std::sort(deps.begin(), deps.end());
    dep_rows.clear();
    for (const auto& d : deps) dep_rows.push_back(static_cast<std::uint32_t>(by_hash.at(d)));
    writer.add_change(doc_of[rec.actor], rec.seq, rec.max_op, rec.time, rec.message, dep_rows, rec.extra);
    hashes.push_back(rec.hash);
  }

  const bool marks = ops.has_mark_names();
  const auto objects = ops.sorted_objects();  // positions, in id order
  // Every op row in the canonical order, given to `sink`, with the fields of the column groups
  // `need` (an OpColumnGroup mask given as a constant): the object and key groups of a map op do
  // not read the op itself.
  // A sink that takes every op of a map key at once (`add_map_ops`) is given them that way when
  // the groups read no op.
  auto walk = [&](auto need_constant, auto&& sink) {
    constexpr unsigned need = decltype(need_constant)::value;
    constexpr bool reads_op = (need & (codec::op_group_id | codec::op_group_rest | codec::op_group_value)) != 0;
    constexpr bool by_key = !reads_op && requires(codec::DocOpRow r) { sink.add_map_ops(r, std::size_t{1}); };
    std::vector<std::uint64_t> succ;
    auto emit = [&](Id obj, std::uint32_t index, const std::string* key, Id elem) {
      codec::DocOpRow row;
      row.obj_ctr = obj.counter;
      row.obj_actor = obj.is_zero() ? 0 : doc_of[obj.actor];
      row.key = key;
      row.elem_ctr = elem.counter;
      row.elem_actor = elem.is_zero() ? 0 : doc_of[elem.actor];
      if constexpr (reads_op) {
        const Op& op = ops.op(index);
        row.id_ctr = op.id.counter;
        row.id_actor = doc_of[op.id.actor];
        row.insert = op.insert;
        row.action = op.action;
        row.value = &op.value;
        row.expand = op.expand;
      }
      if constexpr ((need & codec::op_group_rest) != 0) {
        row.mark_name = marks ? ops.mark_name(index) : nullptr;
        succ.clear();
        for (Id s : ops.successors(index)) succ.push_back((s.counter << 32) | doc_of[s.actor]);
        row.succ = succ;
      }
      sink.add(row);
    };
    for (auto position : objects) {
      const Object& obj = ops.object_at(position);
      const Id id = obj.id;
      if (obj.type == ObjType::map || obj.type == ObjType::table) {
        if constexpr (by_key) {
          codec::DocOpRow row;
          row.obj_ctr = id.counter;
          row.obj_actor = id.is_zero() ? 0 : doc_of[id.actor];
          obj.keys.for_each([&](const KeyEntry& e) {
            row.key = &e.key;
            sink.add_map_ops(row, e.ops.size());
          });
          continue;
        }
        obj.keys.for_each_block([&](std::span<const KeyEntry> block) {
          constexpr std::size_t ahead = 8;  // a large map's ops are scattered: fetch them early
          for (std::size_t k = 0; k < block.size(); ++k) {
            if constexpr (reads_op)
              if (k + ahead < block.size() && !block[k + ahead].ops.empty())
                __builtin_prefetch(&ops.op(block[k + ahead].ops[0]));
            for (auto i : block[k].ops) emit(id, i, &block[k].key, Id{});
          }
        });
        continue;
      }
      // Each element: its insert op first (keyed by the element it follows), then the ops on it.
      for (const auto& e : obj.elements) {
        for (auto i : e.ops)
          if (ops.op(i).id == e.id) emit(id, i, nullptr, e.origin);
        for (auto i : e.ops)
          if (ops.op(i).id != e.id) emit(id, i, nullptr, e.id);
      }
    }
  };

  constexpr std::size_t parallel_from = 16384;  // ops; below this one pass is cheaper than threads
  if (ops.op_count() < parallel_from) {
    struct {
      codec::DocumentWriter& writer;
      void add(const codec::DocOpRow& row) { writer.add_op(row); }
    } sink{writer};
    walk(std::integral_constant<unsigned, codec::op_group_all>{}, sink);
    return writer.finish(hashes);
  }
  // A large document: groups of op columns are written on worker threads, each walking the same
  // op set, which nothing changes meanwhile. Each thread then compresses its group's long columns
  // while the others are still being written. The key and object groups read no op of a map, so
  // they are quick; the key group holds the longest column, so it comes first, here.
  constexpr unsigned groups[] = {codec::op_group_key, codec::op_group_object, codec::op_group_id | codec::op_group_rest,
                                 codec::op_group_value};
  constexpr std::size_t n_groups = std::size(groups);
  writer.begin_op_columns();
  std::exception_ptr failed[n_groups];
  std::atomic<std::size_t> groups_left{n_groups};
  // A worker compresses its group's long columns after handing the group over, waiting for the
  // groups before them. Groups written here wait for nothing: should a worker fail to start, the
  // groups it leaves are written here first and their long columns compressed afterwards.
  auto write_group = [&](std::size_t g, bool compress_here) {
    auto write = [&](auto need) {
      codec::OpColumnsWriter part(decltype(need)::value);
      walk(need, part);
      writer.add_op_columns(part.finish(), compress_here);
    };
    try {
      switch (g) {
        case 0: write(std::integral_constant<unsigned, groups[0]>{}); break;
        case 1: write(std::integral_constant<unsigned, groups[1]>{}); break;
        case 2: write(std::integral_constant<unsigned, groups[2]>{}); break;
        default: write(std::integral_constant<unsigned, groups[3]>{}); break;
      }
    } catch (...) {
      failed[g] = std::current_exception();
      writer.abandon_op_columns(failed[g]);  // nobody waits for this group any more
    }
    groups_left.fetch_sub(1, std::memory_order_release);
  };
  std::vector<Job> workers;
  workers.reserve(n_groups);
  std::size_t inline_from = n_groups;
  for (std::size_t g = 1; g < n_groups; ++g) {
    workers.push_back(run_on_pool([&write_group, g] { write_group(g, true); }));
    if (!workers.back().started()) {
      workers.pop_back();
      inline_from = g;  // no worker available: the rest is written here
      break;
    }
  }
  const bool all_started = inline_from == n_groups;
  write_group(0, all_started);
  for (std::size_t g = inline_from; g < n_groups; ++g) write_group(g, false);
  if (!all_started) {
    try {
      writer.compress_op_columns();
    } catch (...) {
      failed[0] = std::current_exception();
    }
  }
  // The workers often end within a few milliseconds: polling that long spares being woken late.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
  while (groups_left.load(std::memory_order_acquire) > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  for (auto& w : workers) (void)w.wait();  // write_group keeps its own failures
  for (auto& f : failed)
    if (f) std::rethrow_exception(f);
  return writer.finish_op_columns(hashes);
}

std::string DocState::describe_queue() const {
  std::string out;
  for (const auto& [arrival, q] : queue) {
    for (const auto& d : q.change.deps) {
      if (by_hash.contains(d)) continue;
      if (!out.empty()) out += ", ";
      out += "change " + to_hex(q.hash) + " needs " + to_hex(d);
      break;
    }
  }
  return out;
}

}  // namespace automerge::detail
