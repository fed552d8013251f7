// Verifying a document chunk: every change rebuilt from the rows, hashed, and the heads checked.
#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

#include "codec_deflate.hpp"
#include "codec_document.hpp"
#include "codec_document_chunk.hpp"
#include "worker_pool.hpp"

namespace automerge::codec {

using namespace document_chunk;

// Rebuilds every change's chunk from the document rows, stores its hash and chunk on the change,
// and then compares the derived heads with the stored ones. The derived heads are the changes that
// no change lists as a dependency. Failure is reported only for mismatching heads.
Result<void> verify_document(DocumentRows& out) {
  constexpr std::uint32_t del_bit = DocumentRows::del_bit;
  const std::size_t m = out.changes.size();
  const auto& base = out.slot_base;
  const auto& slots = out.slots;
  const auto& dels = out.dels;
  const auto& pred_slots = out.pred_slots;
  const auto& pred_first = out.pred_first;
  const auto& actors = out.actors;
  // The preds of the j-th slot with any: preds[pred_first[j] .. pred_first[j + 1]), gathered
  // from the successors in the order of the slots.
  auto pred_index = [&](std::size_t slot) {
    // pred_slots must be ascending for this binary search. The result is the position of the first
    // listed slot at or after slot, which is also where a cursor over a change starting at that
    // slot begins.
    return static_cast<std::size_t>(std::lower_bound(pred_slots.begin(), pred_slots.end(), slot) - pred_slots.begin());
  };
  // One entry per pred in the document; the last entry of pred_first is the total count.
  std::vector<std::uint64_t> preds(pred_first.empty() ? 0 : pred_first.back());
  if (!preds.empty()) {
    // A write cursor for each slot that has preds, starting at the first entry of that slot's
    // range and advanced as each pred is placed.
    std::vector<std::uint32_t> fill(pred_first.begin(), pred_first.end() - 1);
    for (std::size_t j = 0; j < out.succ_ops.size(); ++j)
      for (std::uint32_t k = out.succ_first[j]; k < out.succ_first[j + 1]; ++k) {
        std::uint32_t row = out.succ_change[k];
        // The successor's counter minus its change's start op is its position in the change. For
        // example, base[row] = 10, start_op = 5 and counter 7 give slot 12.
        std::size_t slot = base[row] + static_cast<std::size_t>((out.succ[k] >> 32) - out.changes[row].start_op);
        // The op owning this successor list is one of the successor's preds, so its packed id goes
        // into the successor's range.
        preds[fill[pred_index(slot)]++] = out.ops[out.succ_ops[j]].id;
      }
  }
  // Packed ids sort in Lamport order: the document's actors are sorted by bytes.
  for (std::size_t j = 0; j < pred_slots.size(); ++j)
    if (pred_first[j + 1] - pred_first[j] > 1) std::sort(preds.begin() + pred_first[j], preds.begin() + pred_first[j + 1]);
  // Walks a change's slots in order: the range of preds of each slot (empty for most).
  struct PredCursor {
    // at() must be called with ascending slots, starting from a j given by pred_index. Each
    // matching slot advances j once; any other slot returns the empty range {0, 0}.
    const std::vector<std::uint32_t>& slots;
    const std::vector<std::uint32_t>& first;
    std::size_t j;
    std::pair<std::uint32_t, std::uint32_t> at(std::size_t slot) {
      if (j < slots.size() && slots[j] == slot) {
        ++j;
        return {first[j - 1], first[j]};
      }
      return {0, 0};
    }
  };

  // A change's ops are met in counter order, which is not the order of the rows: their rows are
  // fetched a little ahead of use.
  auto fetch_ahead = [&](std::size_t k) {
    constexpr std::size_t ahead = 16;
    // Only stored ops are prefetched; a slot with del_bit set indexes dels, not ops.
    if (k + ahead < slots.size() && !(slots[k + ahead] & del_bit)) __builtin_prefetch(&out.ops[slots[k + ahead]]);
  };
  // Every change in its canonical chunk form: local actor table = author, then the other actors
  // its ops use in document (byte) order.
  std::vector<std::uint32_t> used;
  // Flags are reset only for the actors listed in used, so clearing costs as much as the previous
  // change used, not the document's actor count.
  std::vector<char> is_used(actors.size(), 0);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> local_preds;
  std::vector<const ActorId*> others;
  std::vector<ChangeHash> deps;
  // Set for every change listed as another's dependency; the changes left unset are the derived
  // heads.
  std::vector<char> is_dep(m, 0);
  // Reused across changes; reserve() and finish() are called once per change below.
  ChangeWriter writer;  // one for every change: its buffers keep their room
  for (std::size_t ci = 0; ci < m; ++ci) {
    DocChange& c = out.changes[ci];
    const std::uint32_t author = c.actor;
    for (auto a : used) is_used[a] = 0;
    used.clear();
    auto use = [&](std::uint64_t id) {
      // A packed id holds its counter in the high 32 bits and its document actor index in the low
      // 32 bits.
      auto a = static_cast<std::uint32_t>(id & 0xffffffffu);
      if (a != author && !is_used[a]) {
        is_used[a] = 1;
        used.push_back(a);
      }
    };
    // (With one actor in the document every id is the author's: no other actor to look for.)
    PredCursor used_preds{pred_slots, pred_first, pred_index(base[ci])};
    // With at most one actor, the loop body never runs and used stays empty.
    for (std::size_t k = base[ci]; k < base[ci + 1] && actors.size() > 1; ++k) {
      fetch_ahead(k);
      std::uint32_t sc = slots[k];
      std::uint64_t obj, elem;
      bool map_key;
      if (sc & del_bit) {
        const DocDel& d = dels[sc & ~del_bit];
        obj = d.obj, elem = d.elem, map_key = d.map_key;
      } else {
        const DocOp& op = out.ops[sc];
        obj = op.obj, elem = op.elem, map_key = op.map_key;  // (elem is the key's place for a map op)
      }
      if (obj) use(obj);
      // For a list op, elem 0 is the head of the list and names no actor.
      if (!map_key && elem) use(elem);
      for (auto [p, end] = used_preds.at(k); p < end; ++p) use(preds[p]);
    }
    std::sort(used.begin(), used.end());  // the other actors in document order
    auto local = [&](std::uint64_t id) -> std::uint32_t {
      auto doc = static_cast<std::uint32_t>(id & 0xffffffffu);
      if (doc == author) return 0;
      // The author maps to 0 and the others map to 1 plus their position in used. With author 2
      // and used {0, 3}: 2→0, 0→1, 3→2.
      return 1 + static_cast<std::uint32_t>(std::lower_bound(used.begin(), used.end(), doc) - used.begin());
    };
    others.clear();
    for (auto a : used) others.push_back(&actors[a]);

    {
      // Room for the change's columns up front, its values by the document's average.
      const std::size_t n = base[ci + 1] - base[ci];
      // Estimate of value bytes: the document's average raw bytes per slot times n, plus n. With
      // 1000 bytes over 200 slots and n = 10, that gives 5 × 10 + 10 = 60.
      writer.reserve(n, slots.empty() ? 0 : out.raw_values.size() / slots.size() * n + n);
    }
    PredCursor op_preds{pred_slots, pred_first, pred_index(base[ci])};
    for (std::size_t k = base[ci]; k < base[ci + 1]; ++k) {
      fetch_ahead(k);
      std::uint32_t sc = slots[k];
      ChangeOpFields f;
      std::uint64_t obj, elem;
      std::string_view op_key;
      const std::string_view* key = nullptr;
      if (sc & del_bit) {
        const DocDel& d = dels[sc & ~del_bit];
        obj = d.obj, elem = d.elem;
        if (d.map_key) key = &d.key;
        f.action = Action::del;
      } else {
        const DocOp& op = out.ops[sc];
        // A map op's elem is cleared so that only its key is written.
        obj = op.obj, elem = op.map_key ? 0 : op.elem;
        if (op.map_key) {
          op_key = out.key(op);
          key = &op_key;
        }
        f.action = op.action;
        f.insert = op.insert;
        // The meta packs the length above a 4-bit type. Length 3 with type nibble 6 gives 3 << 4 |
        // 6 = 54.
        f.raw_meta = (static_cast<std::uint64_t>(op.value_length) << 4) | op.value_type;
        f.raw_value = out.raw_values.subspan(op.value_at, op.value_length);
        f.expand = op.expand;
      }
      if (obj) {
        f.obj_ctr = obj >> 32;
        f.obj_actor = local(obj);
      }
      f.key = key;
      if (!key && elem) {
        f.elem_ctr = elem >> 32;
        f.elem_actor = local(elem);
      }
      local_preds.clear();
      // Each pred is written as (counter, local actor). The order is the document's packed order,
      // sorted above.
      for (auto [p, end] = op_preds.at(k); p < end; ++p) local_preds.emplace_back(preds[p] >> 32, local(preds[p]));
      f.preds = local_preds;
      std::string_view mark;
      if (!(sc & del_bit) && !out.marks.empty()) {
        // out.marks must be sorted by op row; only the row is compared, so the empty name in the
        // probe plays no part.
        auto it = std::lower_bound(out.marks.begin(), out.marks.end(), std::pair<std::uint32_t, std::string_view>{sc, {}},
                                   [](const auto& x, const auto& y) { return x.first < y.first; });
        if (it != out.marks.end() && it->first == sc) {
          mark = it->second;
          f.mark_name = &mark;
        }
      }
      writer.add(f);
    }
    deps.clear();
    for (auto d : c.deps) {
      // The hash read here was set by this loop only when the dependency's row is earlier than ci.
      deps.push_back(out.changes[d].hash);
      is_dep[d] = 1;
    }
    // Dependencies are written in hash order, whatever order c.deps lists them in.
    std::sort(deps.begin(), deps.end());
    auto enc = writer.finish(deps, actors[author], c.seq, c.start_op, c.time, c.message, others, c.extra);
    // The rebuilt hash replaces the one on the change, so the heads check below compares rebuilt
    // hashes.
    c.hash = enc.hash;
    c.chunk = std::move(enc.chunk);
  }
  std::vector<ChangeHash> derived;
  for (std::size_t i = 0; i < m; ++i)
    if (!is_dep[i]) derived.push_back(out.changes[i].hash);
  std::sort(derived.begin(), derived.end());
  // Both sides are sorted, so stored heads may be in any order, but duplicates and missing heads
  // still cause a mismatch.
  std::vector<ChangeHash> stored = out.heads;
  std::sort(stored.begin(), stored.end());
  if (derived != stored) return fail("mismatching heads");
  return {};
}

// Rebuilds the packed meta as in verify_document. A value that fails to decode yields Null rather
// than an error.
ScalarValue DocumentRows::value(const DocOp& op) const {
  auto v = decode_value((static_cast<std::uint64_t>(op.value_length) << 4) | op.value_type,
                        raw_values.subspan(op.value_at, op.value_length));
  return v ? std::move(*v) : ScalarValue{Null{}};
}

// Turns document rows into standalone changes. Stored ops and recreated deletions are gathered per
// change and sorted by counter. Preds are taken from the successor lists, and every actor index is
// remapped to the change's own table. The rows are taken by value so the chunks can be moved out.
DecodedDocument changes_of(DocumentRows rows) {
  DecodedDocument out;
  out.heads = rows.heads;
  const std::size_t m = rows.changes.size();
  // Each change's ops by counter: stored ops, then deletions recreated from successors.
  std::vector<std::vector<std::pair<std::uint64_t, std::uint32_t>>> by_change(m);  // (counter, op row or del)
  // Entries of by_change with this bit set index dels; other entries index rows.ops.
  constexpr std::uint32_t del_bit = 0x80000000u;
  struct Del {
    std::uint64_t obj, elem;
    std::string_view key;
    bool map_key;
    std::vector<std::uint64_t> preds;
  };
  std::vector<Del> dels;
  // Keyed by the deletion's own id, so a deletion that succeeds several ops is created once and
  // gathers all of them as preds.
  std::unordered_map<std::uint64_t, std::uint32_t> del_of;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> preds_of;  // stored op id -> preds
  std::unordered_map<std::uint64_t, std::uint32_t> row_of_id;
  for (std::uint32_t i = 0; i < rows.ops.size(); ++i) {
    row_of_id.emplace(rows.ops[i].id, i);
    by_change[rows.ops[i].change].emplace_back(rows.ops[i].id >> 32, i);
  }
  for (std::size_t j = 0; j < rows.succ_ops.size(); ++j) {
    const DocOp& from = rows.ops[rows.succ_ops[j]];
    for (std::uint32_t k = rows.succ_first[j]; k < rows.succ_first[j + 1]; ++k) {
      std::uint64_t s = rows.succ[k];
      // A successor that is itself a stored op only needs this op as a pred.
      if (row_of_id.contains(s)) {
        preds_of[s].push_back(from.id);
        continue;
      }
      auto [it, added] = del_of.try_emplace(s, static_cast<std::uint32_t>(dels.size()));
      if (added) {
        // A deletion targets what its first pred targeted: the same map key, or, for a list, the
        // element the pred inserted (its own id) or else the element it acted on.
        if (from.map_key)
          dels.push_back(Del{from.obj, 0, rows.key(from), true, {}});
        else
          dels.push_back(Del{from.obj, from.insert ? from.id : from.elem, {}, false, {}});
        // The deletion is placed in its successor's change at its own counter, so sorting
        // interleaves it with that change's stored ops.
        by_change[rows.succ_change[k]].emplace_back(s >> 32, del_bit | it->second);
      }
      dels[it->second].preds.push_back(from.id);
    }
  }
  // Op row → mark name, for the lookups below.
  std::unordered_map<std::uint32_t, std::string_view> marks(rows.marks.begin(), rows.marks.end());
  out.changes.resize(m);
  std::vector<std::uint32_t> used;
  for (std::size_t ci = 0; ci < m; ++ci) {
    DocChange& dc = rows.changes[ci];
    auto& list = by_change[ci];
    // Pairs sort by counter first, giving the change's op order.
    std::sort(list.begin(), list.end());
    Change& c = out.changes[ci].change;
    c.actor = rows.actors[dc.actor];
    c.seq = dc.seq;
    c.start_op = dc.start_op;
    c.time = dc.time;
    c.message = std::string(dc.message);
    c.extra.assign(dc.extra.begin(), dc.extra.end());
    for (auto d : dc.deps) c.deps.push_back(rows.changes[d].hash);
    std::sort(c.deps.begin(), c.deps.end());
    c.ops.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
      ChangeOp& op = c.ops[k];
      std::uint32_t sc = list[k].second;
      std::uint64_t obj, elem;
      std::string_view op_key;
      const std::string_view* key = nullptr;
      std::vector<std::uint64_t> preds;
      if (sc & del_bit) {
        Del& d = dels[sc & ~del_bit];
        obj = d.obj, elem = d.elem;
        if (d.map_key) key = &d.key;
        op.action = Action::del;
        // Each deletion is listed once in by_change, so its preds can be moved out.
        preds = std::move(d.preds);
      } else {
        DocOp& r = rows.ops[sc];
        obj = r.obj, elem = r.map_key ? 0 : r.elem;
        if (r.map_key) {
          op_key = rows.key(r);
          key = &op_key;
        }
        op.action = r.action;
        op.insert = r.insert;
        op.value = rows.value(r);
        op.expand = r.expand;
        if (auto it = marks.find(sc); it != marks.end()) op.mark_name = std::string(it->second);
        // An op id appears once in the rows, so its pred list is moved rather than copied.
        if (auto it = preds_of.find(r.id); it != preds_of.end()) preds = std::move(it->second);
      }
      // Packed ids sort by counter, then by document actor index.
      std::sort(preds.begin(), preds.end());
      // Doc actor indexes for now; mapped to the change's table below.
      if (obj) op.obj = OpId{obj >> 32, static_cast<std::uint32_t>(obj & 0xffffffffu)};
      if (key) op.key = std::string(*key);
      else op.key = OpId{elem >> 32, static_cast<std::uint32_t>(elem & 0xffffffffu)};
      for (auto p : preds) op.pred.push_back(OpId{p >> 32, static_cast<std::uint32_t>(p & 0xffffffffu)});
    }
    const std::uint32_t author = dc.actor;
    used.clear();
    for (const ChangeOp& op : c.ops) {
      if (op.obj) used.push_back(op.obj->actor);
      // An element key with counter 0 is the list head, so it names no actor.
      if (const auto* e = std::get_if<OpId>(&op.key); e && e->counter != 0) used.push_back(e->actor);
      for (const auto& p : op.pred) used.push_back(p.actor);
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    // What remains is the change's other actors in ascending document order, which is also their
    // position in the local table.
    used.erase(std::remove(used.begin(), used.end(), author), used.end());
    auto local = [&](std::uint32_t doc) -> std::uint32_t {
      if (doc == author) return 0;
      return 1 + static_cast<std::uint32_t>(std::lower_bound(used.begin(), used.end(), doc) - used.begin());
    };
    for (auto a : used) c.other_actors.push_back(rows.actors[a]);
    for (ChangeOp& op : c.ops) {
      if (op.obj) op.obj->actor = local(op.obj->actor);
      // The list head keeps actor 0 instead of being looked up.
      if (auto* e = std::get_if<OpId>(&op.key)) e->actor = e->counter == 0 ? 0 : local(e->actor);
      for (auto& p : op.pred) p.actor = local(p.actor);
    }
    out.changes[ci].hash = dc.hash;
    out.changes[ci].chunk = std::move(dc.chunk);
  }
  return out;
}

}  // namespace automerge::codec
