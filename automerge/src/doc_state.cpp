/*
 * Keeps a document's state in step with local writes and remote changes. Local ops go through
 * emit, which both queues the op for the next change and applies it to the op set at once; commit
 * then turns the pending ops into an encoded change. Remote changes go through apply_remote: one
 * with missing deps is queued and indexed under each hash it still waits for, while a ready one is
 * checked whole by check_ops and applied by apply_ready. Each applied hash then releases the
 * queued changes waiting on it. record is the one place where history, by_hash, by_actor, heads
 * and max_op are updated together.
 */
#include "doc_state.hpp"

#include <algorithm>
#include <unordered_map>

#include "codec_chunk.hpp"
#include "codec_document.hpp"
#include "codec_leb.hpp"

namespace automerge::detail {

namespace {

std::string short_hash(const ChangeHash& h) { return to_hex(h); }

// Keeps `v` sorted and free of duplicates: `h` goes in at its lower bound only when it is not
// already there, which the binary_search over heads in commit relies on.
void insert_sorted(std::vector<ChangeHash>& v, const ChangeHash& h) {
  auto it = std::lower_bound(v.begin(), v.end(), h);
  if (it == v.end() || *it != h) v.insert(it, h);
}

// A hash that is not present leaves `v` unchanged, so a dep that is no longer a head is harmless.
void erase_sorted(std::vector<ChangeHash>& v, const ChangeHash& h) {
  auto it = std::lower_bound(v.begin(), v.end(), h);
  if (it != v.end() && *it == h) v.erase(it);
}

}  // namespace

// Interning the actor here gives by_actor a slot for self before any commit reads by_actor[self].
DocState::DocState(ActorId actor) { set_actor(actor); }

// by_actor grows with the op set's actor table, so every interned index can index it; e.g. index 3
// on a size-2 vector resizes it to 4.
ActorIdx DocState::intern(const ActorId& actor) {
  ActorIdx idx = ops.intern(actor);
  if (by_actor.size() <= idx) by_actor.resize(idx + 1);
  return idx;
}

void DocState::set_actor(const ActorId& actor) { self = intern(actor); }

// The id is next_id, so with max_op 10 and two pending ops the new op is 13@self. The pending copy
// keeps document actor indexes until commit remaps them, and a zero obj (the root) is left unset.
// The op is applied straight away so reads in the same transaction see it.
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

// An empty transaction is not an error: it returns an empty optional and records nothing.
Result<std::optional<ChangeHash>> DocState::commit(const CommitOptions& options) {
  if (pending.empty()) return std::optional<ChangeHash>{};
  if (!codec::valid_utf8({reinterpret_cast<const std::uint8_t*>(options.message.data()), options.message.size()}))
    return make_error("commit message is not valid UTF-8");

  Change c;
  c.actor = ops.actor(self);
  // The sequence number is one more than the changes this actor has recorded, and start_op
  // continues right after max_op, matching the ids next_id gave the pending ops.
  c.seq = by_actor[self].size() + 1;
  c.start_op = max_op + 1;
  c.time = options.time;
  c.message = options.message;
  c.deps = heads;
  // The author's own previous change is always a dep, even when a later change from another actor
  // has replaced it among the heads.
  if (!by_actor[self].empty()) {
    const ChangeHash& own_last = history[by_actor[self].back()].hash;
    if (!std::binary_search(heads.begin(), heads.end(), own_last)) c.deps.push_back(own_last);
  }
  std::sort(c.deps.begin(), c.deps.end());
  // The change's actor table is the author followed by every other actor in document order.
  for (ActorIdx i = 0; i < ops.actor_count(); ++i)
    if (i != self) c.other_actors.push_back(ops.actor(i));
  // A change's actor table puts the author at 0 and the others in document order, so me becomes 0,
  // lower indexes move up one and higher ones stay; with me = 2: 2→0, 0→1, 1→2, 3→3.
  const ActorIdx me = self;
  auto remap = [me](OpId& id) { id.actor = id.actor == me ? 0 : (id.actor < me ? id.actor + 1 : id.actor); };
  c.ops = std::move(pending);
  // A moved-from vector is valid but unspecified, so it is cleared to make the transaction empty.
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
    // The inverse mapping, e.g. with me = 2: 0→2, 1→0, 2→1, 3→3, puts the ops back with document
    // indexes so the transaction can be committed again.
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

// Every dep of the new change stops being a head and the change becomes one. max_op takes the
// larger value because a concurrent remote change may end below it. The history index is
// history.size() before the push_back.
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

// Returns an empty string when there is no clash. The seq is taken when the known actor already
// has that many applied changes (3 applied, seq 2 clashes) or a queued change holds it. Identical
// hashes are filtered before this, so only a different change with a used seq reaches here.
std::string DocState::duplicate_seq(const codec::DecodedChange& change) const {
  const Change& c = change.change;
  bool applied = false;
  if (auto known = ops.find_actor(c.actor)) applied = *known < by_actor.size() && c.seq <= by_actor[*known].size();
  if (!applied && !queued_seqs.contains({c.actor, c.seq})) return {};
  return "duplicate sequence number " + std::to_string(c.seq) + " for actor " + to_hex(c.actor) + " (change " +
         short_hash(change.hash) + ")";
}

Result<void> DocState::apply_remote(codec::DecodedChange change, bool canonical) {
  // A change already applied or already queued is a silent no-op.
  if (by_hash.contains(change.hash) || queued_by_hash.contains(change.hash)) return {};
  if (auto dup = duplicate_seq(change); !dup.empty()) return make_error(dup);
  std::vector<ChangeHash> missing;
  for (const auto& d : change.change.deps)
    if (!by_hash.contains(d)) missing.push_back(d);
  // Each missing dep is indexed to the arrival number, so the change is woken when any of them
  // arrives.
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
  // Worklist of hashes that have just become present. A woken change that still misses another dep
  // stays queued and stays indexed under that dep's entry, so that dep's arrival wakes it again.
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
      // The change may already have left the queue, released by an earlier hash in this same
      // cascade.
      if (q == queue.end()) continue;
      const auto& deps = q->second.change.deps;
      if (!std::all_of(deps.begin(), deps.end(), [&](const ChangeHash& d) { return by_hash.contains(d); })) continue;
      codec::DecodedChange next = std::move(q->second);
      queue.erase(q);
      queued_by_hash.erase(next.hash);
      queued_seqs.erase({next.change.actor, next.change.seq});
      // Released changes are applied as non-canonical. An error stops the cascade at once, and the
      // failing change has already left the queue.
      if (auto r = apply_ready(next, false); !r) return r;
      arrived.push_back(next.hash);
    }
  }
  return {};
}

