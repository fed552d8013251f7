// The op set: every object of a document with the ops that give it its content, indexed for
// reads and for applying new ops. Internal to the library.
#pragma once

#include <cstdint>
#include <functional>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automerge/change.hpp"
#include "automerge/value.hpp"
#include "huge_pages.hpp"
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

// A growing array whose elements never move: a small first block, then blocks of 2 MiB (few
// allocations for a big document, filled a huge page at a time from the third block on; a small
// document stays small).
template <class T>
class BlockVector {
 public:
  BlockVector() = default;
  BlockVector(const BlockVector& o) {
    for (std::size_t i = 0; i < o.size_; ++i) push_back(T(o[i]));
  }
  BlockVector& operator=(const BlockVector& o) {
    if (this != &o) {
      BlockVector copy(o);
      swap(copy);
    }
    return *this;
  }
  BlockVector(BlockVector&& o) noexcept { swap(o); }
  BlockVector& operator=(BlockVector&& o) noexcept {
    if (this != &o) {
      BlockVector gone(std::move(*this));
      swap(o);
    }
    return *this;
  }
  ~BlockVector() {
    for (std::size_t i = 0; i < size_; ++i) (*this)[i].~T();
    for (std::size_t b = 0; b < blocks_.size(); ++b) free_large(blocks_[b], b == 0 ? kFirstBytes : huge_page_size);
  }

  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return *slot(i); }
  const T& operator[](std::size_t i) const { return *const_cast<BlockVector*>(this)->slot(i); }
  // Expects about n elements: when they fill more than the first two blocks, every 2 MiB block
  // is taken as a huge page (a big document being loaded).
  void expect(std::size_t n) {
    if (n > kFirst + kPerBlock) huge_from_ = 1;
  }
  T& emplace_back() {
    if (size_ == capacity()) {
      // Room for the block's pointer first: a failure to grow the list must not lose the block.
      blocks_.reserve(blocks_.size() + 1);
      void* block = blocks_.empty() ? allocate_large(kFirstBytes) : allocate_large(huge_page_size, blocks_.size() >= huge_from_);
      if (!block) throw std::bad_alloc();
      blocks_.push_back(static_cast<T*>(block));
    }
    T* s = slot(size_);
    new (s) T();
    ++size_;
    return *s;
  }
  void push_back(T&& v) { emplace_back() = std::move(v); }
  // Room for n elements in all, those beyond size() not made yet: address(i) is where element i
  // is to be made (by any thread, each once), and made(n) records that elements [size(), n) all
  // exist. Several threads then fill one array, each faulting in its own part.
  void reserve_unmade(std::size_t n) {
    while (capacity() < n) {
      blocks_.reserve(blocks_.size() + 1);
      void* block = blocks_.empty() ? allocate_large(kFirstBytes) : allocate_large(huge_page_size, blocks_.size() >= huge_from_);
      if (!block) throw std::bad_alloc();
      blocks_.push_back(static_cast<T*>(block));
    }
  }
  T* address(std::size_t i) { return slot(i); }
  void made(std::size_t n) { size_ = n; }

 private:
  static constexpr std::size_t kFirst = 64;
  static constexpr std::size_t kFirstBytes = kFirst * sizeof(T);
  static constexpr std::size_t kPerBlock = huge_page_size / sizeof(T);
  std::size_t capacity() const { return blocks_.empty() ? 0 : kFirst + (blocks_.size() - 1) * kPerBlock; }
  T* slot(std::size_t i) {
    if (i < kFirst) return blocks_[0] + i;
    i -= kFirst;
    return blocks_[1 + i / kPerBlock] + i % kPerBlock;
  }
  void swap(BlockVector& o) noexcept {
    blocks_.swap(o.blocks_);
    std::swap(size_, o.size_);
    std::swap(huge_from_, o.huge_from_);
  }
  std::vector<T*> blocks_;
  std::size_t size_ = 0;
  std::size_t huge_from_ = 2;  // the first block advised as huge pages
};

