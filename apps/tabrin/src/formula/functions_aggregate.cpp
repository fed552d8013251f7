// Aggregate and criteria functions: SUM, PRODUCT, AVERAGE, MEDIAN, MIN, MAX, COUNT, COUNTA,
// COUNTBLANK, SUMIF, COUNTIF, AVERAGEIF, COUNTIFS, SUMIFS, AVERAGEIFS.
//
// Ranges are walked sparsely: only cells with input are visited, and the cells between them are
// accounted for as Empty values in bulk, so A1:XFD1048576 costs what the sheet holds.
#include "formula/functions_aggregate.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "formula/criteria.hpp"
#include "formula/evaluator.hpp"
#include "formula/functions.hpp"

namespace tabrin::formula {

double fold_max(std::span<const double> numbers, double start) {
  for (const double x : numbers)
    if (x > start) start = x;
  return start;
}

double fold_min(std::span<const double> numbers, double start) {
  for (const double x : numbers)
    if (x < start) start = x;
  return start;
}

namespace {

// Calls number(x) for every number of the arguments, in argument order and then row-major order:
// numbers, and booleans as 1 or 0; texts and empty cells are skipped. The first error ends the
// walk and is returned.
template <class F>
std::optional<ErrorKind> each_number(Evaluator& ev, Args args, F&& number) {
  std::optional<ErrorKind> error;
  for (const Expr* arg : args) {
    ev.for_each_value(*arg, [&](std::uint64_t, const Value& v) {
      switch (v.tag()) {
        case Value::Tag::Number: number(v.as_number()); return true;
        case Value::Tag::Bool: number(v.as_bool() ? 1.0 : 0.0); return true;
        case Value::Tag::Error: error = v.as_error(); return false;
        default: return true;
      }
    });
    if (error) return error;
  }
  return std::nullopt;
}

std::optional<std::vector<double>> numbers_of(Evaluator& ev, Args args, ErrorKind& error) {
  std::vector<double> numbers;
  if (const auto e = each_number(ev, args, [&](double x) { numbers.push_back(x); })) {
    error = *e;
    return std::nullopt;
  }
  return numbers;
}

Value builtin_sum(Evaluator& ev, Args args) {
  double sum = 0;
  if (const auto e = each_number(ev, args, [&](double x) { sum += x; })) return Value::error(*e);
  return Value::number(sum);
}

Value builtin_product(Evaluator& ev, Args args) {
  double product = 1;
  if (const auto e = each_number(ev, args, [&](double x) { product *= x; })) return Value::error(*e);
  return Value::number(product);
}

Value builtin_average(Evaluator& ev, Args args) {
  double sum = 0;
  double count = 0;
  if (const auto e = each_number(ev, args, [&](double x) { sum += x, ++count; })) return Value::error(*e);
  if (count == 0) return Value::error(ErrorKind::DivZero);
  return Value::number(sum / count);
}

// IEEE total order: negative NaN, -inf ... -0, +0 ... +inf, NaN.
std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

Value builtin_median(Evaluator& ev, Args args) {
  ErrorKind error{};
  auto numbers = numbers_of(ev, args, error);
  if (!numbers) return Value::error(error);
  if (numbers->empty()) return Value::error(ErrorKind::Num);
  std::ranges::sort(*numbers, {}, total_order_key);
  const std::size_t n = numbers->size();
  if (n % 2 == 1) return Value::number((*numbers)[n / 2]);
  const double a = (*numbers)[n / 2 - 1];
  const double b = (*numbers)[n / 2];
  constexpr double half_max = std::numeric_limits<double>::max() / 2;
  if (std::fabs(a) > half_max || std::fabs(b) > half_max) return Value::number(a / 2 + b / 2);
  return Value::number((a + b) / 2);
}

// MIN and MAX: 0 over no numbers; a NaN never wins, but numbers that are all NaN give NaN (not
// the infinity the fold starts from).
Value extreme(Evaluator& ev, Args args, bool largest) {
  double best = largest ? -INFINITY : INFINITY;
  bool any = false;
  bool any_ordered = false;
  const auto e = each_number(ev, args, [&](double x) {
    any = true;
    if (std::isnan(x)) return;
    any_ordered = true;
    best = largest ? fold_max({&x, 1}, best) : fold_min({&x, 1}, best);
  });
  if (e) return Value::error(*e);
  if (!any) return Value::number(0);
  return Value::number(any_ordered ? best : std::nan(""));
}

Value builtin_min(Evaluator& ev, Args args) { return extreme(ev, args, false); }
Value builtin_max(Evaluator& ev, Args args) { return extreme(ev, args, true); }

// Counts the values of the arguments with `counted`; cells without input count as Empty.
template <class Pred>
Value count_values(Evaluator& ev, Args args, Pred counted) {
  double count = 0;
  const bool empty_counts = counted(Value::empty());
  for (const Expr* arg : args) {
    const auto walk = ev.for_each_value(*arg, [&](std::uint64_t, const Value& v) {
      if (counted(v)) ++count;
      return true;
    });
    if (empty_counts) count += static_cast<double>(walk.empty);
  }
  return Value::number(count);
}

Value builtin_count(Evaluator& ev, Args args) {
  return count_values(ev, args, [](const Value& v) { return v.is_number(); });
}
Value builtin_counta(Evaluator& ev, Args args) {
  return count_values(ev, args, [](const Value& v) { return !v.is_empty(); });
}
Value builtin_countblank(Evaluator& ev, Args args) {
  return count_values(ev, args, [](const Value& v) { return v.is_empty(); });
}

// ---- Criteria ----

// One argument expanded: its length (a range's area, else 1) and the values of its cells with
// input, by row-major position. Every other position holds Empty.
struct Expanded {
  std::uint64_t length = 0;
  std::vector<std::pair<std::uint64_t, Value>> cells;
};

Expanded expand(Evaluator& ev, const Expr& arg) {
  Expanded out;
  out.length = arg.kind == ExprKind::Range ? reference_rect(arg)->area() : 1;
  ev.for_each_value(arg, [&](std::uint64_t position, const Value& v) {
    out.cells.emplace_back(position, v);
    return true;
  });
  return out;
}

// Reads an Expanded list at increasing positions.
class Cursor {
 public:
  explicit Cursor(const Expanded& list) : list_(list) {}
  const Value& at(std::uint64_t position) {
    while (next_ < list_.cells.size() && list_.cells[next_].first < position) ++next_;
    if (next_ < list_.cells.size() && list_.cells[next_].first == position) return list_.cells[next_].second;
    return empty_;
  }

