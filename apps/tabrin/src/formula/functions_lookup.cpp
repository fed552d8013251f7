// Lookup functions: VLOOKUP, HLOOKUP, INDEX, MATCH, CHOOSE. Their table arguments are read as
// rectangles with `reference_rect`, never evaluated as a whole; only the cells a search reaches
// are evaluated, in scan order.
#include <cstdint>
#include <optional>

#include "formula/evaluator.hpp"
#include "formula/functions.hpp"
#include "formula/range_memo.hpp"
#include "model/numeric.hpp"

namespace tabrin::formula {

namespace {

enum class Search : std::uint8_t {
  Exact,       // the first cell equal to the key
  Ascending,   // the last cell of the run that is at most the key
  Descending,  // the last cell of the run that is at least the key
};

// The zero-based position of the answer along `line` (one row or one column), or none.
// Approximate searches pass over empty cells, so a sorted list followed by empty cells answers
// from its last filled cell. An exact search can match an empty cell (the key 0, or the empty
// text), and then the first empty cell counts like any other.
std::optional<std::uint64_t> search_line(Evaluator& ev, const Rect& line, const Value& key, Search mode) {
  std::optional<std::uint64_t> found;
  if (mode == Search::Exact) {
    if (const LineAnswer answer = memo_exact_search(ev, line, key); answer.used) return answer.position;
    const bool empty_matches = values_equal(Value::empty(), key);
    std::uint64_t next = 0;  // the first position not yet accounted for
    ev.for_each_cell(line, [&](std::uint64_t position, const Value& v) {
      if (empty_matches && position > next) {
        found = next;  // an empty cell before this one
        return false;
      }
      if (values_equal(v, key)) {
        found = position;
        return false;
      }
      next = position + 1;
      return true;
    });
    if (!found && empty_matches && next < line.area()) found = next;
    return found;
  }
  if (const LineAnswer answer = memo_run_search(ev, line, key, mode == Search::Ascending); answer.used)
    return answer.position;
  ev.for_each_cell(line, [&](std::uint64_t position, const Value& v) {
    if (v.is_empty()) return true;
    const bool in_run = mode == Search::Ascending ? value_less_or_equal(v, key) : value_less_or_equal(key, v);
    if (!in_run) return false;
    found = position;
    return true;
  });
  return found;
}

// A whole-number argument: truncated and saturated, none when the value has no number.
std::optional<std::int64_t> whole_number(const Value& v) {
  const auto n = v.to_number();
  if (!n) return std::nullopt;
  return model::saturating_cast<std::int64_t>(*n);
}

// VLOOKUP and HLOOKUP (horizontal): key, table, index[, exact].
Value lookup_in_table(Evaluator& ev, Args args, bool horizontal) {
  const Value key = ev.eval(*args[0]);
  if (key.is_error()) return key;
  const auto table = reference_rect(*args[1]);
  if (!table) return Value::error(ErrorKind::Ref);
  const auto index = whole_number(ev.eval(*args[2]));
  if (!index || *index < 1) return Value::error(ErrorKind::Value);
  const std::uint64_t extent = horizontal ? table->height() : table->width();
  if (static_cast<std::uint64_t>(*index) > extent) return Value::error(ErrorKind::Ref);
  bool exact = false;
  if (args.size() >= 4) {
    const auto flag = ev.eval(*args[3]).to_number();
    exact = flag && *flag == 0;
  }
  const Rect line = horizontal ? Rect{table->c0, table->r0, table->c1, table->r0}
                               : Rect{table->c0, table->r0, table->c0, table->r1};
  const auto found = search_line(ev, line, key, exact ? Search::Exact : Search::Ascending);
  if (!found) return Value::error(ErrorKind::NA);
  // Both offsets lie inside the table, so the sums stay within 32 bits.
  const auto offset = static_cast<std::uint32_t>(*index - 1);
  const auto along = static_cast<std::uint32_t>(*found);
  return horizontal ? ev.eval_cell(table->c0 + along, table->r0 + offset)
                    : ev.eval_cell(table->c0 + offset, table->r0 + along);
}

Value builtin_vlookup(Evaluator& ev, Args args) { return lookup_in_table(ev, args, false); }
Value builtin_hlookup(Evaluator& ev, Args args) { return lookup_in_table(ev, args, true); }

// INDEX(reference, n[, m]).
Value builtin_index(Evaluator& ev, Args args) {
  const auto rect = reference_rect(*args[0]);
  if (!rect) return Value::error(ErrorKind::Ref);
  const std::int64_t n = args.size() >= 2 ? whole_number(ev.eval(*args[1])).value_or(0) : 0;
  std::optional<std::int64_t> m;
  if (args.size() >= 3) m = whole_number(ev.eval(*args[2]));
  std::int64_t row = n;
  std::int64_t col = 1;
  if (m) {
    col = *m;
  } else if (rect->height() == 1) {
    row = 1;
    col = n;
  }
  if (row < 1 || col < 1) return Value::error(ErrorKind::Value);
  if (static_cast<std::uint64_t>(row) > rect->height() || static_cast<std::uint64_t>(col) > rect->width())
    return Value::error(ErrorKind::Ref);
  return ev.eval_cell(rect->c0 + static_cast<std::uint32_t>(col - 1), rect->r0 + static_cast<std::uint32_t>(row - 1));
}

// MATCH(key, range[, type]): an error key is compared by its label.
Value builtin_match(Evaluator& ev, Args args) {
  const Value key = ev.eval(*args[0]);
  const auto rect = reference_rect(*args[1]);
  if (!rect) return Value::error(ErrorKind::NA);
  std::int64_t type = 1;
  if (args.size() >= 3) type = whole_number(ev.eval(*args[2])).value_or(1);
  const Rect line = rect->height() == 1 ? *rect : Rect{rect->c0, rect->r0, rect->c0, rect->r1};
  const Search mode = type == 0 ? Search::Exact : type > 0 ? Search::Ascending : Search::Descending;
  const auto found = search_line(ev, line, key, mode);
  if (!found) return Value::error(ErrorKind::NA);
  return Value::number(static_cast<double>(*found + 1));
}

// CHOOSE(index, value1, ...): only the chosen value is evaluated.
Value builtin_choose(Evaluator& ev, Args args) {
  const auto index = whole_number(ev.eval(*args[0]));
  if (!index || *index < 1 || static_cast<std::uint64_t>(*index) >= args.size()) return Value::error(ErrorKind::Value);
  return ev.eval(*args[static_cast<std::size_t>(*index)]);
}

constexpr FunctionSpec kFunctions[] = {
    {"VLOOKUP", Family::Lookup, 3, ErrorKind::Error, kNoMaximum, &builtin_vlookup},
    {"HLOOKUP", Family::Lookup, 3, ErrorKind::Error, kNoMaximum, &builtin_hlookup},
    {"INDEX", Family::Lookup, 1, ErrorKind::Ref, kNoMaximum, &builtin_index},
    {"MATCH", Family::Lookup, 2, ErrorKind::Error, kNoMaximum, &builtin_match},
    {"CHOOSE", Family::Lookup, 1, ErrorKind::Value, kNoMaximum, &builtin_choose},
};

}  // namespace

std::span<const FunctionSpec> lookup_functions() { return kFunctions; }

}  // namespace tabrin::formula