// Validates every op before any is applied, so a rejected change leaves the op set as it was.
// `actors` maps change actor indexes to document ones, with the author at 0. created and inserted
// stand in for objects and elements made earlier in this change, which the op set does not hold
// yet.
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
    // Indexes are range-checked before doc_id is used on them.
    for (const auto& ref : op.pred)
      if (ref.actor >= actors.size()) return make_error(where(i) + "actor index out of range");
    if (op.obj && op.obj->actor >= actors.size()) return make_error(where(i) + "actor index out of range");
    Id obj = op.obj ? doc_id(*op.obj) : Id{};
    // The root is written as an absent obj, so an explicit object id never has counter 0.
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
        // An element made earlier in this change counts only if it was inserted into this same
        // object.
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
    if (!OpSet::value_fits(op.value)) return make_error(where(i) + "value is too large (4 GiB or more)");
    for (const auto& ref : op.pred) {
      Id p = doc_id(ref);
      // A predecessor from this change must come before the current op; with start_op 10, op 12
      // may name 10 or 11 of the author, but not 12.
      bool earlier = p.actor == author && p.counter >= c.start_op && p.counter < id.counter;
      if (!earlier && !ops.has_op(p)) return make_error(where(i) + "unknown predecessor op");
    }
    // Ops that make objects record their type so later ops of the change can target them.
    if (auto t = object_type_of(op.action)) created.emplace(id, *t);
  }
  return {};
}

// Actors are interned before the sequence check, so even a rejected change leaves its actors in
// the table.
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
  // The seq must follow on exactly: an actor with 2 changes needs seq 3.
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
      // A counter-0 element reference is the list head, which is the zero Id.
      key.elem = e.counter == 0 ? Id{} : doc_id(e);
    }
    pred.clear();
    for (const auto& p : op.pred) pred.push_back(doc_id(p));
    ops.apply(id, op.obj ? doc_id(*op.obj) : Id{}, key, op.insert, op.action, op.value, pred, op.expand,
              op.mark_name);
  }
  record(c, actors[0], decoded.hash, decoded.chunk);
  // Changes not read from a document chunk are counted so that save checks its output by loading
  // it back.
  if (!canonical) ++unverified_changes;
  return {};
}

// The whole file is decoded first, so a decode error changes nothing. Changes are then applied in
// file order, and a failure stops at that change with the earlier ones kept.
Result<void> DocState::apply_chunks(std::span<const std::uint8_t> bytes, bool allow_queue) {
  TABRIN_TRY(auto file, codec::decode_file(bytes));
  for (auto& chunk : file)
    for (auto& change : chunk.changes)
      if (auto r = apply_remote(std::move(change), chunk.type == codec::ChunkType::document); !r) return r;
  // A file that starts with a document chunk may carry changes for later; the reference keeps them.
  bool starts_with_document = !file.empty() && file.front().type == codec::ChunkType::document;
  // Any queued change counts, including one queued before this call.
  if (!allow_queue && !starts_with_document && !queue.empty()) return make_error("missing deps: " + describe_queue());
  return {};
}

// Lists the queued changes in arrival order, each with only its first missing dep.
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
