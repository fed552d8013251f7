// Loading a file: its chunks decoded, a document chunk's op set built straight from its rows.
#include <algorithm>
#include <exception>
#include <unordered_map>

#include "codec_chunk.hpp"
#include "codec_document.hpp"
#include "doc_state.hpp"
#include "worker_pool.hpp"

namespace automerge::detail {

Result<void> DocState::load(std::span<const std::uint8_t> bytes) {
  // Every chunk is decoded before anything is applied, so a bad chunk anywhere fails the load.
  codec::Budget budget = codec::Budget::for_input(bytes.size());
  codec::Reader reader(bytes);
  std::optional<codec::DocumentRows> rows;
  std::vector<codec::FileChunk> rest;
  bool starts_with_document = false;
  while (!reader.done()) {
    const bool first = !rows && rest.empty();
    TABRIN_TRY(auto chunk, first ? codec::read_chunk_unchecked(reader) : codec::read_chunk(reader));
    if (first && chunk.type == codec::ChunkType::document) {
      // A large document's checksum is checked on a worker while its rows are decoded (the
      // first hash in a process also pays for setting up the hash library); a bad checksum is
      // still the error given first.
      codec::Result<void> checked;
      Job checker;
      constexpr std::size_t check_aside_from = 64 * 1024;  // bytes
      if (chunk.body.size() >= check_aside_from) checker = run_on_pool([&] { checked = codec::check_chunk(chunk); });
      if (!checker.started()) TABRIN_CHECK(codec::check_chunk(chunk));
      auto decoded = codec::decode_document_rows(chunk.body, budget);
      if (checker.started()) {
        if (auto failed = checker.wait()) return make_error("could not load the document: " + failure_message(failed));
        TABRIN_CHECK(checked);
      }
      TABRIN_TRY(rows, std::move(decoded));
      starts_with_document = true;
      continue;
    }
    if (first) TABRIN_CHECK(codec::check_chunk(chunk));
    TABRIN_TRY(auto decoded, codec::decode_chunk(chunk, budget));
    rest.push_back(std::move(decoded));
  }
  if (rows) {
    // The changes' hashes are rebuilt on a worker while the op set is built from the same rows.
    DocState built(ops.actor(self));
    codec::Result<void> verified;
    Job verifier;
    constexpr std::size_t worker_from = 4096;  // ops; below this a worker costs more than it saves
    if (rows->ops.size() >= worker_from) verifier = run_on_pool([&] { verified = codec::verify_document(*rows); });
    if (!verifier.started()) verified = codec::verify_document(*rows);  // small, or no worker available
    bool direct = built.build_from_rows(*rows);
    if (auto failed = verifier.wait()) return make_error("could not load the document: " + failure_message(failed));
    TABRIN_CHECK(std::move(verified));
    if (direct) {
      built.record_rows(*rows, ops.actor(self));
      *this = std::move(built);
    } else {
      // Not in the canonical order: replay the changes.
      for (auto& change : codec::changes_of(std::move(*rows)).changes)
        if (auto r = apply_remote(std::move(change), true); !r) return r;
    }
  }
  for (auto& chunk : rest)
    for (auto& change : chunk.changes)
      if (auto r = apply_remote(std::move(change), chunk.type == codec::ChunkType::document); !r) return r;
  // A file that starts with a document chunk may carry changes for later; the reference keeps them.
  if (!starts_with_document && !queue.empty()) return make_error("missing deps: " + describe_queue());
  return {};
}

bool DocState::build_from_rows(const codec::DocumentRows& rows) {
  ops = OpSet{};
  by_actor.clear();
  // The document's actors are sorted by bytes, so their indexes here are the rows' indexes and
  // packed ids ((counter << 32) | actor) compare in Lamport order.
  for (const auto& a : rows.actors)
    if (intern(a) != by_actor.size() - 1) return false;
  auto id_of = [](std::uint64_t p) { return Id{p >> 32, static_cast<ActorIdx>(p & 0xffffffffu)}; };
  // Replaying applies changes in row order, an op after the lower counters of its own change:
  // everything an op refers to must come before it in that order.
  auto before = [](std::uint32_t change_a, std::uint64_t ctr_a, std::uint32_t change_b, std::uint64_t ctr_b) {
    return change_a < change_b || (change_a == change_b && ctr_a < ctr_b);
  };
  const std::size_t n = rows.ops.size();
  if (n >= UINT32_MAX || rows.succ.size() >= UINT32_MAX) return false;

  // The ops (op index = row) with their values, successors, marks and the index by id: only
  // the op members of the op set, so workers do this while the objects are built below. The ops
  // are made in ranges on several workers (most of their cost is faulting in fresh memory); the
  // successors, marks and the index by id on one more.
  ops.prepare_ops(n);
  ops.set_loaded_values(rows.raw_values);
  auto make_ops = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const codec::DocOp& row = rows.ops[i];
      Op& op = *std::construct_at(ops.op_slot(static_cast<std::uint32_t>(i)));
      op.id = id_of(row.id);
      op.action = row.action;
      op.insert = row.insert;
      op.expand = row.expand;
      op.value_at = row.value_at;  // a place in the value column, which the op set holds
      op.value_type = row.value_type;
      op.value_length = row.value_length;
    }
  };
  std::vector<std::uint32_t> with_succ, succ_begin;
  std::vector<Id> succ_ids;
  bool index_sorted = true;
  auto index_ops = [&] {
    if (!rows.succ.empty()) {
      std::vector<std::uint64_t> succ;
      succ_ids.reserve(rows.succ.size());
      succ_begin.push_back(0);
      for (std::size_t j = 0; j < rows.succ_ops.size(); ++j) {
        succ.assign(rows.succ.begin() + rows.succ_first[j], rows.succ.begin() + rows.succ_first[j + 1]);
        std::sort(succ.begin(), succ.end());
        for (auto s : succ) succ_ids.push_back(id_of(s));
        with_succ.push_back(rows.succ_ops[j]);
        succ_begin.push_back(static_cast<std::uint32_t>(succ_ids.size()));
      }
    }
    for (const auto& [row, name] : rows.marks) ops.set_mark_name(row, std::string(name));
    // Op ids by actor, ascending: each change's slots are its counters in order, and an actor's
    // changes come in counter order.
    std::vector<OpSet::OpIndex> index(rows.actors.size());
    {
      std::vector<std::size_t> count(rows.actors.size(), 0);
      for (std::size_t ci = 0; ci < rows.changes.size(); ++ci)
        count[rows.changes[ci].actor] += rows.slot_base[ci + 1] - rows.slot_base[ci];
      for (std::size_t a = 0; a < count.size(); ++a) index[a].reserve(count[a]);
    }
    std::vector<std::uint64_t> last(rows.actors.size(), 0);  // the last counter added per actor
    for (std::size_t ci = 0; ci < rows.changes.size() && index_sorted; ++ci) {
      const auto& c = rows.changes[ci];
      auto& list = index[c.actor];
      for (std::size_t k = rows.slot_base[ci]; k < rows.slot_base[ci + 1]; ++k) {
        std::uint32_t slot = rows.slots[k];
        if (slot & codec::DocumentRows::del_bit) continue;
        std::uint64_t counter = c.start_op + (k - rows.slot_base[ci]);
        if (!(last[c.actor] < counter)) {
          index_sorted = false;  // indexed from the ops once they are made
          break;
        }
        last[c.actor] = counter;
        list.add(counter, slot);
      }
    }
    if (index_sorted) ops.set_op_index(std::move(index));
  };
  {
    constexpr std::size_t worker_from = 4096;  // ops; below this a worker costs more than it saves
    constexpr std::size_t per_worker = 1 << 17;  // ops
    const std::size_t parts = n < worker_from ? 0 : std::min<std::size_t>(4, (n + per_worker - 1) / per_worker);
    std::vector<Job> jobs;
    jobs.reserve(parts + 1);
    std::size_t made_from = 0;  // the ops from here on are made on this thread
    for (std::size_t p = 0; p < parts; ++p) {
      const std::size_t from = n * p / parts, to = n * (p + 1) / parts;
      jobs.push_back(run_on_pool([&make_ops, from, to] { make_ops(from, to); }));
      if (!jobs.back().started()) {
        jobs.pop_back();
        made_from = from;
        break;
      }
      made_from = to;
    }
    bool index_aside = false;
    if (parts > 0) {
      jobs.push_back(run_on_pool(index_ops));
      index_aside = jobs.back().started();
      if (!index_aside) jobs.pop_back();
    }
    std::exception_ptr failed;
    bool built = false;
    try {
      if (made_from < n) make_ops(made_from, n);
      if (!index_aside) index_ops();
      built = build_objects(rows);
    } catch (...) {
      failed = std::current_exception();
    }
    for (auto& job : jobs)
      if (auto f = job.wait(); f && !failed) failed = f;
    // Every op exists now, even after a failure (each range made its ops before their values).
    ops.ops_made(n);
    if (failed) std::rethrow_exception(failed);  // a failure of the load (see load)
    ops.set_loaded_successors(std::move(with_succ), std::move(succ_begin), std::move(succ_ids));
    if (!index_sorted) ops.index_ops();
    if (!built) return false;
  }

  // What successors do: increments add to a counter, anything else hides the op.
  for (std::size_t j = 0; j < rows.succ_ops.size(); ++j) {
    const std::uint32_t i = rows.succ_ops[j];
    const codec::DocOp& row = rows.ops[i];
    Op& op = ops.mutable_op(i);
    for (std::uint32_t k = rows.succ_first[j]; k < rows.succ_first[j + 1]; ++k) {
      if (!before(row.change, row.id >> 32, rows.succ_change[k], rows.succ[k] >> 32)) return false;
      auto found = ops.find_op(id_of(rows.succ[k]));
      const Op* s = found ? &ops.op(*found) : nullptr;
      if (s && s->action == Action::inc) {
        std::int64_t by = 0;
        const ScalarValue value = ops.scalar(*s);
        if (auto* v = std::get_if<Int>(&value)) by = v->value;
        if (auto* v = std::get_if<Uint>(&value)) by = static_cast<std::int64_t>(v->value);
        ops.add_increment(op.id, by);
      } else {
        ++op.hidden_by;
      }
    }
  }

  return true;
}


