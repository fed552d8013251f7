// An Automerge document: a tree of maps, lists and text objects with scalar values, kept as a
// history of changes that can be saved, loaded, forked and merged with other copies.
//
// Edits go into one implicit open transaction and are visible to reads at once. The transaction is
// committed into one change whenever the heads are read, and on save, fork and merge (or by an
// explicit commit). An edit that changes nothing (putting the value a key already holds, deleting
// a missing key) adds no op, so a transaction of only such edits creates no change.
//
// A Document is move-only and a fork can be moved to another thread: a fork shares the original's
// state only while neither changes it (copy on write), so it costs almost nothing to make.
// Failures are values; no member throws on bad input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/types.hpp"
#include "automerge/value.hpp"

namespace automerge {

namespace detail {
struct DocState;
struct SharedState;
}

struct CommitOptions {
  // Stored with the change; empty means none.
  std::string message;
  // Seconds since the Unix epoch by convention; 0 keeps changes deterministic.
  std::int64_t time = 0;
};

class Document {
 public:
  // An empty document with a fresh random actor.
  Document();
  // An empty document with the given actor (must not be empty; an empty actor is replaced by a
  // random one).
  explicit Document(ActorId actor);
  ~Document();
  // A moved-from document may only be assigned to or destroyed.
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // ---- Persistence and history ------------------------------------------------------------

  // Loads a file of chunks (document chunks, change chunks compressed or not). Empty input gives an empty
  // document. The loaded document gets a new random actor. Fails with a message on any malformed
  // input, when changes remain with missing dependencies, or when memory runs out.
  static Result<Document> load(std::span<const std::uint8_t> bytes);

  // Commits, then writes the whole history as one document chunk (columns in the canonical
  // order, large columns deflated). Changes still waiting for dependencies are not saved. What
  // it writes always loads. Memory running out (on this thread or a worker of the store) is
  // thrown as std::bad_alloc, as by any container; the document is left as it was.
  std::vector<std::uint8_t> save();

  // Commits, then returns an independent copy with the same history and a new random actor.
  Document fork();

  // Commits both documents, then applies every change of `other` that this document lacks.
  // Returns the new heads.
  Result<std::vector<ChangeHash>> merge(Document& other);

  // Applies the changes in a byte string of change chunks (as received from a peer). Changes
  // whose dependencies are missing wait in a queue until they arrive. Commits first.
  Result<void> apply_changes(std::span<const std::uint8_t> chunks);

  // Commits, then returns the hashes of the changes no other change depends on, sorted.
  std::vector<ChangeHash> heads();

  // Commits the open transaction. Returns the new change's hash, or nullopt when it held no op.
  // Fails (keeping the transaction open) when the message is not valid UTF-8.
  Result<std::optional<ChangeHash>> commit(const CommitOptions& options = {});

  // Number of ops in the open transaction.
  std::size_t pending_ops() const;

  // Discards the open transaction: the document returns to its last committed change, as if the
  // ops written since had never been made (for an edit that failed halfway). The history is
  // replayed into a fresh state, so this costs about as much as loading the document; nothing is
  // done when the transaction is empty. Changes waiting for dependencies stay queued. On failure
  // the document is left as it was.
  Result<void> rollback();

  // Number of changes in the history (committed), and of changes waiting for dependencies.
  std::size_t change_count() const;
  std::size_t queued_change_count() const;

  // The actor that authors the next change.
  const ActorId& actor() const;
  // Commits, then makes `actor` the author of later changes. An empty actor is ignored.
  void set_actor(ActorId actor);

  // ---- Reads ------------------------------------------------------------------------------
  // Every read fails when `obj` is not an object of this document or is of the wrong kind
  // (a key on a list, an index on a map). Bind a result before iterating over it:
  // `for (auto& k : *doc.keys(obj))` would iterate over a destroyed temporary.

  // The current value of a map key (the concurrent value with the highest op id), or nullopt.
  Result<std::optional<Value>> get(const ObjId& obj, std::string_view key) const;
  // The element at an index of a list or text object, or nullopt when index >= length.
  Result<std::optional<Value>> get(const ObjId& obj, std::size_t index) const;

  // All concurrent values of a key / element, ascending by op id (the current value last);
  // empty when absent.
  Result<std::vector<Value>> get_all(const ObjId& obj, std::string_view key) const;
  Result<std::vector<Value>> get_all(const ObjId& obj, std::size_t index) const;

  // The present keys of a map, ascending by UTF-8 bytes.
  Result<std::vector<std::string>> keys(const ObjId& obj) const;
  // Number of present keys (map) or elements (list, text).
  Result<std::size_t> length(const ObjId& obj) const;
  Result<ObjType> object_type(const ObjId& obj) const;
  // The content of a text object: its elements' strings concatenated.
  Result<std::string> text(const ObjId& obj) const;

  // ---- Writes -----------------------------------------------------------------------------
  // Writes go into the open transaction. Lists take index < length (put, remove, increment) or
  // index <= length (insert; == length appends).

  Result<void> put(const ObjId& obj, std::string_view key, ScalarValue value);
  Result<void> put(const ObjId& obj, std::size_t index, ScalarValue value);
  // Puts a new empty object and returns its id.
  Result<ObjId> put_object(const ObjId& obj, std::string_view key, ObjType type);
  Result<ObjId> put_object(const ObjId& obj, std::size_t index, ObjType type);

  Result<void> insert(const ObjId& list, std::size_t index, ScalarValue value);
  Result<ObjId> insert_object(const ObjId& list, std::size_t index, ObjType type);

  // Deletes a map key (nothing happens when it is absent) or a list element.
  Result<void> remove(const ObjId& obj, std::string_view key);
  Result<void> remove(const ObjId& obj, std::size_t index);

  // Adds `by` to a counter value.
  Result<void> increment(const ObjId& obj, std::string_view key, std::int64_t by);
  Result<void> increment(const ObjId& obj, std::size_t index, std::int64_t by);

 private:
  Document(detail::SharedState* shared, ActorId actor);
  detail::DocState& state() const;
  // The state for a write: a fork shares its state with the original until either writes, and
  // the writer takes a private copy first (so nothing mutable is ever shared).
  detail::DocState& mutable_state();
  void release();

  detail::SharedState* shared_ = nullptr;  // reference-counted by the documents that share it
  ActorId actor_;
};

}  // namespace automerge
