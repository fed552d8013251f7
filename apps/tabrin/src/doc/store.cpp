/*
 * Thin helpers over the automerge document. They read the current value at a map key or list
 * index, narrow a value to an object of one type or to a scalar, fetch or create a child object,
 * and read a length with zero standing in for failure. The writer combines `current` with
 * `object_of`, and uses `get_or_create`, so absent or mistyped values come back as empty optionals
 * rather than errors.
 */
#include "doc/store.hpp"

namespace tabrin::doc::store {

std::optional<automerge::Value> current(const Document& doc, const ObjId& obj, std::string_view key) {
  auto value = doc.get(obj, key);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<automerge::Value> current(const Document& doc, const ObjId& obj, std::size_t index) {
  auto value = doc.get(obj, index);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<ObjId> object_of(const std::optional<automerge::Value>& value, ObjType type) {
  if (!value) return std::nullopt;
  const auto* ref = value->object();
  if (ref == nullptr || ref->type != type) return std::nullopt;
  return ref->id;
}

std::optional<automerge::ScalarValue> scalar_at(const Document& doc, const ObjId& obj, std::string_view key) {
  const auto value = current(doc, obj, key);
  if (!value || value->scalar() == nullptr) return std::nullopt;
  return *value->scalar();
}

automerge::Result<ObjId> get_or_create(Document& doc, const ObjId& parent, std::string_view key,
                                       ObjType type) {
  // A value of another kind under `key`, such as text or an object of a different type, makes
  // `object_of` return nullopt, so `put_object` overwrites it. For example, a key holding "x"
  // asked for as a map becomes a new empty map.
  if (auto existing = object_of(current(doc, parent, key), type)) return std::move(*existing);
  return doc.put_object(parent, key, type);
}

std::size_t length(const Document& doc, const ObjId& obj) {
  auto n = doc.length(obj);
  // A failed length lookup counts as zero, so callers that append at the end insert at index 0.
  return n ? *n : 0;
}

}  // namespace tabrin::doc::store
