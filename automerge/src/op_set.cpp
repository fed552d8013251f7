#include "op_set.hpp"
#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "codec_columns.hpp"

namespace automerge::detail {

std::optional<ObjType> object_type_of(Action action) {
  switch (action) {
    case Action::make_map: return ObjType::map;
    case Action::make_list: return ObjType::list;
    case Action::make_text: return ObjType::text;
    case Action::make_table: return ObjType::table;
    default: return std::nullopt;
  }
}

namespace {

// Byte comparisons of short keys inline (a call to memcmp costs more than comparing a few bytes);
// the same results as std::string_view's.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool key_less(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  if (n > 16) {
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0;
  } else {
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

}  // namespace

std::size_t KeyMap::block_for(std::string_view key) const {
  // The first block whose greatest key is not below `key`; the last block for a key beyond all.
  std::size_t lo = 0, hi = block_count() - 1;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (key_less(block(mid).back().key, key)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const OpList* KeyMap::find(std::string_view key) const {
  if (size_ == 0) return nullptr;
  // A small map (the common case) is searched key by key.
  if (!rest_ && first_.size() <= 8) {
    for (const auto& e : first_)
      if (same_key(e.key, key)) return &e.ops;
    return nullptr;
  }
  const std::uint64_t h = hint_.at.load(std::memory_order_relaxed);
  const std::size_t hb = h >> 32, hp = h & 0xffffffffu;
  if (const OpList* found = at_hint(hb, hp + 1, key)) return found;  // the key after the last one read
  if (const OpList* found = at_hint(hb + 1, 0, key)) return found;   // the first of the next block
  if (const OpList* found = at_hint(hb, hp, key)) return found;      // the same key again
  const std::size_t b = block_for(key);
  const auto& entries = block(b);
  auto it = std::partition_point(entries.begin(), entries.end(),
                                 [&](const KeyEntry& e) { return key_less(e.key, key); });
  if (it == entries.end() || !same_key(it->key, key)) return nullptr;
  hint_.at.store((std::uint64_t{b} << 32) | static_cast<std::uint64_t>(it - entries.begin()), std::memory_order_relaxed);
  return &it->ops;
}

const OpList* KeyMap::at_hint(std::size_t b, std::size_t pos, std::string_view key) const {
  if (b >= block_count() || pos >= block(b).size() || !same_key(block(b)[pos].key, key)) return nullptr;
  hint_.at.store((std::uint64_t{b} << 32) | pos, std::memory_order_relaxed);
  return &block(b)[pos].ops;
}

OpList& KeyMap::get_or_add(std::string_view key) {
  if (size_ == 0 || std::string_view(back().key) < key) return append(key);
  std::size_t b = block_for(key);
  auto& entries = block(b);
  auto it = std::partition_point(entries.begin(), entries.end(),
                                 [&](const KeyEntry& e) { return std::string_view(e.key) < key; });
  if (it != entries.end() && std::string_view(it->key) == key) return it->ops;
  auto pos = static_cast<std::size_t>(it - entries.begin());
  entries.insert(it, KeyEntry{std::string(key), {}});
  ++size_;
  if (entries.size() <= 2 * kBlock) return entries[pos].ops;
  // Split the full block in two halves; the upper half becomes the next block.
  Block upper(std::make_move_iterator(entries.begin() + kBlock), std::make_move_iterator(entries.end()));
  entries.erase(entries.begin() + kBlock, entries.end());
  rest().insert(rest().begin() + static_cast<std::ptrdiff_t>(b), std::move(upper));
  if (pos < kBlock) return block(b)[pos].ops;
  return block(b + 1)[pos - kBlock].ops;
}

void KeyMap::reserve_in(std::pmr::memory_resource* arena) {
  if (!first_.empty()) return;
  if (arena && first_.get_allocator().resource() != arena) {
    std::destroy_at(&first_);
    std::construct_at(&first_, arena);
  }
  first_.reserve(2);
}

OpList& KeyMap::append(std::string_view key, std::pmr::memory_resource* arena) {
  ++size_;
  if (first_.empty()) {
    reserve_in(arena);
    return first_.emplace_back(KeyEntry{std::string(key), {}}).ops;
  }
  auto& last = block(block_count() - 1);
  if (last.size() < kBlock) return last.emplace_back(KeyEntry{std::string(key), {}}).ops;
  // A loaded map's further blocks come from the arena too (they are made in order, once).
  if (arena) rest().emplace_back(arena).reserve(kBlock);
  else rest().emplace_back().reserve(kBlock);
  return rest_->back().emplace_back(KeyEntry{std::string(key), {}}).ops;
}

namespace {

// Upstream of a load arena: its large buffers in huge pages.
class LargeResource final : public std::pmr::memory_resource {
  void* do_allocate(std::size_t bytes, std::size_t) override {
    void* p = allocate_large(bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t) override { free_large(p, bytes); }
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

}  // namespace

std::pmr::memory_resource* OpSet::load_arena(std::size_t expected_bytes) {
  // Never destroyed: a save or load still running on a detached thread at exit may use it.
  static LargeResource& large = *new LargeResource;
  if (!arena_) arena_ = std::make_shared<std::pmr::monotonic_buffer_resource>(expected_bytes, &large);
  return arena_.get();
}

OpSet::OpSet() {
  objects_.emplace_back();
  object_index_.insert(Id{}, 0, id_at());
  object_order_.push_back(0);
}

void OpSet::set_object_order(std::vector<std::uint32_t> order) {
  // Objects without ops were not met while building: they are few, so they are sorted apart and
  // merged in (the objects met come in id order already, unless the rows were not canonical).
  auto by_id = [this](std::uint32_t a, std::uint32_t b) { return less(objects_[a].id, objects_[b].id); };
  if (!std::is_sorted(order.begin(), order.end(), by_id)) std::sort(order.begin(), order.end(), by_id);
  std::vector<char> seen(objects_.size(), 0);
  for (auto p : order) seen[p] = 1;
  const auto met = static_cast<std::ptrdiff_t>(order.size());
  for (std::uint32_t p = 0; p < objects_.size(); ++p)
    if (!seen[p]) order.push_back(p);
  std::sort(order.begin() + met, order.end(), by_id);
  std::inplace_merge(order.begin(), order.begin() + met, order.end(), by_id);
  object_order_ = std::move(order);
}

Object* OpSet::add_object(Id id, ObjType type, std::pmr::memory_resource* arena) {
  if (!object_index_.insert(id, static_cast<std::uint32_t>(objects_.size()), id_at())) return nullptr;
  Object& o = objects_.emplace_back();
  o.id = id;
  o.type = type;
  if (arena && (type == ObjType::map || type == ObjType::table)) o.keys.reserve_in(arena);
  return &o;
}

void OpSet::index_ops() {
  std::vector<std::vector<std::pair<std::uint64_t, std::uint32_t>>> pairs(actors_.size());
  for (std::uint32_t i = 0; i < ops_.size(); ++i) pairs[ops_[i].id.actor].emplace_back(ops_[i].id.counter, i);
  by_actor_.assign(actors_.size(), ActorOps{});
  for (std::size_t a = 0; a < pairs.size(); ++a) {
    std::sort(pairs[a].begin(), pairs[a].end());
    by_actor_[a].reserve(pairs[a].size());
    for (const auto& [counter, index] : pairs[a]) by_actor_[a].add(counter, index);
  }
}

ActorIdx OpSet::intern(const ActorId& actor) {
  auto it = actor_index_.find(actor);
  if (it != actor_index_.end()) return it->second;
  auto idx = static_cast<ActorIdx>(actors_.size());
  actors_.push_back(actor);
  actor_index_.emplace(actor, idx);
  by_actor_.emplace_back();
  return idx;
}

std::optional<ActorIdx> OpSet::find_actor(const ActorId& actor) const {
  // Most documents have a few actors: comparing their bytes beats walking the ordered index.
  if (actors_.size() <= 8) {
    for (std::size_t i = 0; i < actors_.size(); ++i)
      if (actors_[i].size() == actor.size() &&
          (actor.empty() || std::memcmp(actors_[i].data(), actor.data(), actor.size()) == 0))
        return static_cast<ActorIdx>(i);
    return std::nullopt;
  }
  auto it = actor_index_.find(actor);
  if (it == actor_index_.end()) return std::nullopt;
  return it->second;
}

const Object* OpSet::object(Id id) const {
  auto index = object_index_.find(id, id_at());
  return index ? &objects_[*index] : nullptr;
}

Object* OpSet::object(Id id) {
  auto index = object_index_.find(id, id_at());
  return index ? &objects_[*index] : nullptr;
}

std::optional<Id> OpSet::resolve(const ObjId& obj) const {
  if (obj.is_root()) return Id{};
  auto actor = find_actor(obj.actor());
  if (!actor) return std::nullopt;
  return Id{obj.counter(), *actor};
}

ObjId OpSet::public_id(Id id) const {
  if (id.is_zero()) return ObjId::root();
  return ObjId(id.counter, actors_[id.actor]);
}

std::optional<std::uint32_t> OpSet::find_op(Id id) const {
  if (id.actor >= by_actor_.size()) return std::nullopt;
  return by_actor_[id.actor].find(id.counter);
}

std::vector<std::uint32_t> OpSet::visible_ops(std::span<const std::uint32_t> ops) const {
  std::vector<std::uint32_t> out;
  for (auto i : ops)
    if (visible(ops_[i])) out.push_back(i);
  return out;
}

bool OpSet::element_visible(const Element& e) const {
  for (auto i : e.ops)
    if (visible(ops_[i])) return true;
  return false;
}

Value OpSet::value_of(const Op& op) const {
  if (auto type = object_type_of(op.action)) return Value(ObjectRef{public_id(op.id), *type});
  ScalarValue v = scalar(op);
  if (auto* c = std::get_if<Counter>(&v)) {
    // Wrapping addition: counters are 64-bit and overflow must not be undefined.
    auto total = static_cast<std::uint64_t>(c->value) + static_cast<std::uint64_t>(increments(op.id));
    return Value(ScalarValue(Counter{static_cast<std::int64_t>(total)}));
  }
  return Value(std::move(v));
}

ScalarValue OpSet::scalar(const Op& op) const {
  // Every stored value was checked when it was decoded or encoded: a string is not checked again.
  const auto raw = raw_value(op);
  if (op.value_type == 6) return ScalarValue{std::string(reinterpret_cast<const char*>(raw.data()), raw.size())};
  auto v = codec::decode_value(op.value_meta(), raw);
  return v ? std::move(*v) : ScalarValue{Null{}};
}

bool OpSet::value_fits(const ScalarValue& value) {
  constexpr std::size_t most = UINT32_MAX - 1;
  if (const auto* s = std::get_if<std::string>(&value)) return s->size() <= most;
  if (const auto* b = std::get_if<Bytes>(&value)) return b->size() <= most;
  if (const auto* u = std::get_if<UnknownValue>(&value)) return u->bytes.size() <= most;
  return true;
}

void OpSet::set_value(Op& op, const ScalarValue& value) {
  if (!value_fits(value) || values_.size() >= (std::uint64_t{1} << 48) - (std::uint64_t{1} << 33))
    throw std::length_error("value too large for the document");
  const std::size_t at = values_.size();
  const std::uint64_t meta = codec::encode_value(value, values_);
  op.value_at = at;
  op.value_type = meta & 0x0f;
  op.value_length = static_cast<std::uint32_t>(meta >> 4);
}

const PositionIndex& OpSet::positions(const Object& obj) const {
  if (const PositionIndex* p = obj.positions.get()) return *p;
  constexpr std::size_t B = PositionIndex::kBlock;
  auto built = std::make_unique<PositionIndex>();
  const std::size_t n = obj.elements.size();
  const std::size_t blocks = (n + B - 1) / B;
  built->tree.assign(blocks + 1, 0);
  for (std::size_t pos = 0; pos < n; ++pos)
    if (element_visible(obj.elements[pos])) {
      ++built->tree[pos / B + 1];
      ++built->total;
    }
  for (std::size_t i = 1; i <= blocks; ++i)
    if (std::size_t up = i + (i & (~i + 1)); up <= blocks) built->tree[up] += built->tree[i];
  any_positions_.set.store(true, std::memory_order_relaxed);
  return *obj.positions.publish(std::move(built));
}

void OpSet::drop_all_positions() {
  for (std::size_t p = 0; p < objects_.size(); ++p) objects_[p].positions.reset();
  any_positions_.set.store(false, std::memory_order_relaxed);
}

void OpSet::update_positions(PositionIndex& idx, std::size_t pos, int delta, bool added) {
  constexpr std::size_t B = PositionIndex::kBlock;
  auto& tree = idx.tree;
  const std::size_t block = pos / B + 1;  // 1-based
  idx.total = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(idx.total) + delta);
  if (added && block == tree.size()) {
    // A new last block: its node sums the blocks (block - lowbit, block], those before it being
    // the difference of two prefix sums.
    auto prefix = [&](std::size_t k) {
      std::int64_t sum = 0;
      for (; k > 0; k &= k - 1) sum += tree[k];
      return sum;
    };
    const std::size_t low = block & (~block + 1);
    tree.push_back(static_cast<std::uint32_t>(delta + prefix(block - 1) - prefix(block - low)));
    return;
  }
  for (std::size_t i = block; i < tree.size(); i += i & (~i + 1))
    tree[i] = static_cast<std::uint32_t>(static_cast<std::int64_t>(tree[i]) + delta);
}

std::optional<std::size_t> OpSet::element_at(const Object& obj, std::size_t index) const {
  const PositionIndex& idx = positions(obj);
  if (index >= idx.total) return std::nullopt;
  // The block holding the element: the most blocks from the start with fewer visible elements
  // than `index + 1`, found by descending the tree.
  const std::size_t blocks = idx.tree.size() - 1;
  std::size_t block = 0, rest = index;
  for (std::size_t step = std::bit_floor(blocks); step != 0; step >>= 1)
    if (block + step <= blocks && idx.tree[block + step] <= rest) {
      block += step;
      rest -= idx.tree[block];
    }
  for (std::size_t pos = block * PositionIndex::kBlock; pos < obj.elements.size(); ++pos) {
    if (!element_visible(obj.elements[pos])) continue;
    if (rest == 0) return pos;
    --rest;
  }
  return std::nullopt;  // not reached: the index counts every visible element
}

std::size_t OpSet::visible_length(const Object& obj) const {
  if (obj.type == ObjType::map || obj.type == ObjType::table) {
    std::size_t n = 0;
    obj.keys.for_each([&](const KeyEntry& e) {
      for (auto i : e.ops)
        if (visible(ops_[i])) {
          ++n;
          break;
        }
    });
    return n;
  }
  return positions(obj).total;
}

std::optional<std::size_t> OpSet::find_element(const Object& obj, Id elem) const {
  const auto& els = obj.elements;
  // Most lookups are for the element just inserted or its neighbours.
  for (std::size_t d = 0; d < 3; ++d) {
    std::size_t pos = obj.hint + d;
    if (pos < els.size() && els[pos].id() == elem) return pos;
  }
  for (std::size_t pos = 0; pos < els.size(); ++pos)
    if (els[pos].id() == elem) return pos;
  return std::nullopt;
}

std::optional<std::uint32_t> OpSet::apply(Id id, Id obj_id, const Key& key, bool insert, Action action,
                                          ScalarValue value, std::span<const Id> pred, bool expand,
                                          const std::optional<std::string>& mark_name) {
  // Position indexes stay true: the index of the list written to is updated for an op on one of
  // its elements or an element appended at its end, and dropped otherwise.
  Object* list = nullptr;
  PositionIndex* kept = nullptr;
  std::size_t elem_pos = 0;
  bool was_visible = false;
  if (!key.is_map && (list = object(obj_id)) != nullptr && (kept = list->positions.get_for_update())) {
    if (auto p = insert ? std::nullopt : find_element(*list, key.elem)) {
      elem_pos = *p;
      was_visible = element_visible(list->elements[elem_pos]);
    } else if (!insert) {
      list->positions.reset();
      kept = nullptr;
    }
  }
  // After the op: `own` holds the ops of its key or element (nullptr when there are none).
  auto settle_positions = [&](const OpList* own, bool appended) {
    if (any_positions_.set.load(std::memory_order_relaxed))
      for (const auto& p : pred)
        if (auto found = find_op(p); found && (!own || std::find(own->begin(), own->end(), *found) == own->end())) {
          drop_all_positions();  // the op hid an op elsewhere, maybe an element of another list
          return;
        }
    if (!kept) return;
    if (insert && !appended) {
      list->positions.reset();
      return;
    }
    const int now = element_visible(list->elements[elem_pos]) ? 1 : 0;
    update_positions(*kept, elem_pos, now - (was_visible ? 1 : 0), appended);
  };
  std::optional<std::int64_t> increment;
  if (action == Action::inc) {
    if (auto* i = std::get_if<Int>(&value)) increment = i->value;
    if (auto* u = std::get_if<Uint>(&value)) increment = static_cast<std::int64_t>(u->value);
  }
  for (const auto& p : pred) {
    auto found = find_op(p);
    if (!found) continue;  // checked by the caller
    Op& target = ops_[*found];
    auto [entry, fresh] = succ_.try_emplace(*found);
    auto& succ = entry->second;
    if (fresh) {
      const auto loaded = loaded_successors(*found);
      succ.assign(loaded.begin(), loaded.end());
    }
    target.has_successors = 1;
    auto pos = std::upper_bound(succ.begin(), succ.end(), id, [this](Id a, Id b) { return less(a, b); });
    succ.insert(pos, id);
    if (action == Action::inc) {
      add_increment(target.id, increment.value_or(0));
    } else {
      ++target.hidden_by;
    }
  }
  if (action == Action::del) {
    const OpList* own = nullptr;
    if (any_positions_.set.load(std::memory_order_relaxed) || kept)
      if (Object* o = object(obj_id)) {
        if (key.is_map) own = o->keys.find(key.map_key);
        else if (auto p = kept ? std::optional<std::size_t>(elem_pos) : find_element(*o, key.elem)) own = &o->elements[*p].ops;
      }
    settle_positions(own, false);
    return std::nullopt;
  }

  auto op_index = static_cast<std::uint32_t>(ops_.size());
  Op made;
  set_value(made, value);  // before the op exists: it may throw
  Op& added = ops_.emplace_back();
  added = made;
  added.id = id;
  added.action = action;
  added.insert = insert;
  added.expand = expand;
  if (mark_name) mark_names_[op_index] = *mark_name;
  by_actor_[id.actor].add(id.counter, op_index);
  if (auto type = object_type_of(action)) {
    Object o;
    o.type = *type;
    auto position = static_cast<std::uint32_t>(objects_.size());
    if (object_index_.insert(id, position, id_at())) {
      o.id = id;
      objects_.push_back(std::move(o));
      // Local objects get ever higher ids: almost always the end of the order.
      auto at = std::upper_bound(object_order_.begin(), object_order_.end(), position,
                                 [this](std::uint32_t a, std::uint32_t b) { return less(objects_[a].id, objects_[b].id); });
      object_order_.insert(at, position);
    }
  }
  Object* found_obj = object(obj_id);
  if (!found_obj) return op_index;  // checked by the caller; never reached
  Object& obj = *found_obj;
  auto lamport = [this](std::uint32_t a, std::uint32_t b) { return less(ops_[a].id, ops_[b].id); };
  if (key.is_map) {
    OpList& own = obj.keys.get_or_add(key.map_key);
    own.insert_sorted(op_index, lamport);
    settle_positions(&own, false);
  } else if (insert) {
    // The caller has checked that the reference element exists; should it not, append.
    std::size_t pos = 0;
    if (!key.elem.is_zero()) pos = find_element(obj, key.elem).value_or(obj.elements.size() - 1) + 1;
    while (pos < obj.elements.size() && less(id, obj.elements[pos].id())) ++pos;
    std::uint32_t origin = Element::kHead;
    if (!key.elem.is_zero()) origin = find_op(key.elem).value_or(Element::kHead);  // checked by the caller
    Element e(id, origin);
    e.ops.insert(0, op_index);
    obj.elements.insert(obj.elements.begin() + static_cast<std::ptrdiff_t>(pos), std::move(e));
    obj.hint = static_cast<std::uint32_t>(pos);
    elem_pos = pos;
    settle_positions(&obj.elements[pos].ops, pos + 1 == obj.elements.size());
  } else if (auto pos = find_element(obj, key.elem)) {
    obj.elements[*pos].ops.insert_sorted(op_index, lamport);
    obj.hint = static_cast<std::uint32_t>(*pos);
    settle_positions(&obj.elements[*pos].ops, false);
  } else {
    settle_positions(nullptr, false);  // checked by the caller; never reached
  }
  return op_index;
}

}  // namespace automerge::detail