bool DocState::build_objects(const codec::DocumentRows& rows) {
  auto id_of = [](std::uint64_t p) { return Id{p >> 32, static_cast<ActorIdx>(p & 0xffffffffu)}; };
  auto before = [](std::uint32_t change_a, std::uint64_t ctr_a, std::uint32_t change_b, std::uint64_t ctr_b) {
    return change_a < change_b || (change_a == change_b && ctr_a < ctr_b);
  };
  const std::size_t n = rows.ops.size();
  std::size_t makes = 0, inserts = 0;
  for (const auto& row : rows.ops) {
    makes += object_type_of(row.action).has_value();
    inserts += row.insert;
  }
  ops.reserve_objects(makes + 1);
  // Room for two keys of each map made, taken as the maps are made: a map's keys then lie in the
  // order of its parent's keys (reading a map's children in key order walks memory in order).
  // Each list or text takes room for exactly its elements when its first row comes.
  std::pmr::memory_resource* arena =
      ops.load_arena((makes + 1) * 2 * sizeof(KeyEntry) + inserts * sizeof(Element) + 4096);
  // Objects are made as their make ops come: an object's rows come after its make op (the
  // object's id is that op's id, and the object holding the op is older than the op), else the
  // rows are not canonical.
  std::vector<std::uint32_t> maker_row(1, 0);  // by object position
  maker_row.reserve(makes + 1);

  // Objects in id order; map ops by key then id; list elements depth first (the children of an
  // element by descending id), each insert followed by the other ops on its element by id.
  struct Visit {
    std::uint64_t elem;   // 0 = HEAD
    std::uint32_t change;
    std::uint64_t last_child;  // 0 = none yet
    std::uint32_t row;         // of the element's insert op (Element::kHead for HEAD)
  };
  std::vector<Visit> path;
  std::vector<std::uint32_t> order;  // object positions as met: in id order
  order.reserve(makes + 1);
  std::uint64_t current = UINT64_MAX;
  Object* obj = nullptr;
  std::uint32_t maker_change = 0;
  std::uint64_t maker_ctr = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const codec::DocOp& row = rows.ops[i];
    const auto index = static_cast<std::uint32_t>(i);
    if (auto type = object_type_of(row.action)) {
      if (!ops.add_object(id_of(row.id), *type, arena)) return false;
      maker_row.push_back(index);
    }
    // The object index is large: the slot of an object met a few rows on is fetched early.
    constexpr std::size_t ahead = 16;
    if (i + ahead < n && rows.ops[i + ahead].obj != rows.ops[i + ahead - 1].obj)
      ops.prefetch_object(id_of(rows.ops[i + ahead].obj));
    if (row.obj != current) {
      if (current != UINT64_MAX && row.obj < current) return false;
      current = row.obj;
      auto position = ops.object_position(id_of(row.obj));
      if (!position) return false;
      order.push_back(*position);
      obj = &ops.object_at(*position);
      maker_change = rows.ops[maker_row[*position]].change;
      maker_ctr = row.obj >> 32;
      path.assign(1, Visit{0, 0, 0, Element::kHead});
      if ((obj->type == ObjType::list || obj->type == ObjType::text) && obj->elements.empty()) {
        // The object's rows are consecutive: count its elements, then take room for them at once.
        std::size_t count = 0;
        for (std::size_t k = i; k < n && rows.ops[k].obj == current; ++k) count += rows.ops[k].insert;
        std::destroy_at(&obj->elements);
        std::construct_at(&obj->elements, arena);
        obj->elements.reserve(count);
      }
    }
    if (row.obj != 0 && !before(maker_change, maker_ctr, row.change, row.id >> 32)) return false;
    if (obj->type == ObjType::map || obj->type == ObjType::table) {
      if (!row.map_key || row.insert) return false;
      const std::string_view key = rows.key(row);
      if (!obj->keys.empty() && std::string_view(obj->keys.back().key) == key) {
        OpList& list = obj->keys.back().ops;
        if (!(rows.ops[list.back()].id < row.id)) return false;
        list.push_back(index);
      } else {
        if (!obj->keys.empty() && !(std::string_view(obj->keys.back().key) < key)) return false;
        obj->keys.append(key, arena).push_back(index);
      }
      continue;
    }
    if (row.map_key) return false;
    if (row.insert) {
      if (row.action == Action::inc) return false;
      while (!path.empty() && path.back().elem != row.elem) path.pop_back();
      if (path.empty()) return false;
      Visit& parent = path.back();
      if (parent.last_child != 0 && !(row.id < parent.last_child)) return false;
      if (row.elem != 0 && !before(parent.change, row.elem >> 32, row.change, row.id >> 32)) return false;
      parent.last_child = row.id;
      const std::uint32_t origin = parent.row;
      path.push_back(Visit{row.id, row.change, 0, index});
      Element& e = obj->elements.emplace_back(id_of(row.id), origin);
      e.ops.push_back(index);
      continue;
    }
    // An op on the element just inserted, after that element's earlier ops.
    if (row.elem == 0 || obj->elements.empty() || path.back().elem != row.elem) return false;
    Element& e = obj->elements.back();
    if (!(rows.ops[e.ops.back()].id < row.id)) return false;
    if (!before(path.back().change, row.elem >> 32, row.change, row.id >> 32)) return false;
    e.ops.push_back(index);
  }
  if (order.empty() || order.front() != 0) order.insert(order.begin(), 0);  // the root, even without ops
  ops.set_object_order(std::move(order));
  return true;
}

void DocState::record_rows(codec::DocumentRows& rows, const ActorId& actor) {
  for (auto& c : rows.changes) {
    ChangeRecord r;
    r.hash = c.hash;
    r.actor = c.actor;
    r.seq = c.seq;
    r.max_op = c.max_op;
    r.deps.reserve(c.deps.size());
    for (auto d : c.deps) r.deps.push_back(rows.changes[d].hash);
    std::sort(r.deps.begin(), r.deps.end());
    r.time = c.time;
    r.message = std::string(c.message);
    r.extra.assign(c.extra.begin(), c.extra.end());
    r.chunk = std::move(c.chunk);
    record(std::move(r));
  }
  set_actor(actor);
}

}  // namespace automerge::detail
