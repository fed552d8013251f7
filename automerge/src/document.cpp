// The public document: reads, local writes into the open transaction, and history operations.
#include "automerge/document.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "codec_document.hpp"
#include "codec_leb.hpp"
#include "doc_state.hpp"
#include "worker_pool.hpp"

namespace automerge {

using detail::Id;
using detail::Key;
using detail::Object;

namespace {

// An object found by public id: its internal id and a pointer into the op set.
struct Target {
  Id id;
  Object* object;
};

bool is_map_type(ObjType t) { return t == ObjType::map || t == ObjType::table; }

// Maps an object type to the action that makes it; the final return is reached only by a value
// outside the four cases.
Action make_action(ObjType t) {
  switch (t) {
    case ObjType::map: return Action::make_map;
    case ObjType::list: return Action::make_list;
    case ObjType::text: return Action::make_text;
    case ObjType::table: return Action::make_table;
  }
  return Action::make_map;
}

bool utf8(std::string_view s) {
  return codec::valid_utf8({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// Catches bad values before an op exists: strings must be UTF-8, unknown values must use type
// codes 10 to 15, and every value must fit the op set's size limit.
Result<void> check_value(const ScalarValue& v) {
  if (const auto* s = std::get_if<std::string>(&v); s && !utf8(*s)) return make_error("string value is not valid UTF-8");
  if (const auto* u = std::get_if<UnknownValue>(&v); u && (u->type_code < 10 || u->type_code > 15))
    return make_error("unknown value type code must be 10 to 15");
  if (!detail::OpSet::value_fits(v)) return make_error("value is too large (4 GiB or more)");
  return {};
}

std::string out_of_range(std::size_t index, std::size_t length) {
  return "index " + std::to_string(index) + " is out of range (length " + std::to_string(length) + ")";
}

// Looks up an object of this document; `want_map` checks the kind of access.
Result<Target> find(detail::DocState& s, const ObjId& obj) {
  // A public id that does not resolve and one that resolves to no object both give the same
  // "unknown object" error.
  auto id = s.ops.resolve(obj);
  Object* o = id ? s.ops.object(*id) : nullptr;
  if (!o) return make_error("unknown object " + obj.to_string());
  return Target{*id, o};
}

Result<Target> find_map(detail::DocState& s, const ObjId& obj) {
  auto t = find(s, obj);
  if (t && !is_map_type(t->object->type))
    return make_error("object " + obj.to_string() + " is a " + std::string(to_string(t->object->type)) + ", not a map");
  return t;
}

Result<Target> find_list(detail::DocState& s, const ObjId& obj) {
  auto t = find(s, obj);
  if (t && is_map_type(t->object->type))
    return make_error("object " + obj.to_string() + " is a map, not a list");
  return t;
}

// A present list element addressed by index: its list, its key and the ops that currently show.
struct ElementTarget {
  Id list;
  Key key;
  std::vector<std::uint32_t> visible;
};

// Out of range is an error here because writes need an element that exists; the key names the
// element by its insert op's id.
Result<ElementTarget> find_element(detail::DocState& s, const ObjId& obj, std::size_t index) {
  auto t = find_list(s, obj);
  if (!t) return std::unexpected(t.error());
  auto pos = s.ops.element_at(*t->object, index);
  if (!pos) return make_error(out_of_range(index, s.ops.visible_length(*t->object)));
  const auto& e = t->object->elements[*pos];
  return ElementTarget{t->id, Key{{}, e.id(), false}, s.ops.visible_ops(e.ops)};
}

const detail::OpList* key_ops(const Object& o, std::string_view key) { return o.keys.find(key); }

// Turns op-set indexes into op ids, which is the form that emit takes predecessors in.
std::vector<Id> ids_of(const detail::OpSet& ops, std::span<const std::uint32_t> indexes) {
  std::vector<Id> out;
  out.reserve(indexes.size());
  for (auto i : indexes) out.push_back(ops.op(i).id);
  return out;
}

}  // namespace

namespace detail {

// One state shared by a document and its forks. owners starts at 1 for its creator; writers copy
// it first once there is more than one owner.
struct SharedState {
  std::atomic<long> owners{1};
  DocState state;
  explicit SharedState(const ActorId& actor) : state(actor) {}
  explicit SharedState(const DocState& copy) : state(copy) {}
};

}  // namespace detail

Document::Document() : Document(random_actor()) {}
Document::Document(ActorId actor) {
  // An empty actor is replaced by a random one.
  actor_ = actor.empty() ? random_actor() : std::move(actor);
  shared_ = new detail::SharedState(actor_);
}
// Adopts a reference the caller has already counted, as fork does.
Document::Document(detail::SharedState* shared, ActorId actor) : shared_(shared), actor_(std::move(actor)) {}
Document::~Document() { release(); }
// The moved-from document holds no state, and its release does nothing.
Document::Document(Document&& other) noexcept
    : shared_(std::exchange(other.shared_, nullptr)), actor_(std::move(other.actor_)) {}
Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::exchange(other.shared_, nullptr);
    actor_ = std::move(other.actor_);
  }
  return *this;
}

void Document::release() {
  // acq_rel: the last owner to let go sees every other owner's accesses before it deletes the
  // state.
  if (shared_ && shared_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared_;
  shared_ = nullptr;
}

// Read access only: the state may be shared with forks, so writes go through mutable_state.
detail::DocState& Document::state() const { return shared_->state; }

detail::DocState& Document::mutable_state() {
  // The acquire pairs with the release of every other owner that let go: what they read of the
  // state happened before this document writes to it.
  if (shared_->owners.load(std::memory_order_acquire) != 1) {
    // Copy-on-write: this document takes a private copy and drops its reference to the shared one.
    auto* copy = new detail::SharedState(shared_->state);
    release();
    shared_ = copy;
  }
  // After a fork or set_actor the state's author may lag behind actor_; it is interned only on a
  // write.
  if (shared_->state.ops.actor(shared_->state.self) != actor_) shared_->state.set_actor(actor_);
  return shared_->state;
}

// ---- history ------------------------------------------------------------------------------

Result<Document> Document::load(std::span<const std::uint8_t> bytes) {
  // A failure inside the store (no memory, on this thread or a worker) is an error like any other.
  try {
    // A new document is the only owner, so its state can be loaded in place.
    Document doc;
    if (auto r = doc.state().load(bytes); !r) return std::unexpected(r.error());
    return doc;
  } catch (...) {
    return make_error("could not load the document: " + detail::failure_message(std::current_exception()));
  }
}

// Commits first so that open ops are saved.
std::vector<std::uint8_t> Document::save() {
  (void)commit();
  const auto& s = state();
  Bytes doc = s.save_document();
  if (s.unverified_changes == 0) return doc;
  // A peer's change may be stored in a form the document chunk cannot reproduce (loading checks
  // every change hash against the heads): keep the document chunk only if it loads back to the
  // same history.
  auto back = codec::decode_file(doc);
  // The document chunk is kept only if it decodes to exactly one chunk whose changes match the
  // history hash by hash and in order.
  bool same = back && back->size() == 1 && (*back)[0].changes.size() == s.history.size();
  for (std::size_t i = 0; same && i < s.history.size(); ++i) same = (*back)[0].changes[i].hash == s.history[i].hash;
  if (same) return doc;
  // The change chunks themselves always make a complete file that loads the same.
  std::size_t total = 0;
  for (const auto& c : s.history) total += c.chunk.size();
  // The fallback joins the stored change chunks in history order, so each change follows its deps.
  std::vector<std::uint8_t> out;
  out.reserve(total);
  for (const auto& c : s.history) out.insert(out.end(), c.chunk.begin(), c.chunk.end());
  return out;
}

// Commits first so that open ops are not shared. The fork shares the state until either side
// writes and gets a random actor. A relaxed increment is enough because the caller already holds a
// reference.
Document Document::fork() {
  (void)commit();
  shared_->owners.fetch_add(1, std::memory_order_relaxed);
  return Document(shared_, random_actor());
}

Result<std::vector<ChangeHash>> Document::merge(Document& other) {
  (void)commit();
  if (&other == this) return heads();
  (void)other.commit();
  // Equal shared states hold the same history, so there is nothing to apply.
  if (shared_ == other.shared_) return state().heads;  // a fork that nobody changed yet
  // The other state stays unchanged while it is read: only this document is written.
  const detail::DocState* theirs = &other.state();
  // Their changes are decoded from the stored chunks and applied in their history order;
  // apply_remote skips known ones and queues any whose deps are missing. This document's own state
  // is copied on its first write, and theirs is only read.
  for (const auto& rec : theirs->history) {
    if (state().by_hash.contains(rec.hash)) continue;
    auto decoded = codec::decode_change_chunk(rec.chunk);
    if (!decoded) return make_error("could not decode change " + to_hex(rec.hash) + ": " + decoded.error().message);
    if (auto r = mutable_state().apply_remote(std::move(*decoded)); !r) return std::unexpected(r.error());
  }
  // Their queued changes come last, after the history that may have made them ready.
  for (const auto& [arrival, q] : theirs->queue)
    if (auto r = mutable_state().apply_remote(q); !r) return std::unexpected(r.error());
  return state().heads;
}

Result<void> Document::apply_changes(std::span<const std::uint8_t> chunks) {
  (void)commit();
  // Queueing is allowed, so changes with missing deps wait instead of failing.
  return mutable_state().apply_chunks(chunks, true);
}

std::vector<ChangeHash> Document::heads() {
  (void)commit();
  return state().heads;
}

Result<std::optional<ChangeHash>> Document::commit(const CommitOptions& options) {
  // Returning before mutable_state keeps an empty commit from copying a shared state.
  if (state().pending.empty()) return std::optional<ChangeHash>{};  // nothing to write
  return mutable_state().commit(options);
}

std::size_t Document::pending_ops() const { return state().pending.size(); }

// On any error the new state is discarded and the document is left as it was.
Result<void> Document::rollback() {
  const detail::DocState& old = state();
  if (old.pending.empty()) return {};
  try {
    // The committed history alone rebuilds the state; the open transaction's ops are only in the
    // op set (possibly half written), so the op set itself is not trusted.
    auto fresh = std::make_unique<detail::SharedState>(actor_);
    for (const auto& rec : old.history) {
      auto decoded = codec::decode_change_chunk(rec.chunk);
      if (!decoded) return make_error("could not decode change " + to_hex(rec.hash) + ": " + decoded.error().message);
      // History changes are replayed as canonical, and the old unverified count is copied over
      // just below.
      if (auto r = fresh->state.apply_remote(std::move(*decoded), true); !r) return std::unexpected(r.error());
    }
    detail::DocState& s = fresh->state;
    s.unverified_changes = old.unverified_changes;
    // Queued remote changes are not in the history, so the queue and its indexes are copied as
    // they are.
    s.queue = old.queue;
    s.queue_arrivals = old.queue_arrivals;
    s.queued_by_hash = old.queued_by_hash;
    s.waiting_on = old.waiting_on;
    s.queued_seqs = old.queued_seqs;
    // Only after the rebuild succeeds is the old state released and the new one adopted.
    release();
    shared_ = fresh.release();
    return {};
  } catch (...) {
    return make_error("could not roll back the document: " + detail::failure_message(std::current_exception()));
  }
}
std::size_t Document::change_count() const { return state().history.size(); }
std::size_t Document::queued_change_count() const { return state().queue.size(); }
const ActorId& Document::actor() const { return actor_; }

// An empty actor is ignored. Pending ops are committed first so they keep the old author.
void Document::set_actor(ActorId actor) {
  if (actor.empty()) return;
  (void)commit();
  actor_ = std::move(actor);  // the state takes it at the next write
}

// ---- reads --------------------------------------------------------------------------------

Result<std::optional<Value>> Document::get(const ObjId& obj, std::string_view key) const {
  auto t = find_map(state(), obj);
  if (!t) return std::unexpected(t.error());
  const auto& ops = state().ops;
  // The list is scanned from its end, so the last visible op in the key's list is the value
  // returned.
  if (const auto* list = key_ops(*t->object, key))
    for (auto i = list->size(); i-- > 0;)
      if (const auto& op = ops.op((*list)[i]); ops.visible(op)) {
        // An object is usually read right after it is found: start fetching its index entry.
        if (detail::object_type_of(op.action)) ops.prefetch_object(op.id);
        return Result<std::optional<Value>>(std::in_place, ops.value_of(op));
      }
  return std::optional<Value>{};
}

Result<std::optional<Value>> Document::get(const ObjId& obj, std::size_t index) const {
  auto t = find_list(state(), obj);
  if (!t) return std::unexpected(t.error());
  const auto& ops = state().ops;
  auto pos = ops.element_at(*t->object, index);
  // Reading past the end gives no value, not an error, unlike writes.
  if (!pos) return std::optional<Value>{};
  const auto& list = t->object->elements[*pos].ops;
  for (auto i = list.size(); i-- > 0;)
    if (const auto& op = ops.op(list[i]); ops.visible(op)) return Result<std::optional<Value>>(std::in_place, ops.value_of(op));
  return std::optional<Value>{};
}

// Every visible op of the key, conflicts included, in list order.
Result<std::vector<Value>> Document::get_all(const ObjId& obj, std::string_view key) const {
  auto t = find_map(state(), obj);
  if (!t) return std::unexpected(t.error());
  std::vector<Value> out;
  if (const auto* ops = key_ops(*t->object, key))
    for (auto i : *ops)
      if (state().ops.visible(state().ops.op(i))) out.push_back(state().ops.value_of(state().ops.op(i)));
  return out;
}

Result<std::vector<Value>> Document::get_all(const ObjId& obj, std::size_t index) const {
  auto t = find_list(state(), obj);
  if (!t) return std::unexpected(t.error());
  std::vector<Value> out;
  auto pos = state().ops.element_at(*t->object, index);
  if (!pos) return out;
  for (auto i : t->object->elements[*pos].ops)
    if (state().ops.visible(state().ops.op(i))) out.push_back(state().ops.value_of(state().ops.op(i)));
  return out;
}

// A key is listed only if at least one of its ops is still visible; fully deleted keys stay in the
// store but are skipped.
Result<std::vector<std::string>> Document::keys(const ObjId& obj) const {
  auto t = find_map(state(), obj);
  if (!t) return std::unexpected(t.error());
  std::vector<std::string> out;
  out.reserve(t->object->keys.size());
  const auto& ops = state().ops;
  t->object->keys.for_each_block([&](std::span<const detail::KeyEntry> block) {
    constexpr std::size_t ahead = 8;  // the ops of a large map are scattered: fetch them early
    for (std::size_t k = 0; k < block.size(); ++k) {
      if (k + ahead < block.size() && !block[k + ahead].ops.empty())
        __builtin_prefetch(&ops.op(block[k + ahead].ops[0]));
      const auto& e = block[k];
      if (std::any_of(e.ops.begin(), e.ops.end(), [&](auto i) { return ops.visible(ops.op(i)); }))
        out.push_back(e.key);
    }
  });
  return out;
}

// Works for any object kind, because find does not check the type.
Result<std::size_t> Document::length(const ObjId& obj) const {
  auto t = find(state(), obj);
  if (!t) return std::unexpected(t.error());
  return state().ops.visible_length(*t->object);
}

Result<ObjType> Document::object_type(const ObjId& obj) const {
  auto t = find(state(), obj);
  if (!t) return std::unexpected(t.error());
  return t->object->type;
}

Result<std::string> Document::text(const ObjId& obj) const {
  auto t = find_list(state(), obj);
  if (!t) return std::unexpected(t.error());
  const auto& ops = state().ops;
  std::string out;
  // Elements whose current value is not a string add nothing to the text.
  for (const auto& e : t->object->elements)
    for (auto i = e.ops.size(); i-- > 0;)
      if (const auto& op = ops.op(e.ops[i]); ops.visible(op)) {
        // The current value of the element: its visible op with the highest id.
        if (op.value_type == 6) {  // a string
          const auto raw = ops.raw_value(op);
          out.append(reinterpret_cast<const char*>(raw.data()), raw.size());
        }
        break;
      }
  return out;
}

// ---- writes -------------------------------------------------------------------------------
// The rules follow the reference implementation so that heads move exactly when it would:
// re-putting the current value adds no op, deleting an absent key adds no op.

namespace {

// Emits a put of a scalar into the key / element whose visible ops are `visible`.
void put_scalar(detail::DocState& s, Id obj, const Key& key, std::span<const std::uint32_t> visible,
                ScalarValue value) {
  // If the winning value already equals the new one, a lone value adds no op. With conflicts a del
  // removes the others: visible [a, b, c] with c equal gives a del with preds a and b.
  if (!visible.empty()) {
    const auto& last = s.ops.op(visible.back());
    if (last.action == Action::set && s.ops.scalar(last) == value) {
      if (visible.size() == 1) return;
      // Resolve the conflict in favour of the equal value that already wins.
      s.emit(obj, key, false, Action::del, Null{}, ids_of(s.ops, visible.first(visible.size() - 1)));
      return;
    }
  }
  // Otherwise the set supersedes every visible op; an absent key gives a set with no preds.
  s.emit(obj, key, false, Action::set, std::move(value), ids_of(s.ops, visible));
}

// Every visible op must be a counter set, and the inc names them all as preds.
Result<void> increment_at(detail::DocState& s, Id obj, const Key& key, std::span<const std::uint32_t> visible,
                          std::int64_t by) {
  if (visible.empty()) return make_error("no counter to increment");
  for (auto i : visible)
    if (s.ops.op(i).value_type != 8 || s.ops.op(i).action != Action::set)  // 8: a counter
      return make_error("the value to increment is not a counter");
  s.emit(obj, key, false, Action::inc, Int{by}, ids_of(s.ops, visible));
  return {};
}

}  // namespace

Result<void> Document::put(const ObjId& obj, std::string_view key, ScalarValue value) {
  // The state is taken for writing before validation, so even a failing call copies a shared
  // state.
  auto& s = mutable_state();
  if (!utf8(key)) return make_error("map key is not valid UTF-8");
  if (auto r = check_value(value); !r) return r;
  auto t = find_map(s, obj);
  if (!t) return std::unexpected(t.error());
  const auto* ops = key_ops(*t->object, key);
  auto visible = ops ? s.ops.visible_ops(*ops) : std::vector<std::uint32_t>{};
  put_scalar(s, t->id, Key{key, {}, true}, visible, std::move(value));
  return {};
}

Result<void> Document::put(const ObjId& obj, std::size_t index, ScalarValue value) {
  auto& s = mutable_state();
  if (auto r = check_value(value); !r) return r;
  auto e = find_element(s, obj, index);
  if (!e) return std::unexpected(e.error());
  put_scalar(s, e->list, e->key, e->visible, std::move(value));
  return {};
}

Result<ObjId> Document::put_object(const ObjId& obj, std::string_view key, ObjType type) {
  auto& s = mutable_state();
  if (!utf8(key)) return make_error("map key is not valid UTF-8");
  auto t = find_map(s, obj);
  if (!t) return std::unexpected(t.error());
  const auto* ops = key_ops(*t->object, key);
  auto visible = ops ? s.ops.visible_ops(*ops) : std::vector<std::uint32_t>{};
  // A new object is always made, even when the key already holds one, and it supersedes every
  // visible op.
  Id id = s.emit(t->id, Key{key, {}, true}, false, make_action(type), Null{}, ids_of(s.ops, visible));
  return s.ops.public_id(id);
}

Result<ObjId> Document::put_object(const ObjId& obj, std::size_t index, ObjType type) {
  auto& s = mutable_state();
  auto e = find_element(s, obj, index);
  if (!e) return std::unexpected(e.error());
  Id id = s.emit(e->list, e->key, false, make_action(type), Null{}, ids_of(s.ops, e->visible));
  return s.ops.public_id(id);
}

namespace {

// The element a new element at `index` goes after (HEAD for index 0).
Result<Id> insert_reference(const detail::OpSet& ops, const Object& o, std::size_t index) {
  // Index 0 inserts after the list head; any other index goes after the visible element at index -
  // 1. Index 3 follows element 2, and index == length appends, while a larger index fails.
  if (index == 0) return Id{};
  auto pos = ops.element_at(o, index - 1);
  if (!pos) return make_error(out_of_range(index, ops.visible_length(o)));
  return o.elements[*pos].id();
}

}  // namespace

Result<void> Document::insert(const ObjId& list, std::size_t index, ScalarValue value) {
  auto& s = mutable_state();
  if (auto r = check_value(value); !r) return r;
  auto t = find_list(s, list);
  if (!t) return std::unexpected(t.error());
  auto ref = insert_reference(s.ops, *t->object, index);
  if (!ref) return std::unexpected(ref.error());
  // A new element has no predecessors.
  s.emit(t->id, Key{{}, *ref, false}, true, Action::set, std::move(value), {});
  return {};
}

Result<ObjId> Document::insert_object(const ObjId& list, std::size_t index, ObjType type) {
  auto& s = mutable_state();
  auto t = find_list(s, list);
  if (!t) return std::unexpected(t.error());
  auto ref = insert_reference(s.ops, *t->object, index);
  if (!ref) return std::unexpected(ref.error());
  Id id = s.emit(t->id, Key{{}, *ref, false}, true, make_action(type), Null{}, {});
  return s.ops.public_id(id);
}

Result<void> Document::remove(const ObjId& obj, std::string_view key) {
  auto& s = mutable_state();
  auto t = find_map(s, obj);
  if (!t) return std::unexpected(t.error());
  const auto* ops = key_ops(*t->object, key);
  // A missing key or one with no visible op adds no op.
  if (!ops) return {};
  auto visible = s.ops.visible_ops(*ops);
  if (visible.empty()) return {};
  s.emit(t->id, Key{key, {}, true}, false, Action::del, Null{}, ids_of(s.ops, visible));
  return {};
}

Result<void> Document::remove(const ObjId& obj, std::size_t index) {
  auto& s = mutable_state();
  auto e = find_element(s, obj, index);
  if (!e) return std::unexpected(e.error());
  // The del supersedes every visible op of the element.
  s.emit(e->list, e->key, false, Action::del, Null{}, ids_of(s.ops, e->visible));
  return {};
}

Result<void> Document::increment(const ObjId& obj, std::string_view key, std::int64_t by) {
  auto& s = mutable_state();
  auto t = find_map(s, obj);
  if (!t) return std::unexpected(t.error());
  const auto* ops = key_ops(*t->object, key);
  auto visible = ops ? s.ops.visible_ops(*ops) : std::vector<std::uint32_t>{};
  // A missing key has no visible ops, so increment_at reports that there is no counter.
  return increment_at(s, t->id, Key{key, {}, true}, visible, by);
}

Result<void> Document::increment(const ObjId& obj, std::size_t index, std::int64_t by) {
  auto& s = mutable_state();
  auto e = find_element(s, obj, index);
  if (!e) return std::unexpected(e.error());
  return increment_at(s, e->list, e->key, e->visible, by);
}

}  // namespace automerge
