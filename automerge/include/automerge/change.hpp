#pragma once
// A change as it travels between peers: the decoded contents of a change chunk.
//
// This is plain data. The codec turns it into canonical chunk bytes and back; the document model
// builds it when committing and consumes it when applying remote changes.
//
// Actor references inside a change are indexes into the change's actor table:
// index 0 is the author (`Change::actor`), index i >= 1 is `Change::other_actors[i - 1]`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace automerge {

using Bytes = std::vector<std::uint8_t>;

// Arbitrary non-empty byte string; compared as bytes (shorter prefix first).
using ActorId = Bytes;

// SHA-256 of a change in its uncompressed chunk form.
using ChangeHash = std::array<std::uint8_t, 32>;

// Scalar values, one alternative per value type of the binary format.
struct Null {
  bool operator==(const Null&) const = default;
};
struct Uint {
  std::uint64_t value = 0;
  bool operator==(const Uint&) const = default;
};
struct Int {
  std::int64_t value = 0;
  bool operator==(const Int&) const = default;
};
struct F64 {
  double value = 0;
  bool operator==(const F64&) const = default;  // IEEE comparison: NaN differs from itself
};
struct Counter {
  std::int64_t value = 0;
  bool operator==(const Counter&) const = default;
};
// Milliseconds since the Unix epoch.
struct Timestamp {
  std::int64_t value = 0;
  bool operator==(const Timestamp&) const = default;
};
// A value of a type code this library does not know (10..15); kept byte for byte.
struct UnknownValue {
  std::uint8_t type_code = 10;
  Bytes bytes;
  bool operator==(const UnknownValue&) const = default;
};

// Strings hold valid UTF-8 (the decoder rejects anything else).
using ScalarValue = std::variant<Null, bool, Uint, Int, F64, std::string, Bytes, Counter, Timestamp, UnknownValue>;

// Operation kinds with their codes in the format.
enum class Action : std::uint8_t {
  make_map = 0,
  set = 1,
  make_list = 2,
  del = 3,
  make_text = 4,
  inc = 5,
  make_table = 6,
  mark = 7,
};

// An op id (counter, actor index into the change's actor table).
struct OpId {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  bool operator==(const OpId&) const = default;
};

// The key of an op: a map key, or a list element id. The element id with counter 0 is HEAD
// (the start of the list; its actor index is meaningless and ignored).
using OpKey = std::variant<std::string, OpId>;

struct ChangeOp {
  std::optional<OpId> obj;     // the object the op acts on; nullopt is the root map
  OpKey key;                   // map key or list element (HEAD = counter 0)
  bool insert = false;         // true only for ops that create a new list element
  Action action = Action::set;
  ScalarValue value;           // set / inc / mark carry a value; make* and del carry Null
  std::vector<OpId> pred;      // ops this op supersedes
  bool expand = false;         // rich-text mark flag (never written by this library's users)
  std::optional<std::string> mark_name;  // rich-text mark name

  bool operator==(const ChangeOp&) const = default;
};

// A change. The ids of its ops are (start_op + i, author) for the i-th op.
//
// When encoding, `other_actors` may be in any order and hold unused actors, `deps` may be in any
// order, and each op's `pred` may be in any order: the encoder writes the canonical form (sorted
// deps, only the used other actors sorted by bytes, preds in Lamport order). A decoded change is
// always in canonical form.
struct Change {
  ActorId actor;                      // the author
  std::uint64_t seq = 1;              // 1, 2, 3... per author
  std::uint64_t start_op = 1;         // counter of the first op (>= 1)
  std::int64_t time = 0;              // as given by the writer (seconds for the JS API)
  std::string message;                // UTF-8; empty means no message
  std::vector<ChangeHash> deps;       // hashes of the changes this one directly depends on
  std::vector<ActorId> other_actors;  // actor table entries 1..n
  std::vector<ChangeOp> ops;          // in counter order
  Bytes extra;                        // opaque trailing bytes of the chunk, kept as is

  // Actor bytes for an index of the actor table; nullptr when out of range.
  const ActorId* actor_at(std::uint32_t index) const {
    if (index == 0) return &actor;
    if (index - 1 < other_actors.size()) return &other_actors[index - 1];
    return nullptr;
  }
  // Counter of the last op; start_op - 1 for a change without ops.
  std::uint64_t max_op() const { return start_op + ops.size() - 1; }

  bool operator==(const Change&) const = default;
};

}  // namespace automerge
