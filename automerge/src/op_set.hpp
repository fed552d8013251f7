// The op set: every object of a document with the ops that give it its content, indexed for
// reads and for applying new ops. Internal to the library.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automerge/change.hpp"
#include "automerge/value.hpp"
#include "op_list.hpp"

namespace automerge::detail {

// Index into the document's actor table (not into a change's table).
using ActorIdx = std::uint32_t;

// An op id with a document actor index. Counter 0 names the root object (as an object) and HEAD
// (as a list element reference).
struct Id {
  std::uint64_t counter = 0;
  ActorIdx actor = 0;
  bool is_zero() const { return counter == 0; }
  bool operator==(const Id&) const = default;
};

struct IdHash {
  std::size_t operator()(const Id& id) const noexcept {
    return std::hash<std::uint64_t>()(id.counter * 0x9E3779B97F4A7C15ull ^ id.actor);
  }
};

struct Op {
  Id id;
  Action action = Action::set;
  bool insert = false;
  bool expand = false;          // rich-text mark flag, kept for saving
  ScalarValue value;
  std::vector<Id> succ;         // ops whose preds name this one, in Lamport order
  std::uint32_t hidden_by = 0;  // successors other than increments
  std::int64_t increments = 0;  // sum of the increments applied to a counter (wrapping)
};

// One element of a list: the id of the op that inserted it and every op on it (the insert op
// included), as indexes into OpSet::ops, in Lamport order.
struct Element {
  Id id;
  Id origin;  // the element it was inserted after (counter 0 = HEAD)
  OpList ops;
};

struct KeyEntry {
  std::string key;
  OpList ops;  // in Lamport order
};

// The keys of a map in byte order, kept in sorted blocks of bounded size: a lookup is two binary
// searches, a new key moves at most one block, and appending keys in order (as loading a document
// does) never moves anything.
class KeyMap {
 public:
  const OpList* find(std::string_view key) const;
  OpList* find(std::string_view key) { return const_cast<OpList*>(std::as_const(*this).find(key)); }
  // The ops of `key`, added empty when absent.
  OpList& get_or_add(std::string_view key);
  // Adds a key greater than every key present.
  OpList& append(std::string_view key);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The greatest key; only when not empty.
  const KeyEntry& back() const { return blocks_.back().back(); }
  KeyEntry& back() { return blocks_.back().back(); }

  // Calls f with each block of entries (sorted, consecutive), in order.
  template <class F>
  void for_each_block(F&& f) const {
    for (const auto& block : blocks_) f(std::span<const KeyEntry>(block));
  }
  template <class F>
  void for_each(F&& f) const {
    for (const auto& block : blocks_)
      for (const auto& e : block) f(e);
  }

 private:
  static constexpr std::size_t kBlock = 128;  // blocks split beyond twice this size
  std::size_t block_for(std::string_view key) const;
  std::vector<std::vector<KeyEntry>> blocks_;
  std::size_t size_ = 0;
};

struct Object {
  Id id;
  ObjType type = ObjType::map;
  KeyMap keys;                    // map / table
  std::vector<Element> elements;  // list / text, RGA order
  std::size_t hint = 0;  // position of the element last written (consecutive inserts stay fast)
};

// The key of an op in document terms.
struct Key {
  std::string_view map_key;  // for map ops
  Id elem;                   // for list ops (counter 0 = HEAD)
  bool is_map = true;
};

class OpSet {
 public:
  OpSet();

  // ---- actors ----
  ActorIdx intern(const ActorId& actor);
  std::optional<ActorIdx> find_actor(const ActorId& actor) const;
  const ActorId& actor(ActorIdx idx) const { return actors_[idx]; }
  std::size_t actor_count() const { return actors_.size(); }

  // Lamport order: counter first, then actor bytes.
  bool less(Id a, Id b) const {
    if (a.counter != b.counter) return a.counter < b.counter;
    return actors_[a.actor] < actors_[b.actor];
  }

  // ---- objects ----
  // nullptr when the document holds no such object.
  const Object* object(Id id) const;
  Object* object(Id id);
  // The internal id of a public object id (nullopt when its actor is unknown).
  std::optional<Id> resolve(const ObjId& obj) const;
  ObjId public_id(Id id) const;
  bool has_op(Id id) const { return find_op(id).has_value(); }
  std::optional<std::uint32_t> find_op(Id id) const;
  bool has_mark_names() const { return !mark_names_.empty(); }
  const Op& op(std::uint32_t index) const { return ops_[index]; }
  std::size_t op_count() const { return ops_.size(); }

  // ---- reads ----
  static bool holds_value(Action a) { return a != Action::del && a != Action::inc && a != Action::mark; }
  bool visible(const Op& op) const { return holds_value(op.action) && op.hidden_by == 0; }
  // Indexes of the visible ops among `ops`, in Lamport order.
  std::vector<std::uint32_t> visible_ops(std::span<const std::uint32_t> ops) const;
  bool element_visible(const Element& e) const;
  Value value_of(const Op& op) const;
  // Position in obj.elements of the visible element with the given index; nullopt when out of range.
  std::optional<std::size_t> element_at(const Object& obj, std::size_t index) const;
  std::size_t visible_length(const Object& obj) const;
  // Position of the element with this id; nullopt when absent.
  std::optional<std::size_t> find_element(const Object& obj, Id elem) const;

  // The name of a mark op; nullptr for other ops.
  const std::string* mark_name(std::uint32_t index) const {
    auto it = mark_names_.find(index);
    return it == mark_names_.end() ? nullptr : &it->second;
  }
  // Every object with its id, in Lamport order of the ids (the root first).
  std::vector<std::pair<Id, const Object*>> sorted_objects() const;

  // ---- writes ----
  // Applies one op that has been checked: its object, element and preds exist, its key kind
  // matches the object. Returns the op's index (or nullopt for del ops, which are not stored).
  std::optional<std::uint32_t> apply(Id id, Id obj, const Key& key, bool insert, Action action,
                                     ScalarValue value, std::span<const Id> pred, bool expand = false,
                                     const std::optional<std::string>& mark_name = std::nullopt);

  // ---- building from a document's op rows (see DocState::load_document) ----
  // Appends a stored op without indexing it; returns its index. `by_id` must be called once
  // after the last one.
  std::uint32_t add_op(Op op) {
    ops_.push_back(std::move(op));
    return static_cast<std::uint32_t>(ops_.size() - 1);
  }
  Op& mutable_op(std::uint32_t index) { return ops_[index]; }
  void set_mark_name(std::uint32_t index, std::string name) { mark_names_[index] = std::move(name); }
  // Adds an empty object (false when the id is taken).
  Object* add_object(Id id, ObjType type);
  void reserve_objects(std::size_t n) { object_index_.reserve(n); }
  // Builds the index from op ids to ops for every op added.
  void index_ops();

 private:
  std::vector<ActorId> actors_;
  std::map<ActorId, ActorIdx> actor_index_;
  // Objects in order of creation (they never move), and their index by id.
  std::deque<Object> objects_;
  std::unordered_map<Id, std::uint32_t, IdHash> object_index_;
  // A deque: ops never move, and growing never copies the ops made so far.
  std::deque<Op> ops_;
  std::unordered_map<std::uint32_t, std::string> mark_names_;  // op index -> name, for mark ops
  // Per actor: (counter, op index), ascending by counter (an actor's counters only grow).
  std::vector<std::vector<std::pair<std::uint64_t, std::uint32_t>>> by_actor_;
};

std::optional<ObjType> object_type_of(Action action);

}  // namespace automerge::detail
