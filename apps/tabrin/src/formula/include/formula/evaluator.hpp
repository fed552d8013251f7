// The evaluator: the values of one sheet's cells, computed lazily from their raw inputs and kept
// for the rest of one recalculation; cells under evaluation are tracked to detect cycles.
//
// Depth. A formula's operators run from postfix code without recursion. References to cells not
// yet computed do recurse, but only `kMaxDepth` levels deep: past that, the evaluator unwinds to
// its own loop, keeps the cells it was inside as its explicit stack (still in progress), computes
// the cell that was asked for, and then runs the waiting formulas again, which now read it from
// the cache. Evaluation is pure apart from the cache, so the results are exactly those of plain
// recursion, and a chain of a million references needs no more native stack than a short one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "formula/cell_index.hpp"
#include "formula/expr.hpp"
#include "formula/formula_cache.hpp"
#include "formula/value.hpp"
#include "formula/value_map.hpp"

namespace tabrin::formula {

struct RangeMemo;

class Evaluator {
 public:
  // Nested cell evaluations and built-in calls allowed on the native stack before unwinding.
  static constexpr std::uint32_t kMaxDepth = 192;

  // `inputs` is borrowed for the evaluator's lifetime. Building the index and looking up the
  // parsed formulas may use several threads (see Threading); formulas are parsed and cells
  // evaluated on the calling thread, always in the same order, so results do not depend on it.
  explicit Evaluator(const RawInputs& inputs, FormulaCache& cache = FormulaCache::shared(),
                     const Threading& threading = {});
  ~Evaluator();
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // The value of one cell (cells without input are Empty).
  Value eval_cell(std::uint32_t col, std::uint32_t row);
  // The value of one expression node (a Range alone is "#VALUE!").
  Value eval(const Expr& expr);
  // Both operands evaluated, left first, then the operator applied.
  Value eval_binary(BinaryOp op, const Expr& left, const Expr& right);
  // A built-in call: "#NAME?" for unknown names, argument counts checked, then the body.
  Value call_function(const Expr& call);

  // Visits the cells with input inside `rect` in row-major order, evaluating each as it is
  // reached: visit(std::uint64_t position, const Value& value) -> bool (false stops), where
  // position counts row-major from the rectangle's top-left cell (0-based). Cells without input
  // are skipped: they are Empty, and a caller that needs them counts the gaps between positions
  // or uses the returned count. Note that a visited cell may still be Empty (a formula such as
  // =Z99 gives Empty), so treat a visited Empty exactly like a skipped one.
  struct Walk {
    std::uint64_t visited = 0;  // cells with input visited
    std::uint64_t empty = 0;    // cells of the area not visited (valid when not stopped)
    bool stopped = false;
  };
  template <class Visit>
  Walk for_each_cell(const Rect& rect, Visit&& visit);

  // The values of one function argument: a Range walks its rectangle as above; any other
  // argument is its single value at position 0 (a parenthesised range included: "#VALUE!").
  template <class Visit>
  Walk for_each_value(const Expr& arg, Visit&& visit);

  // Evaluates every cell with input in row-major order and hands back all values: one entry
  // per key of the inputs (Empty for an empty raw text), none for other cells.
  ValueMap evaluate_all() &&;

  // Before any evaluation: every cell with input keeps its value from `previous` without being
  // evaluated, except the cells at `again` (sorted row-major) and cells `previous` lacks. For
  // values known from an earlier recalculation of cells that read none of the cells at `again`.
  void settle_except(const ValueMap& previous, std::span<const model::CellPos> again);

  // ---- What range-heavy built-ins need to reuse work within one recalculation ----

  // Indexes and partial results that built-ins keep for the rest of this recalculation.
  RangeMemo& range_memo();
  // How many times a cell still under evaluation was read (which gives "#CYCLE!" instead of the
  // cell's final value). A computation during which this count changed saw such a value and
  // must not be reused for later calls.
  std::uint64_t cycle_reads() const { return cycle_reads_; }
  // True when reading any cell with input inside `rect` cannot evaluate a formula: each is a
  // plain input or already has its final value.
  bool is_settled(const Rect& rect) const;

 private:
  enum class State : std::uint8_t { Pending, InProgress, Done };
  struct Suspend {
    std::uint32_t slot;  // the cell whose evaluation would have gone too deep
  };

  Value eval_slot(std::uint32_t slot);
  // Evaluates a slot from a fresh native stack, resuming through the explicit stack as needed.
  Value drive(std::uint32_t slot);
  // Runs a formula cell's evaluation (first time or again after an unwind) and stores its value.
  void compute(std::uint32_t slot);
  // Looks up the parsed formulas of the next pending formula cells from `first` on, in one batch.
  void resolve_from(std::uint32_t first);
  Value run(const Expr& expr);
  Value eval_leaf(const Expr& expr);

  const RawInputs& inputs_;
  FormulaCache& cache_;
  // Keeps every formula this recalculation looks up alive, so it holds them by plain pointer.
  FormulaCache::Pin pin_;
  CellIndex index_;
  LongVector<Value> values_;
  LongVector<State> states_;
  // Parsed formulas of cells about to be computed: found while building the index when that ran
  // on several threads, else looked up in batches of kResolveChunk cells (which also brings them
  // into this core's cache just before they run); each dropped once its cell is done.
  static constexpr std::size_t kResolveChunk = 4096;
  LongVector<const Formula*> formulas_;
  std::uint32_t resolved_until_ = 0;
  std::vector<Value> stack_;          // operand stack of the postfix runs
  std::vector<std::uint32_t> chain_;  // formula cells being evaluated on the native stack
  std::vector<std::uint32_t> pending_;  // the explicit stack of cells waiting to be computed
  std::uint32_t depth_ = 0;
  bool driving_ = false;
  std::uint64_t cycle_reads_ = 0;
  std::unique_ptr<RangeMemo> range_memo_;
};

template <class Visit>
Evaluator::Walk Evaluator::for_each_cell(const Rect& rect, Visit&& visit) {
  Walk walk;
  walk.stopped = !index_.for_each_in(rect, [&](std::uint32_t slot, std::uint64_t position) {
    ++walk.visited;
    const Value value = eval_slot(slot);
    return static_cast<bool>(visit(position, value));
  });
  if (!walk.stopped) walk.empty = rect.area() - walk.visited;
  return walk;
}

template <class Visit>
Evaluator::Walk Evaluator::for_each_value(const Expr& arg, Visit&& visit) {
  if (arg.kind == ExprKind::Range) return for_each_cell(*reference_rect(arg), visit);
  Walk walk;
  walk.visited = 1;
  walk.stopped = !static_cast<bool>(visit(std::uint64_t{0}, eval(arg)));
  return walk;
}

// Recalculates one sheet: a fresh evaluator over `inputs`, every cell evaluated.
ValueMap recalculate(const RawInputs& inputs, FormulaCache& cache = FormulaCache::shared(),
                     const Threading& threading = {});

}  // namespace tabrin::formula
