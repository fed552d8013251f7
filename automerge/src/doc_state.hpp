// The whole state of a document: op set, change history, heads, the open transaction and the
// queue of remote changes waiting for their dependencies. Plain values only, so a copy is an
// independent fork.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "automerge/change.hpp"
#include "automerge/document.hpp"
#include "automerge/types.hpp"
#include "codec_change.hpp"
#include "codec_document.hpp"
#include "op_set.hpp"

namespace automerge::detail {

struct ChangeRecord {
  ChangeHash hash{};
  ActorIdx actor = 0;
  std::uint64_t seq = 0;
  std::uint64_t max_op = 0;
  std::vector<ChangeHash> deps;
  std::int64_t time = 0;
  std::string message;
  Bytes extra;
  Bytes chunk;  // the change as a type-1 chunk
};

struct DocState {
  OpSet ops;
  ActorIdx self = 0;

  std::vector<ChangeRecord> history;  // in application order
  std::unordered_map<ChangeHash, std::size_t, ChangeHashHasher> by_hash;
  std::vector<std::vector<std::size_t>> by_actor;  // per actor: history indexes in seq order
  std::vector<ChangeHash> heads;                   // sorted
  std::uint64_t max_op = 0;
  // Changes of the history that arrived as change chunks (from a peer or a file): their stored
  // form need not be the canonical one a document chunk reproduces, so a save that includes them
  // is checked by loading it back. Local commits and changes read from a document chunk are
  // canonical by construction.
  std::size_t unverified_changes = 0;

  // The open transaction: ops as they go into the next change, with document actor indexes.
  std::vector<ChangeOp> pending;

  // Remote changes whose dependencies are not all present yet, by arrival, with indexes so that a
  // file of many out-of-order changes does not take quadratic time.
  std::map<std::uint64_t, codec::DecodedChange> queue;
  std::uint64_t queue_arrivals = 0;
  std::unordered_map<ChangeHash, std::uint64_t, ChangeHashHasher> queued_by_hash;
  std::unordered_multimap<ChangeHash, std::uint64_t, ChangeHashHasher> waiting_on;  // missing dep -> arrival
  std::set<std::pair<ActorId, std::uint64_t>> queued_seqs;

  explicit DocState(ActorId actor);

  void set_actor(const ActorId& actor);
  Id next_id() const { return Id{max_op + 1 + pending.size(), self}; }

  // Adds one local op to the transaction and applies it; returns its id.
  Id emit(Id obj, const Key& key, bool insert, Action action, ScalarValue value, std::vector<Id> pred);

  Result<std::optional<ChangeHash>> commit(const CommitOptions& options);

  // Applies (or queues) a remote change, then every queued change that became ready.
  // `canonical`: the change was read from a document chunk.
  Result<void> apply_remote(codec::DecodedChange change, bool canonical = false);
  // Decodes a byte string of change chunks and applies them in order.
  Result<void> apply_chunks(std::span<const std::uint8_t> bytes, bool allow_queue);
  // Loads a file into this empty state. A leading document chunk is built straight from its op
  // rows when they are in the canonical order (otherwise its changes are replayed); every other
  // chunk is applied as apply_chunks does.
  Result<void> load(std::span<const std::uint8_t> bytes);
  // Fills the op set of this empty state from a document's rows. False when the rows are not in
  // the canonical order or would not replay to the same op set: the state is then unusable and
  // the changes must be replayed into a fresh one instead. It only reads the rows.
  bool build_from_rows(const codec::DocumentRows& rows);
  // Then, once the rows are verified, the history (takes the changes' chunks), and the actor of
  // later changes.
  void record_rows(codec::DocumentRows& rows, const ActorId& actor);
  std::string describe_queue() const;

  // The history as one document chunk, written straight from the op set (already in the
  // canonical order) and the changes' metadata. Pending ops and queued changes are not included.
  Bytes save_document() const;

 private:
  ActorIdx intern(const ActorId& actor);
  std::string duplicate_seq(const codec::DecodedChange& change) const;
  Result<void> apply_ready(const codec::DecodedChange& change, bool canonical);
  Result<void> check_ops(const Change& change, std::span<const ActorIdx> actors) const;
  void record(const Change& change, ActorIdx author, const ChangeHash& hash, Bytes chunk);
  void record(ChangeRecord r);
  // The objects of build_from_rows with their keys and elements (only the object members of the
  // op set, so it runs beside the ops being added).
  bool build_objects(const codec::DocumentRows& rows);
};

}  // namespace automerge::detail