// Object index by id: open addressing, so a lookup is one probe into one array in most cases.
// A slot holds the object's position and 32 bits of its id's hash (8 bytes, so the table stays
// small enough to be found in cache); a match is confirmed against the object's id, which the
// caller reads next anyway. `id_at(position)` gives the id of the object at a position.
class ObjectIndex {
 public:
  template <class IdAt>
  std::optional<std::uint32_t> find(Id id, const IdAt& id_at) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint64_t h = hash(id);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.index == kEmpty) return std::nullopt;
      if (s.tag == tag && id_at(s.index) == id) return s.index;
    }
  }
  // Starts fetching the slot where a lookup of `id` begins.
  void prefetch(Id id) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash(id) & mask_]);
  }
  // False when the id is present already.
  template <class IdAt>
  bool insert(Id id, std::uint32_t index, const IdAt& id_at) {
    if ((count_ + 1) * 2 > slots_.size()) grow(std::max<std::size_t>(16, slots_.size() * 2), id_at);
    const std::uint64_t h = hash(id);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.index == kEmpty) {
        s = Slot{tag, index};
        ++count_;
        return true;
      }
      if (s.tag == tag && id_at(s.index) == id) return false;
    }
  }
  template <class IdAt>
  void reserve(std::size_t n, const IdAt& id_at) {
    std::size_t cap = 16;
    while (cap < 2 * n) cap *= 2;
    if (cap > slots_.size()) grow(cap, id_at);
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t index = kEmpty;
  };
  static std::uint64_t hash(Id id) {
    std::uint64_t h = (id.counter * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t{id.actor} * 0xC2B2AE3D27D4EB4Full);
    return h ^ (h >> 29);
  }
  // Rehashes every entry (their ids are read back from their objects).
  template <class IdAt>
  void grow(std::size_t cap, const IdAt& id_at) {
    std::vector<Slot, LargeAllocator<Slot>> old = std::move(slots_);
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
    for (const Slot& s : old) {
      if (s.index == kEmpty) continue;
      const std::uint64_t h = hash(id_at(s.index));
      std::size_t i = h & mask_;
      while (slots_[i].index != kEmpty) i = (i + 1) & mask_;
      slots_[i] = Slot{static_cast<std::uint32_t>(h >> 32), s.index};
    }
  }
  std::vector<Slot, LargeAllocator<Slot>> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// The ops of one actor by counter: runs of consecutive counters, each with the op index of every
// counter in it (4 bytes a counter: a loaded document's counters mostly come in one long run).
class ActorOps {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;  // a counter of the run without a stored op
  std::optional<std::uint32_t> find(std::uint64_t counter) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), counter,
                               [](std::uint64_t c, const Run& r) { return c < r.first; });
    if (it == runs_.begin()) return std::nullopt;
    --it;
    if (counter - it->first >= it->length) return std::nullopt;
    std::uint32_t index = at_[it->at + (counter - it->first)];
    if (index == kNone) return std::nullopt;
    return index;
  }
  // Adds an op; counters usually come in ascending order (then this appends).
  void add(std::uint64_t counter, std::uint32_t index) {
    if (runs_.empty() || counter >= end()) {
      append(counter, index);
      return;
    }
    // Below the last counter: into a gap of a run, else rebuilt with it (rare).
    auto it = std::upper_bound(runs_.begin(), runs_.end(), counter,
                               [](std::uint64_t c, const Run& r) { return c < r.first; });
    if (it != runs_.begin() && counter - std::prev(it)->first < std::prev(it)->length) {
      std::uint32_t& slot = at_[std::prev(it)->at + (counter - std::prev(it)->first)];
      if (slot == kNone) {
        slot = index;
        return;
      }
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> all;
    for (const Run& r : runs_)
      for (std::uint32_t k = 0; k < r.length; ++k)
        if (at_[r.at + k] != kNone) all.emplace_back(r.first + k, at_[r.at + k]);
    all.insert(std::upper_bound(all.begin(), all.end(), std::pair{counter, index}), std::pair{counter, index});
    runs_.clear();
    at_.clear();
    for (const auto& [c, i] : all) append(c, i);
  }
  // Room for n more counters.
  void reserve(std::size_t n) { at_.reserve(at_.size() + n); }

 private:
  struct Run {
    std::uint64_t first;  // counters [first, first + length)
    std::uint32_t at;     // op indexes at_[at .. at + length)
    std::uint32_t length;
  };
  // A gap of up to this many counters (ops not stored: deletions) stays inside a run.
  static constexpr std::uint64_t kGap = 8;
  std::uint64_t end() const { return runs_.back().first + runs_.back().length; }
  void append(std::uint64_t counter, std::uint32_t index) {
    if (!runs_.empty() && counter >= end() && counter - end() <= kGap &&
        runs_.back().length + (counter - end()) < UINT32_MAX - 1 && at_.size() + (counter - end()) < UINT32_MAX - 1) {
      for (std::uint64_t c = end(); c < counter; ++c) at_.push_back(kNone);
      at_.push_back(index);
      runs_.back().length = static_cast<std::uint32_t>(counter + 1 - runs_.back().first);
      return;
    }
    runs_.push_back(Run{counter, static_cast<std::uint32_t>(at_.size()), 1});
    at_.push_back(index);
  }
  std::vector<Run> runs_;
  std::vector<std::uint32_t, LargeAllocator<std::uint32_t>> at_;
};

