// Saving: the whole history written as one document chunk, large ones on the store's workers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "codec_chunk.hpp"
#include "codec_document.hpp"
#include "doc_state.hpp"
#include "worker_pool.hpp"

namespace automerge::detail {

Bytes DocState::save_document() const {
  // The document's actors: the authors of the history, by bytes (the op set's order is Lamport
  // order too, so its sorted objects, keys and elements need no re-sorting).
  std::vector<ActorIdx> authors;
  for (ActorIdx a = 0; a < by_actor.size(); ++a)
    if (!by_actor[a].empty()) authors.push_back(a);
  std::sort(authors.begin(), authors.end(), [&](ActorIdx a, ActorIdx b) { return ops.actor(a) < ops.actor(b); });
  std::vector<std::uint32_t> doc_of(ops.actor_count(), 0);
  std::vector<ActorId> actors;
  actors.reserve(authors.size());
  for (std::size_t i = 0; i < authors.size(); ++i) {
    doc_of[authors[i]] = static_cast<std::uint32_t>(i);
    actors.push_back(ops.actor(authors[i]));
  }

  codec::DocumentWriter writer(std::move(actors), history.size());
  std::vector<ChangeHash> hashes;
  hashes.reserve(history.size());
  std::vector<ChangeHash> deps;
  std::vector<std::uint32_t> dep_rows;
  for (const auto& rec : history) {
    deps = rec.deps;
    std::sort(deps.begin(), deps.end());
    dep_rows.clear();
    for (const auto& d : deps) dep_rows.push_back(static_cast<std::uint32_t>(by_hash.at(d)));
    writer.add_change(doc_of[rec.actor], rec.seq, rec.max_op, rec.time, rec.message, dep_rows, rec.extra);
    hashes.push_back(rec.hash);
  }

  const bool marks = ops.has_mark_names();
  const auto objects = ops.sorted_objects();  // positions, in id order
  // Every op row in the canonical order, given to `sink`, with the fields of the column groups
  // `need` (an OpColumnGroup mask given as a constant): the object and key groups of a map op do
  // not read the op itself.
  // A sink that takes every op of a map key at once (`add_map_ops`) is given them that way when
  // the groups read no op.
  auto walk = [&](auto need_constant, auto&& sink) {
    constexpr unsigned need = decltype(need_constant)::value;
    constexpr bool reads_op = (need & (codec::op_group_id | codec::op_group_rest | codec::op_group_value)) != 0;
    constexpr bool by_key = !reads_op && requires(codec::DocOpRow r) { sink.add_map_ops(r, std::size_t{1}); };
    std::vector<std::uint64_t> succ;
    auto emit = [&](Id obj, std::uint32_t index, const std::string* key, Id elem) {
      codec::DocOpRow row;
      row.obj_ctr = obj.counter;
      row.obj_actor = obj.is_zero() ? 0 : doc_of[obj.actor];
      row.key = key;
      row.elem_ctr = elem.counter;
      row.elem_actor = elem.is_zero() ? 0 : doc_of[elem.actor];
      if constexpr (reads_op) {
        const Op& op = ops.op(index);
        row.id_ctr = op.id.counter;
        row.id_actor = doc_of[op.id.actor];
        row.insert = op.insert;
        row.action = op.action;
        row.value_meta = op.value_meta();
        row.value_raw = ops.raw_value(op);
        row.expand = op.expand;
      }
      if constexpr ((need & codec::op_group_rest) != 0) {
        row.mark_name = marks ? ops.mark_name(index) : nullptr;
        succ.clear();
        for (Id s : ops.successors(index)) succ.push_back((s.counter << 32) | doc_of[s.actor]);
        row.succ = succ;
      }
      sink.add(row);
    };
    for (auto position : objects) {
      const Object& obj = ops.object_at(position);
      const Id id = obj.id;
      if (obj.type == ObjType::map || obj.type == ObjType::table) {
        if constexpr (by_key) {
          codec::DocOpRow row;
          row.obj_ctr = id.counter;
          row.obj_actor = id.is_zero() ? 0 : doc_of[id.actor];
          obj.keys.for_each([&](const KeyEntry& e) {
            row.key = &e.key;
            sink.add_map_ops(row, e.ops.size());
          });
          continue;
        }
        obj.keys.for_each_block([&](std::span<const KeyEntry> block) {
          constexpr std::size_t ahead = 8;  // a large map's ops are scattered: fetch them early
          for (std::size_t k = 0; k < block.size(); ++k) {
            if constexpr (reads_op)
              if (k + ahead < block.size() && !block[k + ahead].ops.empty())
                __builtin_prefetch(&ops.op(block[k + ahead].ops[0]));
            for (auto i : block[k].ops) emit(id, i, &block[k].key, Id{});
          }
        });
        continue;
      }
      // Each element: its insert op first (keyed by the element it follows), then the ops on it.
      // Only the key group writes where an element was inserted.
      auto origin = [&](const Element& e) {
        if constexpr ((need & codec::op_group_key) != 0) return ops.origin(e);
        else return Id{};
      };
      for (const auto& e : obj.elements) {
        if (e.ops.size() == 1) {
          // Only the insert op (most elements, every character of most texts): the groups that
          // read no op then read nothing of it.
          emit(id, e.ops[0], nullptr, origin(e));
          continue;
        }
        for (auto i : e.ops)
          if (ops.op(i).id == e.id()) emit(id, i, nullptr, origin(e));
        for (auto i : e.ops)
          if (ops.op(i).id != e.id()) emit(id, i, nullptr, e.id());
      }
    }
  };

  constexpr std::size_t parallel_from = 16384;  // ops; below this one pass is cheaper than threads
  if (ops.op_count() < parallel_from) {
    struct {
      codec::DocumentWriter& writer;
      void add(const codec::DocOpRow& row) { writer.add_op(row); }
    } sink{writer};
    walk(std::integral_constant<unsigned, codec::op_group_all>{}, sink);
    return writer.finish(hashes);
  }
  // A large document: groups of op columns are written on worker threads, each walking the same
  // op set, which nothing changes meanwhile. Each thread then compresses its group's long columns
  // while the others are still being written. The key and object groups read no op of a map, so
  // they are quick; the key group holds the longest column, so it comes first, here.
  constexpr unsigned groups[] = {codec::op_group_key, codec::op_group_object, codec::op_group_id | codec::op_group_rest,
                                 codec::op_group_value};
  constexpr std::size_t n_groups = std::size(groups);
  writer.begin_op_columns();
  std::exception_ptr failed[n_groups];
  std::atomic<std::size_t> groups_left{n_groups};
  // A worker compresses its group's long columns after handing the group over, waiting for the
  // groups before them. Groups written here wait for nothing: should a worker fail to start, the
  // groups it leaves are written here first and their long columns compressed afterwards.
  auto write_group = [&](std::size_t g, bool compress_here) {
    auto write = [&](auto need) {
      codec::OpColumnsWriter part(decltype(need)::value);
      walk(need, part);
      writer.add_op_columns(part.finish(), compress_here);
    };
    try {
      switch (g) {
        case 0: write(std::integral_constant<unsigned, groups[0]>{}); break;
        case 1: write(std::integral_constant<unsigned, groups[1]>{}); break;
        case 2: write(std::integral_constant<unsigned, groups[2]>{}); break;
        default: write(std::integral_constant<unsigned, groups[3]>{}); break;
      }
    } catch (...) {
      failed[g] = std::current_exception();
      writer.abandon_op_columns(failed[g]);  // nobody waits for this group any more
    }
    groups_left.fetch_sub(1, std::memory_order_release);
  };
  std::vector<Job> workers;
  workers.reserve(n_groups);
  std::size_t inline_from = n_groups;
  for (std::size_t g = 1; g < n_groups; ++g) {
    workers.push_back(run_on_pool([&write_group, g] { write_group(g, true); }));
    if (!workers.back().started()) {
      workers.pop_back();
      inline_from = g;  // no worker available: the rest is written here
      break;
    }
  }
  const bool all_started = inline_from == n_groups;
  write_group(0, all_started);
  for (std::size_t g = inline_from; g < n_groups; ++g) write_group(g, false);
  if (!all_started) {
    try {
      writer.compress_op_columns();
    } catch (...) {
      failed[0] = std::current_exception();
    }
  }
  // The workers often end within a few milliseconds: polling that long spares being woken late.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
  while (groups_left.load(std::memory_order_acquire) > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  for (auto& w : workers) (void)w.wait();  // write_group keeps its own failures
  for (auto& f : failed)
    if (f) std::rethrow_exception(f);
  return writer.finish_op_columns(hashes);
}

}  // namespace automerge::detail
