/*
 * Evaluates every cell of a sheet in slot order, keeping a value and a state per slot. eval_slot
 * turns literals into values directly, computes formulas, and reports a cycle when a cell still in
 * progress is read again. A formula's postfix code runs on an explicit value stack. Chains of cell
 * references are followed by native recursion only up to kMaxDepth: past it compute is abandoned
 * with Suspend, and drive resumes the work from an explicit pending list. Parsed formulas are
 * fetched from the cache in chunks ahead of the scan, and the results are collected into a
 * ValueMap with blank inputs merged in.
 */
#include "formula/evaluator.hpp"

#include <algorithm>
#include <cmath>

#include "formula/functions.hpp"
#include "formula/range_memo.hpp"
#include "formula/text_ops.hpp"
#include "model/text.hpp"

namespace tabrin::formula {

namespace {

// Errors pass through unchanged; any operand with a number form is negated or kept, and anything
// else is a Value error.
Value apply_unary(char sign, const Value& operand) {
  if (operand.is_error()) return operand;
  const auto n = operand.to_number();
  if (!n) return Value::error(ErrorKind::Value);
  return Value::number(sign == '-' ? -*n : *n);
}

Value arithmetic(BinaryOp op, double a, double b) {
  switch (op) {
    case BinaryOp::Add: return Value::number(a + b);
    case BinaryOp::Subtract: return Value::number(a - b);
    case BinaryOp::Multiply: return Value::number(a * b);
    case BinaryOp::Divide:
      // Only a zero divisor becomes an error; overflow to infinity and NaN from pow are returned
      // as numbers.
      if (b == 0) return Value::error(ErrorKind::DivZero);
      return Value::number(a / b);
    case BinaryOp::Power: return Value::number(std::pow(a, b));
    default: return Value::error(ErrorKind::Value);
  }
}

Value apply_binary(BinaryOp op, const Value& left, const Value& right) {
  // The common case first: arithmetic on two numbers needs no conversion.
  if (op <= BinaryOp::Power && left.is_number() && right.is_number()) {
    return arithmetic(op, left.as_number(), right.as_number());
  }
  // When both operands are errors, the left one wins.
  if (left.is_error()) return left;
  if (right.is_error()) return right;
  if (op == BinaryOp::Concat) {
    // Texts join as they are (no copies); other values through their text conversion. No
    // formula may build a text longer than max_text_length; checked before joining.
    std::string left_text, right_text;
    const std::string_view a = left.is_text() ? left.as_text() : std::string_view(left_text = left.to_text());
    const std::string_view b = right.is_text() ? right.as_text() : std::string_view(right_text = right.to_text());
    // The byte sum is a cheap bound: a text never has more code points than bytes, so code points
    // are counted only when the bytes exceed the limit.
    if (a.size() + b.size() > max_text_length && model::code_point_count(a) + model::code_point_count(b) > max_text_length) {
      return Value::error(ErrorKind::Value);
    }
    return Value::text_of(a, b);
  }
  if (is_comparison(op)) return compare_values(op, left, right);
  // Comparisons are handled above, so only arithmetic remains, and it needs both operands as
  // numbers.
  const auto a = left.to_number();
  const auto b = right.to_number();
  if (!a || !b) return Value::error(ErrorKind::Value);
  return arithmetic(op, *a, *b);
}

}  // namespace

Evaluator::Evaluator(const RawInputs& inputs, FormulaCache& cache, const Threading& threading)
    : inputs_(inputs), cache_(cache), pin_(cache), index_(inputs, threading, &cache),
      values_(index_.size(), Value()),
      states_(index_.size(), State::Pending),
      formulas_(index_.take_formulas()) {
  // Without a formula list that matches the index, every slot starts unresolved and is fetched
  // later by resolve_from or compute.
  if (formulas_.size() != index_.size()) {
    formulas_.assign(index_.size(), nullptr);
    return;
  }
  // The formulas the cache lacks are parsed in batches as the cells are reached: make room for
  // all of them in the cache's table now rather than growing it batch after batch.
  std::size_t missing = 0;
  // Counts formula slots that the index left unresolved.
  for (std::uint32_t slot = 0; slot < index_.size(); ++slot) missing += index_.is_formula(slot) && !formulas_[slot];
  cache_.reserve(missing);
}

Evaluator::~Evaluator() = default;

RangeMemo& Evaluator::range_memo() {
  if (!range_memo_) range_memo_ = std::make_unique<RangeMemo>();
  return *range_memo_;
}

bool Evaluator::is_settled(const Rect& rect) const {
  return index_.for_each_in(rect, [&](std::uint32_t slot, std::uint64_t) {
    // Literal cells count as settled even before they are read, since they need no computation.
    return states_[slot] == State::Done || !index_.is_formula(slot);
  });
}

Value Evaluator::eval_cell(std::uint32_t col, std::uint32_t row) {
  const std::uint32_t slot = index_.find(col, row);
  // Cells absent from the index evaluate as empty.
  if (slot == CellIndex::kNone) return Value::empty();
  return eval_slot(slot);
}

Value Evaluator::eval_slot(std::uint32_t slot) {
  switch (states_[slot]) {
    case State::Done: return values_[slot];
    case State::InProgress:
      // A read of a cell still in progress means it depends on itself; the read yields a Cycle
      // error and is counted in cycle_reads_.
      ++cycle_reads_;
      return Value::error(ErrorKind::Cycle);
    case State::Pending: break;
  }
  if (!index_.is_formula(slot)) {
    values_[slot] = parse_literal(index_.raw(slot));
    states_[slot] = State::Done;
    return values_[slot];
  }
  // The first formula reached outside drive starts it. Nested formulas are computed directly until
  // depth_ reaches kMaxDepth, where Suspend unwinds to drive carrying the slot to do first.
  if (!driving_) return drive(slot);
  if (depth_ >= kMaxDepth) throw Suspend{slot};
  compute(slot);
  return values_[slot];
}

void Evaluator::compute(std::uint32_t slot) {
  states_[slot] = State::InProgress;
  chain_.push_back(slot);
  ++depth_;
  const Formula*& parsed = formulas_[slot];
  // Formulas not resolved in a batch are fetched here, one at a time.
  if (!parsed) parsed = cache_.get_pinned(index_.raw(slot).substr(1));
  const Formula& formula = *parsed;
  Value value = formula.ok() ? run(formula.root()) : Value::error(formula.error());
  // Not reached when an unwind passes through: the cell then stays in progress on the
  // explicit stack and is computed again later.
  --depth_;
  chain_.pop_back();
  values_[slot] = std::move(value);
  states_[slot] = State::Done;
  // Cleared once the value is stored; resolve_from also skips slots that are no longer pending.
  parsed = nullptr;
}

void Evaluator::resolve_from(std::uint32_t first) {
  LongVector<std::string_view> bodies;
  LongVector<std::uint32_t> slots;
  const std::uint32_t n = index_.size();
  std::uint32_t slot = first;
  // Collects up to kResolveChunk pending formulas without a parsed form, starting at `first`, so
  // one cache call serves a batch.
  for (; slot < n && slots.size() < kResolveChunk; ++slot) {
    if (states_[slot] != State::Pending || !index_.is_formula(slot) || formulas_[slot]) continue;
    bodies.push_back(index_.raw(slot).substr(1));
    slots.push_back(slot);
  }
  // Marks where the scan stopped, so evaluate_all resolves again only once it passes this slot.
  resolved_until_ = slot;
  LongVector<const Formula*> found(bodies.size());
  cache_.get_many_pinned(bodies, found);
  for (std::size_t i = 0; i < slots.size(); ++i) formulas_[slots[i]] = found[i];
}

Value Evaluator::drive(std::uint32_t first) {
  driving_ = true;
  std::vector<std::uint32_t>& pending = pending_;
  // pending_ is a member reused across drives, so its capacity stays allocated.
  pending.assign(1, first);
  while (!pending.empty()) {
    const std::uint32_t slot = pending.back();
    if (states_[slot] == State::Done) {
      pending.pop_back();
      continue;
    }
    // Each attempt starts with an empty chain and stack, because an unwind leaves behind whatever
    // compute had pushed.
    depth_ = 0;
    chain_.clear();
    stack_.clear();
    try {
      compute(slot);
      pending.pop_back();
    } catch (const Suspend& suspend) {
      // chain_ holds the cells that were being evaluated, outermost first; the first is `slot`,
      // already on the stack. All of them stay in progress, exactly as under recursion.
      for (std::size_t i = 1; i < chain_.size(); ++i) pending.push_back(chain_[i]);
      pending.push_back(suspend.slot);
    }
  }
  depth_ = 0;
  chain_.clear();
  stack_.clear();
  driving_ = false;
  // Any slot still in progress after an abandoned attempt is finished by then, since pending
  // empties only when each entry is done.
  return values_[first];
}

Value Evaluator::eval(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::Unary:
    case ExprKind::Binary: return run(expr);
    default: return eval_leaf(expr);
  }
}