// 32 bytes: a big document holds one per op. Its value is kept in its stored form (a type code
// and raw bytes, as in a change's value columns) in the op set's value bytes, so a loaded
// document's values are one copy of its value column and a save writes them back as they are.
// The increments of counters are kept aside, in the op set, as few ops have any.
struct Op {
  Id id;
  std::uint64_t value_at : 48 = 0;    // the value: bytes [value_at, value_at + value_length) of the op set's values
  std::uint64_t value_type : 4 = 0;   // its type code (null: 0)
  Action action : 4 = Action::set;
  bool insert : 1 = false;
  bool expand : 1 = false;  // rich-text mark flag, kept for saving
  std::uint32_t value_length = 0;
  std::uint32_t hidden_by : 31 = 0;      // successors other than increments
  std::uint32_t has_successors : 1 = 0;  // any successor, increments included (see OpSet::successors)
  // The value's metadata as a value column holds it: length and type code.
  std::uint64_t value_meta() const { return (std::uint64_t{value_length} << 4) | value_type; }
};

static_assert(sizeof(Op) == 32);

// One element of a list: the id of the op that inserted it and every op on it (the insert op
// included), as indexes into OpSet::ops, in Lamport order. 32 bytes: a big text holds one per
// character.
struct Element {
  static constexpr std::uint32_t kHead = UINT32_MAX;
  Element() = default;
  Element(Id id, std::uint32_t origin) : counter(id.counter), actor(id.actor), origin_op(origin) {}
  Id id() const { return Id{counter, actor}; }
  std::uint64_t counter = 0;
  ActorIdx actor = 0;
  // The element it was inserted after, as the index of the op that inserted that one (its id is
  // that op's id; see OpSet::origin), or kHead.
  std::uint32_t origin_op = kHead;
  OpList ops;
};
static_assert(sizeof(Element) == 32);

struct KeyEntry {
  std::string key;
  OpList ops;  // in Lamport order
};

// The keys of a map in byte order, kept in sorted blocks of bounded size: a lookup is two binary
// searches, a new key moves at most one block, and appending keys in order (as loading a document
// does) never moves anything.
class KeyMap {
 public:
  KeyMap() = default;
  KeyMap(const KeyMap& o)
      : first_(o.first_), rest_(o.rest_ ? std::make_unique<std::vector<Block>>(*o.rest_) : nullptr), size_(o.size_) {}
  KeyMap& operator=(const KeyMap& o) {
    if (this != &o) {
      KeyMap copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  KeyMap(KeyMap&&) noexcept = default;
  KeyMap& operator=(KeyMap&&) noexcept = default;
  ~KeyMap() = default;

  const OpList* find(std::string_view key) const;
  OpList* find(std::string_view key) { return const_cast<OpList*>(std::as_const(*this).find(key)); }
  // The ops of `key`, added empty when absent.
  OpList& get_or_add(std::string_view key);
  // Adds a key greater than every key present. The first keys of an empty map may be kept in
  // `arena` (a loaded document's small maps then cost no allocation each).
  OpList& append(std::string_view key, std::pmr::memory_resource* arena = nullptr);
  // Takes room for the first keys of an empty map from `arena` now (an object made while loading
  // then has its keys next to those of the objects made around it).
  void reserve_in(std::pmr::memory_resource* arena);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The greatest key; only when not empty.
  const KeyEntry& back() const { return block(block_count() - 1).back(); }
  KeyEntry& back() { return block(block_count() - 1).back(); }

  // Calls f with each block of entries (sorted, consecutive), in order.
  template <class F>
  void for_each_block(F&& f) const {
    for (std::size_t b = 0; b < block_count(); ++b) f(std::span<const KeyEntry>(block(b)));
  }
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t b = 0; b < block_count(); ++b)
      for (const auto& e : block(b)) f(e);
  }

