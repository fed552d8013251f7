/*
 * Indexes which formula cells read which cells, so that a change can be followed to every formula
 * it reaches. Each formula's rectangles are kept in reads_ and also listed in buckets keyed by
 * column and 64-row block. Rectangles spanning too many buckets go on a wide list that every
 * lookup scans. Lookups take candidates from one bucket plus the wide list and confirm each
 * against reads_, which stays accurate after removals. affected follows readers transitively from
 * the changed cells and the clock formulas, and recalculate_affected computes only those cells,
 * reusing previous values for the rest.
 */
#include "formula/dependents.hpp"

#include <algorithm>

#include "formula/evaluator.hpp"
#include "formula/formula_cache.hpp"

namespace tabrin::formula {

namespace {

constexpr std::uint32_t kBlockRows = 64;
// A rectangle over more buckets than this is listed among the wide ones instead.
constexpr std::uint64_t kMaxBuckets = 64;

// Column in the high 32 bits, block in the low: column 3, row 130 is block 2 and key (3 << 32) |
// 2.
std::uint64_t bucket_key(std::uint32_t col, std::uint32_t block) { return (std::uint64_t{col} << 32) | block; }

bool row_major_before(const model::CellPos& a, const model::CellPos& b) {
  return a.row != b.row ? a.row < b.row : a.col < b.col;
}

bool covers(const Rect& r, model::CellPos p) { return p.col >= r.c0 && p.col <= r.c1 && p.row >= r.r0 && p.row <= r.r1; }

// The rectangles a formula's code reads, through every argument of every call, and whether it
// calls the clock.
void collect(const Expr& root, std::vector<Rect>& rects, bool& clock) {
  // A node's code holds call nodes but not their arguments, so each argument is walked by
  // recursion.
  for (const Expr& node : root.code()) {
    if (auto rect = reference_rect(node)) rects.push_back(*rect);
    if (node.kind != ExprKind::Call) continue;
    if (node.name() == "TODAY" || node.name() == "NOW") clock = true;
    for (const Expr* arg : node.args()) collect(*arg, rects, clock);
  }
}

}  // namespace

Dependents::Dependents(const RawInputs& inputs) {
  reads_.reserve(inputs.size());
  for (const auto& [pos, raw] : inputs) add(pos, raw);
}

void Dependents::add(model::CellPos cell, std::string_view raw) {
  // Only text starting with '=' is a formula; literals read nothing and get no entry.
  if (raw.empty() || raw.front() != '=') return;
  const FormulaPtr formula = FormulaCache::shared().get_formula(raw.substr(1));
  Reads reads;
  // A formula that fails to parse still gets an entry, with no rectangles.
  if (formula && formula->ok()) collect(formula->root(), reads.rects, reads.clock);
  for (const Rect& r : reads.rects) {
    const std::uint32_t b0 = r.r0 / kBlockRows, b1 = r.r1 / kBlockRows;
    // Two columns over rows 0 to 2047 span blocks 0 to 31, which is 64 buckets, so they are still
    // bucketed; a third column makes 96 and sends the formula to wide_.
    if (r.width() * (std::uint64_t{b1} - b0 + 1) > kMaxBuckets) {
      wide_.push_back(cell);
      continue;
    }
    // The loops break at the last column and block instead of testing c <= c1, so an upper bound
    // at the largest uint32 cannot wrap the counter.
    for (std::uint32_t c = r.c0;; ++c) {
      for (std::uint32_t b = b0;; ++b) {
        auto& bucket = buckets_[bucket_key(c, b)];
        // Checking only the last entry drops repeats from this formula's own overlapping
        // rectangles; older repeats can remain, and callers deduplicate what they visit.
        if (bucket.empty() || !(bucket.back() == cell)) bucket.push_back(cell);
        if (b == b1) break;
      }
      if (c == r.c1) break;
    }
  }
  if (reads.clock) clock_.insert(cell);
  // Replaces earlier reads of the same cell; bucket entries made from those stay until candidates
  // filters them out.
  reads_.insert_or_assign(cell, std::move(reads));
}

void Dependents::remove(model::CellPos cell) {
  // Bucket entries stay behind; candidates are checked against reads_.
  reads_.erase(cell);
  clock_.erase(cell);
}

void Dependents::update(const RawInputs& inputs, std::span<const model::CellPos> changed) {
  for (const auto pos : changed) {
    remove(pos);
    // A changed cell that is gone from inputs is only removed.
    if (const auto raw = inputs.find(pos); raw != inputs.end()) add(pos, raw->second);
  }
  // Stale entries of changed formulas pile up in the wide list; drop them now and then.
  if (wide_.size() > 64 && wide_.size() > 2 * reads_.size()) {
    std::erase_if(wide_, [&](const model::CellPos& p) { return !reads_.contains(p); });
  }
}

template <class Visit>
void Dependents::candidates(model::CellPos cell, Visit&& visit) const {
  // A candidate counts only if it still has reads and one of its rectangles covers the cell; this
  // discards stale bucket entries and wide formulas that are elsewhere.
  const auto check = [&](const model::CellPos& formula) {
    const auto reads = reads_.find(formula);
    if (reads == reads_.end()) return;
    for (const Rect& r : reads->second.rects) {
      if (covers(r, cell)) {
        visit(formula);
        return;
      }
    }
  };
  // One bucket is enough: every bucketed rectangle covering the cell was entered under that cell's
  // column and block.
  if (const auto bucket = buckets_.find(bucket_key(cell.col, cell.row / kBlockRows)); bucket != buckets_.end())
    for (const auto& formula : bucket->second) check(formula);
  for (const auto& formula : wide_) check(formula);
}

std::vector<model::CellPos> Dependents::affected(std::span<const model::CellPos> changed) const {
  // Changed cells and clock formulas seed the queue and are returned too. Each formula found is
  // queued once and its own readers are followed, so A1 → B1 → C1 reaches C1 from A1.
  std::unordered_set<model::CellPos, CellPosHash> seen(changed.begin(), changed.end());
  seen.insert(clock_.begin(), clock_.end());
  std::vector<model::CellPos> queue(seen.begin(), seen.end());
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const model::CellPos cell = queue[i];
    candidates(cell, [&](const model::CellPos& formula) {
      if (seen.insert(formula).second) queue.push_back(formula);
    });
  }
  // Returned in row-major order, which settle_except needs.
  std::sort(queue.begin(), queue.end(), row_major_before);
  return queue;
}

// Only direct readers, unlike affected: no transitive walk, and the given cells themselves are
// left out.
std::vector<model::CellPos> Dependents::readers(std::span<const model::CellPos> cells) const {
  std::unordered_set<model::CellPos, CellPosHash> seen;
  std::vector<model::CellPos> out;
  for (const auto cell : cells) {
    candidates(cell, [&](const model::CellPos& formula) {
      if (seen.insert(formula).second) out.push_back(formula);
    });
  }
  std::sort(out.begin(), out.end(), row_major_before);
  return out;
}

ValueMap recalculate_affected(const RawInputs& inputs, const ValueMap& previous,
                              std::span<const model::CellPos> affected) {
  // One thread: the index is built and the few formulas evaluated faster than a pool starts.
  Evaluator evaluator(inputs, FormulaCache::shared(), Threading::single());
  // Cells outside `affected` take their previous values, so only the affected ones are computed.
  evaluator.settle_except(previous, affected);
  return std::move(evaluator).evaluate_all();
}

}  // namespace tabrin::formula
