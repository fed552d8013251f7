#include "formula/range_memo.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "formula/evaluator.hpp"

namespace tabrin::formula {

namespace {

// Ranges smaller than this are walked plainly: a memo would cost more than the walk.
constexpr std::uint64_t kMinCells = 32;

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

double number_key(double x) { return x == 0 ? 0.0 : x; }

// The part of `line` from position `first` on.
Rect line_from(const Rect& line, std::uint64_t first) {
  return line.c0 == line.c1 ? Rect{line.c0, line.r0 + static_cast<std::uint32_t>(first), line.c0, line.r1}
                            : Rect{line.c0 + static_cast<std::uint32_t>(first), line.r0, line.c1, line.r0};
}

}  // namespace

// A finite number's text is its digits (which read back as a number in any ASCII case); the other
// texts a value with a number gives are these, and a numeric text reads as a number itself.
bool text_of_a_number(std::string_view text) {
  const std::string lower = ascii_lower(std::string(text));
  return lower.empty() || lower == "∞" || lower == "-∞" || lower == "#num!" || lower == "true" || lower == "false";
}

// ---- Running totals ----

std::optional<RangeTotals> memo_range_totals(Evaluator& ev, const Rect& rect, bool counting) {
  RangeMemo& memo = ev.range_memo();
  if (!memo.enabled || rect.area() < kMinCells) return std::nullopt;
  RangeMemo::Totals& t = memo.totals[RangeMemo::TotalsKey{rect.c0, rect.c1, rect.r0, counting}];
  if (t.uses < 2 && ++t.uses < 2) return std::nullopt;
  if (t.next_row == 0) t.next_row = rect.r0;

  // The totals after the last row with input among the marks [0, end).
  const auto totals_of = [&](auto end) {
    return end != t.marks.begin() ? std::prev(end)->totals : RangeTotals{};
  };
  if (t.error && rect.r1 >= t.next_row) {
    RangeTotals failed;
    failed.error = t.error;
    return failed;
  }
  if (rect.r1 < t.next_row) {
    return totals_of(std::upper_bound(t.marks.begin(), t.marks.end(), rect.r1,
                                      [](std::uint32_t r, const RangeMemo::Totals::Mark& m) { return r < m.row; }));
  }

  // Walk the rows not covered yet, exactly as the plain walk goes on after the covered ones
  // (which it would only read). Totals are recorded row by row while the walk stays clean.
  RangeTotals out = totals_of(t.marks.end());
  const std::uint64_t first = t.next_row;
  const std::uint64_t width = rect.width();
  std::uint64_t covered = first;  // where this walk believes the memo ends
  bool clean = true;
  bool in_row = false;
  std::uint64_t row = first;
  std::uint64_t seen = ev.cycle_reads();
  // Records that the rows below `end` are done. A nested call may not have moved the memo on
  // (it could only by reading the cell under evaluation, which is not clean anyway).
  const auto commit = [&](std::uint64_t end) {
    if (!clean) return;
    if (t.next_row != covered || t.error) {
      clean = false;
      return;
    }
    if (in_row) t.marks.push_back({static_cast<std::uint32_t>(row), out});
    t.next_row = covered = end;
  };
  const Rect rest{rect.c0, static_cast<std::uint32_t>(first), rect.c1, rect.r1};
  const auto walk = ev.for_each_cell(rest, [&](std::uint64_t position, const Value& v) {
    const std::uint64_t here = first + position / width;
    if (!in_row || here != row) {
      commit(here);
      row = here;
      in_row = true;
    }
    if (ev.cycle_reads() != seen) clean = false;
    seen = ev.cycle_reads();
    if (counting) {
      if (v.is_number()) ++out.numbers;
      if (!v.is_empty()) ++out.filled;
      return true;
    }
    switch (v.tag()) {
      case Value::Tag::Number: out.add(v.as_number()); return true;
      case Value::Tag::Bool: out.add(v.as_bool() ? 1.0 : 0.0); return true;
      case Value::Tag::Error:
        out.error = v.as_error();
        if (clean && t.next_row == covered && covered == row) t.error = out.error;
        return false;
      default: return true;
    }
  });
  if (!walk.stopped) commit(std::uint64_t{rect.r1} + 1);
  return out;
}

// ---- Exact lookups ----

LineAnswer memo_exact_search(Evaluator& ev, const Rect& line, const Value& key) {
  RangeMemo& memo = ev.range_memo();
  if (!memo.enabled || line.area() < kMinCells) return {};
  // Keys that an empty cell matches, and keys whose text a value with a number could give, are
  // left to the plain scan: the index keeps numbers and texts apart.
  if (values_equal(Value::empty(), key)) return {};
  const std::optional<double> key_number = key.to_number();
  std::string key_text;
  if (key_number) {
    if (!std::isfinite(*key_number)) return {};
  } else {
    key_text = ascii_lower(key.to_text());
    if (text_of_a_number(key_text)) return {};
  }
  RangeMemo::ExactIndex& ix = memo.exact[line];
  if (ix.uses < 2 && ++ix.uses < 2) return {};

  const auto find = [&]() -> std::optional<std::uint64_t> {
    if (key_number) {
      const auto it = ix.numbers.find(number_key(*key_number));
      if (it != ix.numbers.end()) return it->second;
    } else {
      const auto it = ix.texts.find(key_text);
      if (it != ix.texts.end()) return it->second;
    }
    return std::nullopt;
  };
  if (const auto found = find()) return {true, found};
  const std::uint64_t area = line.area();
  if (ix.covered >= area) return {true, std::nullopt};

  // Scan on from where the index ends, as the plain scan would after reading the covered part,
  // indexing each cell read cleanly; stop at the first match like the plain scan.
  const std::uint64_t first = ix.covered;
  const Rect rest = line_from(line, first);
  bool clean = true;
  std::uint64_t seen = ev.cycle_reads();
  std::optional<std::uint64_t> found;
  const auto walk = ev.for_each_cell(rest, [&](std::uint64_t offset, const Value& v) {
    const std::uint64_t position = first + offset;
    if (ev.cycle_reads() != seen) clean = false;
    seen = ev.cycle_reads();
    // Nested calls only move the index up to the cell under evaluation, never past it.
    if (clean && ix.covered <= position) {
      if (const std::optional<double> n = v.to_number()) {
        if (!std::isnan(*n)) ix.numbers.try_emplace(number_key(*n), position);
      } else {
        ix.texts.try_emplace(ascii_lower(v.to_text()), position);
      }
      ix.covered = position + 1;
    } else {
      clean = false;
    }
    if (values_equal(v, key)) {
      found = position;
      return false;
    }
    return true;
  });
  if (!walk.stopped && clean && ix.covered <= area) ix.covered = area;
  return {true, found};
}

LineAnswer memo_run_search(Evaluator& ev, const Rect& line, const Value& key, bool ascending) {
  RangeMemo& memo = ev.range_memo();
  if (!memo.enabled || line.area() < kMinCells) return {};
  // Only finite numeric keys: against numbers the comparison is then plain number order, and a
  // NaN value stops the run whatever the key.
  const std::optional<double> k = key.to_number();
  if (!k || !std::isfinite(*k)) return {};
  RangeMemo::RunIndex& ix = memo.runs[line];
  if (ix.uses < 2 && ++ix.uses < 2) return {};

  // The first indexed value that ends the run, if the run ends inside the covered part.
  std::size_t end = 0;
  if (ascending) {
    end = static_cast<std::size_t>(std::upper_bound(ix.running_max.begin(), ix.running_max.end(), *k) -
                                   ix.running_max.begin());
  } else {
    end = static_cast<std::size_t>(
        std::partition_point(ix.running_min.begin(), ix.running_min.end(), [&](double m) { return m >= *k; }) -
        ix.running_min.begin());
  }
  std::optional<std::uint64_t> found;
  if (end > 0) found = ix.positions[end - 1];
  if (end < ix.positions.size() || ix.covered >= line.area()) return {true, found};

  // The run goes on past the covered part: scan on as the plain scan would, from the state it
  // would have there, extending the index with each cell read cleanly.
  const std::uint64_t first = ix.covered;
  bool clean = true;
  std::uint64_t seen = ev.cycle_reads();
  const auto walk = ev.for_each_cell(line_from(line, first), [&](std::uint64_t offset, const Value& v) {
    const std::uint64_t position = first + offset;
    if (ev.cycle_reads() != seen) clean = false;
    seen = ev.cycle_reads();
    if (clean && !ix.closed && ix.covered <= position) {
      if (v.is_empty()) {
        ix.covered = position + 1;
      } else if (const std::optional<double> n = v.to_number()) {
        const double high = std::isnan(*n) ? INFINITY : *n;
        const double low = std::isnan(*n) ? -INFINITY : *n;
        ix.running_max.push_back(ix.running_max.empty() ? high : std::max(ix.running_max.back(), high));
        ix.running_min.push_back(ix.running_min.empty() ? low : std::min(ix.running_min.back(), low));
        ix.positions.push_back(position);
        ix.covered = position + 1;
      } else {
        ix.closed = true;
      }
    } else {
      clean = false;
    }
    if (v.is_empty()) return true;
    const bool in_run = ascending ? value_less_or_equal(v, key) : value_less_or_equal(key, v);
    if (!in_run) return false;
    found = position;
    return true;
  });
  if (!walk.stopped && clean && !ix.closed && ix.covered <= line.area()) ix.covered = line.area();
  return {true, found};
}

// ---- Criteria ----

std::string criterion_key(const Value& criterion) {
  std::string key(1, static_cast<char>(criterion.tag()));
  switch (criterion.tag()) {
    case Value::Tag::Empty: break;
    case Value::Tag::Number: {
      const double x = criterion.as_number();
      char bytes[sizeof x];
      std::memcpy(bytes, &x, sizeof x);
      key.append(bytes, sizeof x);
      break;
    }
    case Value::Tag::Text: key += criterion.as_text(); break;
    case Value::Tag::Bool: key += criterion.as_bool() ? '1' : '0'; break;
    case Value::Tag::Error: key += static_cast<char>(criterion.as_error()); break;
  }
  return key;
}

}  // namespace tabrin::formula
