// Small helpers over the document store shared by the readers and writers: a read error counts as
// a missing value, and a value of the wrong kind counts as absent.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "automerge/document.hpp"

namespace tabrin::doc::store {

using automerge::Document;
using automerge::ObjId;
using automerge::ObjType;

// The current value of a map key / list index; none when missing or unreadable.
std::optional<automerge::Value> current(const Document& doc, const ObjId& obj, std::string_view key);
std::optional<automerge::Value> current(const Document& doc, const ObjId& obj, std::size_t index);

// The object held by a value when it has the given kind.
std::optional<ObjId> object_of(const std::optional<automerge::Value>& value, ObjType type);

// The scalar currently under a map key; none when missing, unreadable or an object.
std::optional<automerge::ScalarValue> scalar_at(const Document& doc, const ObjId& obj, std::string_view key);

// The object of that kind under `key`, or a new empty one put there (replacing what was there).
[[nodiscard]] automerge::Result<ObjId> get_or_create(Document& doc, const ObjId& parent, std::string_view key,
                                                     ObjType type);

// The length of a list or map; 0 when unreadable.
std::size_t length(const Document& doc, const ObjId& obj);

}  // namespace tabrin::doc::store
