// Values held by a document: object ids, object types and scalar values.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "automerge/types.hpp"

namespace automerge {

// The id of an object: the id of the op that created it, or the root map. Text form
// "{counter}@{actor hex}" or "_root"; ids are stable across fork, merge, save and load.
class ObjId {
 public:
  // The root map.
  ObjId() = default;
  ObjId(std::uint64_t counter, ActorId actor) : counter_(counter), actor_(std::move(actor)) {}

  static ObjId root() { return ObjId(); }
  // Parses the text form; fails on anything else (a zero counter, bad hex, no "@").
  static Result<ObjId> parse(std::string_view text);

  bool is_root() const { return counter_ == 0; }
  std::uint64_t counter() const { return counter_; }
  const ActorId& actor() const { return actor_; }
  std::string to_string() const;

  friend bool operator==(const ObjId&, const ObjId&) = default;
  // Lamport order: the root first, then by counter, then by actor bytes.
  friend std::strong_ordering operator<=>(const ObjId& a, const ObjId& b) {
    if (auto c = a.counter_ <=> b.counter_; c != 0) return c;
    return a.actor_ <=> b.actor_;
  }

 private:
  std::uint64_t counter_ = 0;
  ActorId actor_;
};

enum class ObjType : std::uint8_t { map, list, text, table };

// "map", "list", "text", "table".
std::string_view to_string(ObjType type);

// Scalar values (ScalarValue, Null, Uint, Int, F64, Counter, Timestamp, UnknownValue, Bytes,
// std::string, bool) are defined with the change structure in change.hpp.

// A reference to an object stored as a value.
struct ObjectRef {
  ObjId id;
  ObjType type = ObjType::map;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// What a key or list element holds: a scalar or an object. For a counter, the scalar is its
// current total (initial value plus all increments).
class Value {
 public:
  Value(ScalarValue scalar) : v_(std::move(scalar)) {}
  Value(ObjectRef object) : v_(std::move(object)) {}

  bool is_object() const { return std::holds_alternative<ObjectRef>(v_); }
  bool is_scalar() const { return std::holds_alternative<ScalarValue>(v_); }
  // nullptr when the value is of the other kind.
  const ObjectRef* object() const { return std::get_if<ObjectRef>(&v_); }
  const ScalarValue* scalar() const { return std::get_if<ScalarValue>(&v_); }

  // Convenience: the string / int / bool scalar, or nullptr when the value is something else.
  const std::string* as_string() const;
  const Int* as_int() const;
  const bool* as_bool() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<ScalarValue, ObjectRef> v_;
};

}  // namespace automerge