Value Evaluator::eval_leaf(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::Number: return Value::number(expr.number);
    case ExprKind::Text: return *expr.text;
    case ExprKind::Bool: return Value::boolean(expr.boolean);
    case ExprKind::CellRef: return eval_cell(expr.c0, expr.r0);
    // Functions receive their arguments unevaluated and read ranges themselves; a range evaluated
    // as a value is a Value error.
    case ExprKind::Range: return Value::error(ErrorKind::Value);
    case ExprKind::Call: return call_function(expr);
    case ExprKind::Unary:
    case ExprKind::Binary: return run(expr);
  }
  // Reached only for a kind outside the enum.
  return Value::error(ErrorKind::Error);
}

Value Evaluator::run(const Expr& expr) {
  // Works above `base` on the shared stack_, so a nested run for a referenced cell leaves the
  // outer operands alone. Code 1,2,3,*,+ for 1+2*3 takes the stack 1,2,3 → 1,6 → 7.
  const std::size_t base = stack_.size();
  for (const Expr& step : expr.code()) {
    const Expr* node = &step;
    switch (node->kind) {
      case ExprKind::Unary: {
        Value& top = stack_.back();
        top = apply_unary(node->sign, top);
        break;
      }
      case ExprKind::Binary: {
        // The right operand was pushed last, so it is popped first; the result then replaces the
        // left operand in place.
        const Value right = std::move(stack_.back());
        stack_.pop_back();
        Value& left = stack_.back();
        left = apply_binary(node->op, left, right);
        break;
      }
      default: {
        Value value = eval_leaf(*node);
        stack_.push_back(std::move(value));
        break;
      }
    }
  }
  // Well-formed code leaves exactly one value above base, which is the result.
  Value result = std::move(stack_[base]);
  stack_.resize(base);
  return result;
}

