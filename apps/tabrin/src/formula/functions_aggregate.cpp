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
#include <cstring>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/criteria.hpp"
#include "formula/evaluator.hpp"
#include "formula/functions.hpp"
#include "formula/range_memo.hpp"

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

// The running totals kept for a single range argument, when the memo has them.
std::optional<RangeTotals> single_range_totals(Evaluator& ev, Args args) {
  if (args.size() != 1 || args[0]->kind != ExprKind::Range) return std::nullopt;
  return memo_range_totals(ev, *reference_rect(*args[0]));
}

Value builtin_sum(Evaluator& ev, Args args) {
  if (const auto totals = single_range_totals(ev, args)) {
    return totals->error ? Value::error(*totals->error) : Value::number(totals->sum);
  }
  double sum = 0;
  if (const auto e = each_number(ev, args, [&](double x) { sum += x; })) return Value::error(*e);
  return Value::number(sum);
}

Value builtin_product(Evaluator& ev, Args args) {
  if (const auto totals = single_range_totals(ev, args)) {
    return totals->error ? Value::error(*totals->error) : Value::number(totals->product);
  }
  double product = 1;
  if (const auto e = each_number(ev, args, [&](double x) { product *= x; })) return Value::error(*e);
  return Value::number(product);
}

Value builtin_average(Evaluator& ev, Args args) {
  double sum = 0;
  double count = 0;
  if (const auto totals = single_range_totals(ev, args)) {
    if (totals->error) return Value::error(*totals->error);
    sum = totals->sum, count = totals->count;
  } else if (const auto e = each_number(ev, args, [&](double x) { sum += x, ++count; })) {
    return Value::error(*e);
  }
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
  if (const auto totals = single_range_totals(ev, args)) {
    if (totals->error) return Value::error(*totals->error);
    if (totals->count == 0) return Value::number(0);
    return Value::number(totals->ordered ? (largest ? totals->max : totals->min) : std::nan(""));
  }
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

// Counts the values of the arguments with `counted`; cells without input count as Empty. With
// one range argument, `from_totals` reads the count from the running counts when the memo has
// them.
template <class Pred, class FromTotals>
Value count_values(Evaluator& ev, Args args, Pred counted, FromTotals from_totals) {
  if (args.size() == 1 && args[0]->kind == ExprKind::Range) {
    const Rect rect = *reference_rect(*args[0]);
    if (const auto totals = memo_range_totals(ev, rect, true)) return Value::number(from_totals(*totals, rect));
  }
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
  return count_values(
      ev, args, [](const Value& v) { return v.is_number(); }, [](const RangeTotals& t, const Rect&) { return t.numbers; });
}
Value builtin_counta(Evaluator& ev, Args args) {
  return count_values(
      ev, args, [](const Value& v) { return !v.is_empty(); }, [](const RangeTotals& t, const Rect&) { return t.filled; });
}
Value builtin_countblank(Evaluator& ev, Args args) {
  // Every cell of the area is either not Empty or counted here.
  return count_values(
      ev, args, [](const Value& v) { return v.is_empty(); },
      [](const RangeTotals& t, const Rect& rect) { return static_cast<double>(rect.area()) - t.filled; });
}

// ---- Criteria ----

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
LongVector<std::uint64_t> populated_positions(const std::vector<const Expanded*>& lists, std::uint64_t limit) {
  LongVector<std::uint64_t> positions;
  for (const Expanded* list : lists)
    for (const auto& [position, value] : list->cells)
      if (position < limit) positions.push_back(position);
  std::ranges::sort(positions);
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

// Pairs the flags of `ranges` (combined with AND, each matched by its criterion) with the values
// of `sum_range` position by position, up to the shortest length; adds every value that gives a
// number where all flags hold. Positions where every list is Empty are added in bulk.
Tally tally(const Expanded* sum_range, std::span<const Expanded* const> ranges, std::span<const Criterion> criteria) {
  Tally t;
  if (ranges.empty()) return t;
  std::uint64_t limit = sum_range ? sum_range->length : std::numeric_limits<std::uint64_t>::max();
  std::vector<const Expanded*> lists;
  if (sum_range) lists.push_back(sum_range);
  for (const Expanded* range : ranges) {
    limit = std::min(limit, range->length);
    lists.push_back(range);
  }
  std::vector<Cursor> cursors;
  for (const Expanded* range : ranges) cursors.emplace_back(*range);
  std::optional<Cursor> sum_cursor;
  if (sum_range) sum_cursor.emplace(*sum_range);

  const LongVector<std::uint64_t> positions = populated_positions(lists, limit);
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

Tally tally(const Expanded* sum_range, const std::vector<Expanded>& ranges, const std::vector<Criterion>& criteria) {
  std::vector<const Expanded*> lists;
  for (const Expanded& range : ranges) lists.push_back(&range);
  return tally(sum_range, lists, criteria);
}

// ---- Criteria over ranges met again: their lists are kept with final values ----

constexpr std::uint64_t kMinMemoCells = 32;

// The memo of a criteria call whose ranges are all written as ranges (`sum_arg` null when
// counting); null when the memo is off or the ranges are small.
RangeMemo::Criteria* criteria_memo(Evaluator& ev, const Expr* sum_arg, std::span<const Expr* const> range_args) {
  RangeMemo& memo = ev.range_memo();
  if (!memo.enabled || range_args.empty()) return nullptr;
  RangeMemo::CriteriaKey key;
  key.counting = sum_arg == nullptr;
  std::uint64_t largest = 0;
  for (const Expr* arg : range_args) {
    if (arg->kind != ExprKind::Range) return nullptr;
    key.ranges.push_back(*reference_rect(*arg));
    largest = std::max(largest, key.ranges.back().area());
  }
  if (sum_arg) {
    if (sum_arg->kind != ExprKind::Range) return nullptr;
    key.sum = *reference_rect(*sum_arg);
  }
  if (largest < kMinMemoCells) return nullptr;
  const bool counting = key.counting;
  RangeMemo::Criteria& m = memo.criteria[std::move(key)];
  m.counting = counting;
  if (m.uses < 2) ++m.uses;
  return &m;
}

void append_number_group(std::string& key, double x) {
  x = x == 0 ? 0.0 : x;
  char bytes[1 + sizeof x] = {'n'};
  std::memcpy(bytes + 1, &x, sizeof x);
  key.append(bytes, sizeof bytes);
}

void append_text_group(std::string& key, std::string_view text) {
  const std::uint64_t size = text.size();
  char bytes[1 + sizeof size] = {'t'};
  std::memcpy(bytes + 1, &size, sizeof size);
  key.append(bytes, sizeof bytes);
  key += text;
}

// The group of a value: its number, or its text when it has none. A NaN value has no group (no
// grouped criterion matches it).
bool append_value_group(std::string& key, const Value& v) {
  if (const std::optional<double> n = v.to_number()) {
    if (std::isnan(*n)) return false;
    append_number_group(key, *n);
  } else {
    append_text_group(key, v.to_text());
  }
  return true;
}

// The one group a plain equality criterion matches, when there is one: a finite, non-zero number
// matches exactly the values with that number, and a text without a number (other than the
// texts a number, a boolean or Empty can give) exactly the values without a number that have
// that text. Neither matches Empty.
bool append_criterion_group(std::string& key, const Criterion& criterion, const Value& v) {
  if (!criterion.is_plain()) return false;
  if (const std::optional<double> n = v.to_number()) {
    if (!std::isfinite(*n) || *n == 0) return false;
    append_number_group(key, *n);
    return true;
  }
  const std::string text = v.to_text();
  if (text_of_a_number(text)) return false;
  append_text_group(key, text);
  return true;
}

// Tallies every combination of groups at once, each adding its values in position order as
// `tally` does; positions where every list is Empty match no grouped criterion.
void group_tallies(RangeMemo::Criteria& m, const Expanded* sum_range) {
  std::uint64_t limit = sum_range ? sum_range->length : std::numeric_limits<std::uint64_t>::max();
  std::vector<const Expanded*> lists;
  if (sum_range) lists.push_back(sum_range);
  std::vector<Cursor> cursors;
  for (const Expanded& range : m.ranges) {
    limit = std::min(limit, range.length);
    lists.push_back(&range);
    cursors.emplace_back(range);
  }
  std::optional<Cursor> sum_cursor;
  if (sum_range) sum_cursor.emplace(*sum_range);
  std::string key;
  for (const std::uint64_t position : populated_positions(lists, limit)) {
    const std::optional<double> n = sum_cursor ? sum_cursor->at(position).to_number() : 0.0;
    if (!n) continue;
    key.clear();
    if (!std::ranges::all_of(cursors, [&](Cursor& c) { return append_value_group(key, c.at(position)); })) continue;
    Tally& group = m.by_group[key];
    group.sum += *n;
    ++group.count;
  }
  m.grouped = true;
}

// The tally of the criteria `values` (one per kept range) over lists holding final values.
Tally memo_tally(RangeMemo::Criteria& m, const std::vector<Value>& values) {
  std::vector<Criterion> criteria;
  for (const Value& v : values) criteria.emplace_back(v);
  const Expanded* sum_range = m.counting ? nullptr : &m.sum;
  std::string key;
  bool grouped = true;
  for (std::size_t i = 0; i < values.size() && grouped; ++i) grouped = append_criterion_group(key, criteria[i], values[i]);
  if (grouped) {
    if (!m.grouped) group_tallies(m, sum_range);
    const auto it = m.by_group.find(key);
    return it == m.by_group.end() ? Tally{} : it->second;
  }
  key.clear();
  for (const Value& v : values) append_text_group(key, criterion_key(v));
  const auto [it, inserted] = m.by_criteria.try_emplace(key);
  if (inserted) {
    std::vector<const Expanded*> ranges;
    for (const Expanded& range : m.ranges) ranges.push_back(&range);
    it->second = tally(sum_range, ranges, criteria);
  }
  return it->second;
}

// Keeps the lists of a call that read them all with final values, once its ranges are met again.
void keep_lists(RangeMemo::Criteria* memo, std::uint64_t cycle_reads_before, Evaluator& ev,
                std::vector<Expanded>& ranges, const Expanded* sum) {
  if (!memo || memo->uses < 2 || ev.cycle_reads() != cycle_reads_before) return;
  if (sum) memo->sum = *sum;
  memo->ranges = std::move(ranges);
  memo->filled = true;
}

// SUMIF (mode 0), COUNTIF (1), AVERAGEIF (2): range, criterion[, sum_range].
Value single_criterion(Evaluator& ev, Args args, int mode) {
  const bool counting = mode == 1;
  const Expr* sum_arg = counting ? nullptr : args.size() >= 3 ? args[2] : args[0];
  RangeMemo::Criteria* memo = criteria_memo(ev, sum_arg, args.first(1));
  Tally t;
  if (memo && memo->filled) {
    // Both ranges hold final values, so walking them would evaluate nothing: the criterion can
    // be evaluated first.
    t = memo_tally(*memo, {ev.eval(*args[1])});
  } else {
    const std::uint64_t cycle_reads = ev.cycle_reads();
    std::vector<Expanded> ranges;
    ranges.push_back(expand(ev, *args[0]));
    const std::vector<Criterion> criteria{Criterion(ev.eval(*args[1]))};
    std::optional<Expanded> own_sum_range;
    if (!counting && args.size() >= 3) own_sum_range = expand(ev, *args[2]);
    const Expanded* sum_range = counting ? nullptr : own_sum_range ? &*own_sum_range : &ranges[0];
    t = tally(sum_range, ranges, criteria);
    keep_lists(memo, cycle_reads, ev, ranges, sum_range);
  }
  if (counting) return Value::number(t.count);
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

// COUNTIFS (sum_arg null: pairs from the first argument) and SUMIFS/AVERAGEIFS (the sum range
// first, then the pairs): the tally, or the first error criterion.
std::expected<Tally, ErrorKind> criteria_tally(Evaluator& ev, Args args, bool counting) {
  const Args pairs = counting ? args : args.subspan(1);
  std::vector<const Expr*> range_args;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) range_args.push_back(pairs[i]);
  RangeMemo::Criteria* memo = criteria_memo(ev, counting ? nullptr : args[0], range_args);
  if (memo && memo->filled) {
    // Every range holds final values: only the criteria are evaluated, in their order.
    std::vector<Value> values;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      values.push_back(ev.eval(*pairs[i + 1]));
      if (values.back().is_error()) return std::unexpected(values.back().as_error());
    }
    return memo_tally(*memo, values);
  }
  const std::uint64_t cycle_reads = ev.cycle_reads();
  std::optional<Expanded> sum_range;
  if (!counting) sum_range = expand(ev, *args[0]);
  std::vector<Expanded> ranges;
  std::vector<Criterion> criteria;
  if (const auto e = criteria_pairs(ev, pairs, ranges, criteria)) return std::unexpected(*e);
  const Tally t = tally(sum_range ? &*sum_range : nullptr, ranges, criteria);
  keep_lists(memo, cycle_reads, ev, ranges, sum_range ? &*sum_range : nullptr);
  return t;
}

Value builtin_countifs(Evaluator& ev, Args args) {
  const auto t = criteria_tally(ev, args, true);
  return t ? Value::number(t->count) : Value::error(t.error());
}

// SUMIFS (average false) and AVERAGEIFS: sum_range, range1, criterion1, ...
Value multiple_criteria(Evaluator& ev, Args args, bool average) {
  const auto t = criteria_tally(ev, args, false);
  if (!t) return Value::error(t.error());
  if (!average) return Value::number(t->sum);
  if (t->count == 0) return Value::error(ErrorKind::DivZero);
  return Value::number(t->sum / t->count);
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