 private:
  static constexpr std::size_t kBlock = 128;  // blocks split beyond twice this size
  // Blocks are never empty; the first is held inline (most maps have a handful of keys).
  std::size_t block_count() const { return first_.empty() ? 0 : 1 + (rest_ ? rest_->size() : 0); }
  using Block = std::pmr::vector<KeyEntry>;
  const Block& block(std::size_t b) const { return b == 0 ? first_ : (*rest_)[b - 1]; }
  Block& block(std::size_t b) { return b == 0 ? first_ : (*rest_)[b - 1]; }
  std::vector<Block>& rest() {
    if (!rest_) rest_ = std::make_unique<std::vector<Block>>();
    return *rest_;
  }
  std::size_t block_for(std::string_view key) const;
  // Where the last lookup in a large map ended, as (block << 32) | position: reading keys in
  // order (as reading every cell of a sheet does) then finds each next key without a search.
  // Readers on several threads may share a map, so it is a relaxed atomic; whatever it holds is
  // checked before use. A copy starts without one.
  struct Hint {
    std::atomic<std::uint64_t> at{0};
    Hint() = default;
    Hint(const Hint&) noexcept {}
    Hint& operator=(const Hint&) noexcept {
      at.store(0, std::memory_order_relaxed);
      return *this;
    }
  };
  const OpList* at_hint(std::size_t block, std::size_t pos, std::string_view key) const;
  Block first_;
  std::unique_ptr<std::vector<Block>> rest_;  // the further blocks, made when first needed
  std::size_t size_ = 0;
  mutable Hint hint_;
};

// Where the visible elements of a list are, for reads by index: the number of visible elements
// in each block of kBlock elements, summed in a Fenwick tree, so the element with a given index is
// found in O(log n) steps and a walk through one block (a whole list read by index is no longer
// quadratic). Built when a list is first read by index; from then on every op applied to the
// list either updates it (an op on one element, an element appended at the end) or drops it.
struct PositionIndex {
  static constexpr std::size_t kBlock = 64;
  std::size_t total = 0;            // visible elements
  std::vector<std::uint32_t> tree;  // 1-based Fenwick tree over the blocks' visible counts
};

// A list's position index, built lazily by readers. Readers of a shared document may run on
// several threads at once, so an index is published through an atomic pointer, only ever into an
// empty slot (a reader that loses the race drops its own); only writers, who have the document to
// themselves, change or drop a published index. A copy starts without an index.
class PositionCache {
 public:
  PositionCache() = default;
  PositionCache(const PositionCache&) {}
  PositionCache& operator=(const PositionCache&) {
    reset();
    return *this;
  }
  PositionCache(PositionCache&& o) noexcept : p_(o.p_.exchange(nullptr)) {}
  PositionCache& operator=(PositionCache&& o) noexcept {
    if (this != &o) {
      reset();
      p_.store(o.p_.exchange(nullptr));
    }
    return *this;
  }
  ~PositionCache() { reset(); }
  const PositionIndex* get() const { return p_.load(std::memory_order_acquire); }
  // For a writer, to update the index in place.
  PositionIndex* get_for_update() { return p_.load(std::memory_order_relaxed); }
  // Installs `built` unless another reader did first; returns the index in place.
  const PositionIndex* publish(std::unique_ptr<PositionIndex> built) const {
    PositionIndex* seen = nullptr;
    if (p_.compare_exchange_strong(seen, built.get(), std::memory_order_acq_rel, std::memory_order_acquire))
      return built.release();
    return seen;
  }
  // For a writer.
  void reset() { delete p_.exchange(nullptr, std::memory_order_acq_rel); }

 private:
  mutable std::atomic<PositionIndex*> p_{nullptr};
};