Value Evaluator::eval_binary(BinaryOp op, const Expr& left, const Expr& right) {
  const Value a = eval(left);
  const Value b = eval(right);
  return apply_binary(op, a, b);
}

Value Evaluator::call_function(const Expr& call) {
  const FunctionSpec* spec = call.function;
  if (!spec) return Value::error(ErrorKind::Name);
  const std::size_t n = call.arg_count;
  // Too few arguments gives the function's own error kind, while too many always gives Error.
  if (n < spec->min_args) return Value::error(spec->too_few);
  if (n > spec->max_args) return Value::error(ErrorKind::Error);
  // Calls count toward the depth limit, so nesting through built-ins can also trigger Suspend; an
  // unwind skips the decrement, and drive resets depth_ to zero.
  ++depth_;
  Value result = spec->body(*this, call.args());
  --depth_;
  return result;
}

ValueMap Evaluator::evaluate_all() && {
  const std::uint32_t n = index_.size();
  // Prefetches the formula 8 slots ahead in 64-byte steps, one per typical cache line.
  constexpr std::uint32_t kAhead = 8;
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    if (states_[slot] == State::Done) continue;
    // Resolves the next chunk once the scan passes the last resolved slot.
    if (slot >= resolved_until_) resolve_from(slot);
    // The formula a few cells on, fetched whole while this one runs.
    if (slot + kAhead < resolved_until_) {
      if (const Formula* ahead = formulas_[slot + kAhead]) {
        const char* bytes = reinterpret_cast<const char*>(ahead);
        for (std::size_t at = 0; at < ahead->footprint(); at += 64) __builtin_prefetch(bytes + at);
      }
    }
    // Slots already done, settled beforehand or computed as a dependency of an earlier cell, were
    // skipped above.
    eval_slot(slot);
  }
  // Row-major slots, with the cells whose raw text is empty merged in at their places.
  LongVector<model::CellPos> blanks = index_.blank_inputs();
  std::sort(blanks.begin(), blanks.end(), [](const model::CellPos& a, const model::CellPos& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  LongVector<ValueMap::value_type> entries;
  entries.reserve(n + blanks.size());
  std::size_t b = 0;
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    const model::CellPos pos = index_.pos(slot);
    // Blanks ordered before this slot's cell come first, so blank B1 is emitted before slot A2.
    for (; b < blanks.size() && (blanks[b].row != pos.row ? blanks[b].row < pos.row : blanks[b].col < pos.col); ++b) {
      entries.emplace_back(blanks[b], Value::empty());
    }
    entries.emplace_back(pos, std::move(values_[slot]));
  }
  // Blanks after the last slot are appended at the end.
  for (; b < blanks.size(); ++b) entries.emplace_back(blanks[b], Value::empty());
  return ValueMap(std::move(entries));
}

// Both `again` and `previous` must be in row-major order: each is walked once alongside the slots,
// as a merge rather than by lookups.
void Evaluator::settle_except(const ValueMap& previous, std::span<const model::CellPos> again) {
  const auto before = [](const model::CellPos& a, const model::CellPos& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  };
  auto prev = previous.begin();
  std::size_t next = 0;
  for (std::uint32_t slot = 0; slot < index_.size(); ++slot) {
    const model::CellPos pos = index_.pos(slot);
    while (next < again.size() && before(again[next], pos)) ++next;
    // Cells to compute again stay pending.
    if (next < again.size() && again[next] == pos) continue;
    while (prev != previous.end() && before(prev->first, pos)) ++prev;
    // Cells with no previous value also stay pending and are computed.
    if (prev == previous.end() || !(prev->first == pos)) continue;
    values_[slot] = prev->second;
    states_[slot] = State::Done;
  }
}

ValueMap recalculate(const RawInputs& inputs, FormulaCache& cache, const Threading& threading) {
  // A full recalculation, with nothing settled beforehand.
  return Evaluator(inputs, cache, threading).evaluate_all();
}

}  // namespace tabrin::formula
