#include "op_set.hpp"

#include <algorithm>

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

OpSet::OpSet() { objects_.emplace(Id{}, Object{}); }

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
  auto it = actor_index_.find(actor);
  if (it == actor_index_.end()) return std::nullopt;
  return it->second;
}

const Object* OpSet::object(Id id) const {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : &it->second;
}

Object* OpSet::object(Id id) {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : &it->second;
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
  const auto& index = by_actor_[id.actor];
  auto it = std::lower_bound(index.begin(), index.end(), std::pair<std::uint64_t, std::uint32_t>{id.counter, 0});
  if (it == index.end() || it->first != id.counter) return std::nullopt;
  return it->second;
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
  if (auto* c = std::get_if<Counter>(&op.value)) {
    // Wrapping addition: counters are 64-bit and overflow must not be undefined.
    auto total = static_cast<std::uint64_t>(c->value) + static_cast<std::uint64_t>(op.increments);
    return Value(ScalarValue(Counter{static_cast<std::int64_t>(total)}));
  }
  return Value(op.value);
}

std::optional<std::size_t> OpSet::element_at(const Object& obj, std::size_t index) const {
  std::size_t seen = 0;
  for (std::size_t pos = 0; pos < obj.elements.size(); ++pos) {
    if (!element_visible(obj.elements[pos])) continue;
    if (seen == index) return pos;
    ++seen;
  }
  return std::nullopt;
}

std::size_t OpSet::visible_length(const Object& obj) const {
  if (obj.type == ObjType::map || obj.type == ObjType::table) {
    std::size_t n = 0;
    for (const auto& [key, ops] : obj.keys)
      for (auto i : ops)
        if (visible(ops_[i])) {
          ++n;
          break;
        }
    return n;
  }
  std::size_t n = 0;
  for (const auto& e : obj.elements)
    if (element_visible(e)) ++n;
  return n;
}

std::optional<std::size_t> OpSet::find_element(const Object& obj, Id elem) const {
  const auto& els = obj.elements;
  // Most lookups are for the element just inserted or its neighbours.
  for (std::size_t d = 0; d < 3; ++d) {
    std::size_t pos = obj.hint + d;
    if (pos < els.size() && els[pos].id == elem) return pos;
  }
  for (std::size_t pos = 0; pos < els.size(); ++pos)
    if (els[pos].id == elem) return pos;
  return std::nullopt;
}

std::optional<std::uint32_t> OpSet::apply(Id id, Id obj_id, const Key& key, bool insert, Action action,
                                          ScalarValue value, std::span<const Id> pred) {
  std::optional<std::int64_t> increment;
  if (action == Action::inc) {
    if (auto* i = std::get_if<Int>(&value)) increment = i->value;
    if (auto* u = std::get_if<Uint>(&value)) increment = static_cast<std::int64_t>(u->value);
  }
  for (const auto& p : pred) {
    auto found = find_op(p);
    if (!found) continue;  // checked by the caller
    Op& target = ops_[*found];
    auto pos = std::upper_bound(target.succ.begin(), target.succ.end(), id,
                                [this](Id a, Id b) { return less(a, b); });
    target.succ.insert(pos, id);
    if (action == Action::inc) {
      auto sum = static_cast<std::uint64_t>(target.increments) + static_cast<std::uint64_t>(increment.value_or(0));
      target.increments = static_cast<std::int64_t>(sum);
    } else {
      ++target.hidden_by;
    }
  }
  if (action == Action::del) return std::nullopt;

  auto op_index = static_cast<std::uint32_t>(ops_.size());
  ops_.push_back(Op{id, action, insert, std::move(value), {}, 0, 0});
  auto& index = by_actor_[id.actor];
  std::pair<std::uint64_t, std::uint32_t> entry{id.counter, op_index};
  if (index.empty() || index.back().first < id.counter)
    index.push_back(entry);
  else
    index.insert(std::lower_bound(index.begin(), index.end(), entry), entry);
  if (auto type = object_type_of(action)) {
    Object o;
    o.type = *type;
    objects_.emplace(id, std::move(o));
  }
  auto found_obj = objects_.find(obj_id);
  if (found_obj == objects_.end()) return op_index;  // checked by the caller; never reached
  Object& obj = found_obj->second;
  auto lamport = [this](std::uint32_t a, std::uint32_t b) { return less(ops_[a].id, ops_[b].id); };
  if (key.is_map) {
    auto it = obj.keys.find(key.map_key);
    if (it == obj.keys.end()) it = obj.keys.emplace(std::string(key.map_key), OpList{}).first;
    it->second.insert_sorted(op_index, lamport);
  } else if (insert) {
    // The caller has checked that the reference element exists; should it not, append.
    std::size_t pos = 0;
    if (!key.elem.is_zero()) pos = find_element(obj, key.elem).value_or(obj.elements.size() - 1) + 1;
    while (pos < obj.elements.size() && less(id, obj.elements[pos].id)) ++pos;
    Element e{id, {}};
    e.ops.insert(0, op_index);
    obj.elements.insert(obj.elements.begin() + static_cast<std::ptrdiff_t>(pos), std::move(e));
    obj.hint = pos;
  } else {
    if (auto pos = find_element(obj, key.elem)) {
      obj.elements[*pos].ops.insert_sorted(op_index, lamport);
      obj.hint = *pos;
    }
  }
  return op_index;
}

}  // namespace automerge::detail