 private:
  const Expanded& list_;
  std::size_t next_ = 0;
  Value empty_;
};

// The positions below `limit` that hold a cell with input in any of `lists`, ascending.
std::vector<std::uint64_t> populated_positions(const std::vector<const Expanded*>& lists, std::uint64_t limit) {
  std::vector<std::uint64_t> positions;
  for (const Expanded* list : lists)
    for (const auto& [position, value] : list->cells)
      if (position < limit) positions.push_back(position);
  std::ranges::sort(positions);
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

struct Tally {
  double sum = 0;
  double count = 0;
};

// Pairs the flags of `ranges` (combined with AND, each matched by its criterion) with the values
// of `sum_range` position by position, up to the shortest length; adds every value that gives a
// number where all flags hold. Positions where every list is Empty are added in bulk.
Tally tally(const Expanded* sum_range, const std::vector<Expanded>& ranges, const std::vector<Criterion>& criteria) {
  Tally t;
  if (ranges.empty()) return t;
  std::uint64_t limit = sum_range ? sum_range->length : std::numeric_limits<std::uint64_t>::max();
  std::vector<const Expanded*> lists;
  if (sum_range) lists.push_back(sum_range);
  for (const Expanded& range : ranges) {
    limit = std::min(limit, range.length);
    lists.push_back(&range);
  }
  std::vector<Cursor> cursors;
  for (const Expanded& range : ranges) cursors.emplace_back(range);
  std::optional<Cursor> sum_cursor;
  if (sum_range) sum_cursor.emplace(*sum_range);

  const std::vector<std::uint64_t> positions = populated_positions(lists, limit);
  for (const std::uint64_t position : positions) {
    bool all = true;
    for (std::size_t i = 0; i < ranges.size() && all; ++i) all = criteria[i].matches(cursors[i].at(position));
    if (!all) continue;
    const std::optional<double> n = sum_cursor ? sum_cursor->at(position).to_number() : 0.0;
    if (!n) continue;
    t.sum += *n;
    ++t.count;
  }
  // Everywhere else every list holds Empty, which gives the number 0.
  const bool empty_matches =
      std::ranges::all_of(criteria, [](const Criterion& c) { return c.matches(Value::empty()); });
  if (empty_matches) t.count += static_cast<double>(limit - positions.size());
  return t;
}

// SUMIF (mode 0), COUNTIF (1), AVERAGEIF (2): range, criterion[, sum_range].
Value single_criterion(Evaluator& ev, Args args, int mode) {
  std::vector<Expanded> ranges;
  ranges.push_back(expand(ev, *args[0]));
  const std::vector<Criterion> criteria{Criterion(ev.eval(*args[1]))};
  if (mode == 1) return Value::number(tally(nullptr, ranges, criteria).count);
  std::optional<Expanded> own_sum_range;
  if (args.size() >= 3) own_sum_range = expand(ev, *args[2]);
  const Tally t = tally(own_sum_range ? &*own_sum_range : &ranges[0], ranges, criteria);
  if (mode == 0) return Value::number(t.sum);
  if (t.count == 0) return Value::error(ErrorKind::DivZero);
  return Value::number(t.sum / t.count);
}

Value builtin_sumif(Evaluator& ev, Args args) { return single_criterion(ev, args, 0); }
Value builtin_countif(Evaluator& ev, Args args) { return single_criterion(ev, args, 1); }
Value builtin_averageif(Evaluator& ev, Args args) { return single_criterion(ev, args, 2); }

// The (range, criterion) pairs of `args`; a trailing single argument is ignored. An error
// criterion ends the call.
std::optional<ErrorKind> criteria_pairs(Evaluator& ev, Args args, std::vector<Expanded>& ranges,
                                        std::vector<Criterion>& criteria) {
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    ranges.push_back(expand(ev, *args[i]));
    const Value criterion = ev.eval(*args[i + 1]);
    if (criterion.is_error()) return criterion.as_error();
    criteria.emplace_back(criterion);
  }
  return std::nullopt;
}

Value builtin_countifs(Evaluator& ev, Args args) {
  std::vector<Expanded> ranges;
  std::vector<Criterion> criteria;
  if (const auto e = criteria_pairs(ev, args, ranges, criteria)) return Value::error(*e);
  return Value::number(tally(nullptr, ranges, criteria).count);
}

// SUMIFS (average false) and AVERAGEIFS: sum_range, range1, criterion1, ...
Value multiple_criteria(Evaluator& ev, Args args, bool average) {
  const Expanded sum_range = expand(ev, *args[0]);
  std::vector<Expanded> ranges;
  std::vector<Criterion> criteria;
  if (const auto e = criteria_pairs(ev, args.subspan(1), ranges, criteria)) return Value::error(*e);
  const Tally t = tally(&sum_range, ranges, criteria);
  if (!average) return Value::number(t.sum);
  if (t.count == 0) return Value::error(ErrorKind::DivZero);
  return Value::number(t.sum / t.count);
}

Value builtin_sumifs(Evaluator& ev, Args args) { return multiple_criteria(ev, args, false); }
Value builtin_averageifs(Evaluator& ev, Args args) { return multiple_criteria(ev, args, true); }

constexpr FunctionSpec kFunctions[] = {
    {"SUM", Family::Aggregate, 0, ErrorKind::Error, kNoMaximum, &builtin_sum},
    {"PRODUCT", Family::Aggregate, 0, ErrorKind::Error, kNoMaximum, &builtin_product},
    {"AVERAGE", Family::Aggregate, 0, ErrorKind::Error, kNoMaximum, &builtin_average},
    {"MEDIAN", Family::Aggregate, 0, ErrorKind::Error, kNoMaximum, &builtin_median},
    {"MIN", Family::Aggregate, 0, ErrorKind::Error, kNoMaximum, &builtin_min},
    {"MAX", Family::Aggregate, 0, ErrorKind::Error, kNoMaximum, &builtin_max},
    {"COUNT", Family::Aggregate, 0, ErrorKind::Error, kNoMaximum, &builtin_count},
    {"COUNTA", Family::Aggregate, 0, ErrorKind::Error, kNoMaximum, &builtin_counta},
    {"COUNTBLANK", Family::Aggregate, 0, ErrorKind::Error, kNoMaximum, &builtin_countblank},
    {"SUMIF", Family::Aggregate, 2, ErrorKind::Error, kNoMaximum, &builtin_sumif},
    {"COUNTIF", Family::Aggregate, 2, ErrorKind::Error, kNoMaximum, &builtin_countif},
    {"AVERAGEIF", Family::Aggregate, 2, ErrorKind::Error, kNoMaximum, &builtin_averageif},
    {"COUNTIFS", Family::Aggregate, 0, ErrorKind::Error, kNoMaximum, &builtin_countifs},
    {"SUMIFS", Family::Aggregate, 1, ErrorKind::Error, kNoMaximum, &builtin_sumifs},
    {"AVERAGEIFS", Family::Aggregate, 1, ErrorKind::Error, kNoMaximum, &builtin_averageifs},
};

}  // namespace

std::span<const FunctionSpec> aggregate_functions() { return kFunctions; }

}  // namespace tabrin::formula