struct Object {
  Id id;
  ObjType type = ObjType::map;
  std::uint32_t hint = 0;  // position of the element last written (consecutive inserts stay fast)
  KeyMap keys;                    // map / table
  // List / text, RGA order. A loaded object's elements lie in the load arena, sized exactly once.
  std::pmr::vector<Element> elements;
  PositionCache positions;  // list / text: for reads by index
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
  OpSet(const OpSet&) = default;
  OpSet(OpSet&&) noexcept = default;
  ~OpSet() = default;
  // Assignment lets the old content go in member order, objects before the arena they may use.
  OpSet& operator=(const OpSet& o) {
    if (this != &o) {
      OpSet copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  OpSet& operator=(OpSet&& o) noexcept {
    if (this != &o) {
      OpSet old(std::move(*this));
      std::destroy_at(this);
      std::construct_at(this, std::move(o));
    }
    return *this;
  }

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
  // The ops whose preds name this one, in Lamport order (kept aside: most ops have none).
  std::span<const Id> successors(std::uint32_t index) const {
    if (!ops_[index].has_successors) return {};
    if (!succ_.empty())
      if (auto it = succ_.find(index); it != succ_.end()) return it->second;
    return loaded_successors(index);
  }
  // The successors of a loaded document's ops, in columns: the ops that have any (ascending), where
  // each one's successors begin in `ids` (one more entry at the end), and the successors.
  void set_loaded_successors(std::vector<std::uint32_t> with, std::vector<std::uint32_t> begin, std::vector<Id> ids) {
    for (auto i : with) ops_[i].has_successors = 1;
    loaded_succ_ops_ = std::move(with);
    loaded_succ_begin_ = std::move(begin);
    loaded_succ_ = std::move(ids);
  }

  // The sum of the increments applied to the op with this id (a counter), wrapping.
  std::int64_t increments(Id id) const {
    if (increments_.empty()) return 0;
    auto it = increments_.find(id);
    return it == increments_.end() ? 0 : it->second;
  }
  void add_increment(Id id, std::int64_t by) {
    auto& sum = increments_[id];
    sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(sum) + static_cast<std::uint64_t>(by));
  }
  const Op& op(std::uint32_t index) const { return ops_[index]; }
  std::size_t op_count() const { return ops_.size(); }

  // ---- values ----
  // The raw bytes of an op's value.
  std::span<const std::uint8_t> raw_value(const Op& op) const {
    return {values_.data() + op.value_at, op.value_length};
  }
  // An op's value as a scalar (Null for ops without one).
  ScalarValue scalar(const Op& op) const;
  // Stores `value` as the value of `op` (a fresh op: its earlier value's bytes stay unused).
  // Throws std::length_error for a value beyond what an op can hold (see value_fits).
  void set_value(Op& op, const ScalarValue& value);
  // Whether a value's bytes fit an op (4 GiB less one byte).
  static bool value_fits(const ScalarValue& value);
  // The value bytes of a document being loaded into this empty op set: the ops made from its
  // rows then name their values by place in `raw`, which this copies.
  void set_loaded_values(std::span<const std::uint8_t> raw) { values_.assign(raw.begin(), raw.end()); }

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
  // The position index of a list or text object, current for the op set as it is now.
  const PositionIndex& positions(const Object& obj) const;
  // Keeps a list's position index current through one op: `pos` is the element's position,
  // `delta` the change of its visibility (+1, 0, -1); an element appended at the end is `added`.
  static void update_positions(PositionIndex& idx, std::size_t pos, int delta, bool added);
  // The element an element was inserted after (counter 0 = HEAD).
  Id origin(const Element& e) const { return e.origin_op == Element::kHead ? Id{} : ops_[e.origin_op].id; }
  // Position of the element with this id; nullopt when absent.
  std::optional<std::size_t> find_element(const Object& obj, Id elem) const;

  // The name of a mark op; nullptr for other ops.
  const std::string* mark_name(std::uint32_t index) const {
    auto it = mark_names_.find(index);
    return it == mark_names_.end() ? nullptr : &it->second;
  }
  // The positions of every object, in Lamport order of their ids (the root first).
  std::span<const std::uint32_t> sorted_objects() const { return object_order_; }  // positions
  const Object& object_at(std::uint32_t position) const { return objects_[position]; }
  // After building from rows: the positions of the objects in Lamport order of their ids, as far
  // as known (the others are placed here).
  void set_object_order(std::vector<std::uint32_t> order);

  // ---- writes ----
  // Applies one op that has been checked: its object, element and preds exist, its key kind
  // matches the object. Returns the op's index (or nullopt for del ops, which are not stored).
  std::optional<std::uint32_t> apply(Id id, Id obj, const Key& key, bool insert, Action action,
                                     ScalarValue value, std::span<const Id> pred, bool expand = false,
                                     const std::optional<std::string>& mark_name = std::nullopt);

  // ---- building from a document's op rows (see DocState::load_document) ----
  // Appends a stored op without indexing it; returns its index. `by_id` must be called once
  // after the last one.
  Op& emplace_op() { return ops_.emplace_back(); }
  // Or room for n ops made in ranges on several threads (op_slot(i) is where op i goes), then
  // ops_made(n) once every one of them exists.
  void prepare_ops(std::size_t n) {
    ops_.expect(n);
    ops_.reserve_unmade(n);
  }
  Op* op_slot(std::uint32_t index) { return ops_.address(index); }
  void ops_made(std::size_t n) { ops_.made(n); }
  std::uint32_t add_op(Op op) {
    ops_.push_back(std::move(op));
    return static_cast<std::uint32_t>(ops_.size() - 1);
  }
  Op& mutable_op(std::uint32_t index) { return ops_[index]; }
  void set_mark_name(std::uint32_t index, std::string name) { mark_names_[index] = std::move(name); }
  // Memory for the small maps of a document being loaded (lives as long as the op set).
  std::pmr::memory_resource* load_arena(std::size_t expected_bytes);
  // Adds an empty object (nullptr when the id is taken); a map's first keys go to `arena` if given.
  Object* add_object(Id id, ObjType type, std::pmr::memory_resource* arena = nullptr);
  void reserve_objects(std::size_t n) {
    objects_.expect(n);
    object_index_.reserve(n, id_at());
  }
  void expect_ops(std::size_t n) { ops_.expect(n); }
  // Builds the index from op ids to ops for every op added.
  void index_ops();
  // Or sets it per actor.
  using OpIndex = ActorOps;
  void set_op_index(std::vector<OpIndex> index) {
    by_actor_ = std::move(index);
    by_actor_.resize(actors_.size());
  }
  // Objects by their position in creation order (the root is 0).
  std::optional<std::uint32_t> object_position(Id id) const { return object_index_.find(id, id_at()); }
  void prefetch_object(Id id) const { object_index_.prefetch(id); }
  Object& object_at(std::uint32_t position) { return objects_[position]; }

 private:
  // The id of the object at a position (for the object index).
  struct IdAt {
    const OpSet* set;
    Id operator()(std::uint32_t position) const { return set->objects_[position].id; }
  };
  IdAt id_at() const { return IdAt{this}; }
  // Set once a reader has built a position index (a writer then keeps indexes true; see apply).
  struct Flag {
    std::atomic<bool> set{false};
    Flag() = default;
    Flag(const Flag& o) noexcept : set(o.set.load(std::memory_order_relaxed)) {}
    Flag& operator=(const Flag& o) noexcept {
      set.store(o.set.load(std::memory_order_relaxed), std::memory_order_relaxed);
      return *this;
    }
  };
  mutable Flag any_positions_;
  // Drops the position index of every list (after an op that superseded ops of other keys or
  // elements than its own, which no well-formed change holds).
  void drop_all_positions();
  std::vector<ActorId> actors_;
  std::map<ActorId, ActorIdx> actor_index_;
  std::shared_ptr<std::pmr::memory_resource> arena_;  // before the objects that use it
  // Objects in order of creation (they never move), and their index by id.
  BlockVector<Object> objects_;
  ObjectIndex object_index_;
  std::vector<std::uint32_t> object_order_;  // positions in Lamport order of the ids
  // Ops in blocks: they never move, and growing never copies the ops made so far.
  BlockVector<Op> ops_;
  std::vector<std::uint8_t> values_;  // the ops' values, raw (see Op)
  std::unordered_map<std::uint32_t, std::string> mark_names_;  // op index -> name, for mark ops
  // Successors: a loaded document's in columns, and those of ops given successors since (their
  // loaded ones copied in first), by op index.
  std::vector<std::uint32_t> loaded_succ_ops_, loaded_succ_begin_;
  std::vector<Id> loaded_succ_;
  std::unordered_map<std::uint32_t, std::vector<Id>> succ_;
  std::span<const Id> loaded_successors(std::uint32_t index) const {
    auto it = std::lower_bound(loaded_succ_ops_.begin(), loaded_succ_ops_.end(), index);
    if (it == loaded_succ_ops_.end() || *it != index) return {};
    const auto k = static_cast<std::size_t>(it - loaded_succ_ops_.begin());
    return std::span<const Id>(loaded_succ_).subspan(loaded_succ_begin_[k], loaded_succ_begin_[k + 1] - loaded_succ_begin_[k]);
  }
  std::unordered_map<Id, std::int64_t, IdHash> increments_;    // op id -> sum of its increments
  // Per actor: its ops by counter (an actor's counters only grow).
  std::vector<OpIndex> by_actor_;
};

std::optional<ObjType> object_type_of(Action action);

}  // namespace automerge::detail
