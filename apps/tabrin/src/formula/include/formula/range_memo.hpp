// Work that range-heavy built-ins keep for the rest of one recalculation (owned by the
// evaluator, reached through Evaluator::range_memo()).
//
// Every answer taken from here is exactly the answer the plain walk of the range would give at
// that moment, because of three rules:
//   - a memo only covers cells that were read with their final value: the walk that filled it
//     evaluated them itself (in the plain walk's order) and no cell under evaluation was read
//     meanwhile (Evaluator::cycle_reads unchanged), so re-reading them evaluates nothing;
//   - a memo is extended only by the walk a call would do anyway, from where the memo ends, so no
//     cell is evaluated earlier than the plain walk would evaluate it;
//   - running sums are kept per first row (never subtracted), so each is the very sum, in the very
//     order, that the walk from that first row computes.
// Ranges met only once keep nothing but a use count: the first call walks plainly.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/expr.hpp"
#include "formula/formula_memory.hpp"
#include "formula/value.hpp"

namespace tabrin::formula {

class Evaluator;

// ---- Shared by the criteria functions and their memo ----

// One argument expanded: its length (a range's area, else 1) and the values of its cells with
// input, by row-major position. Every other position holds Empty.
struct Expanded {
  std::uint64_t length = 0;
  LongVector<std::pair<std::uint64_t, Value>> cells;
};

// What the criteria functions add up: the sum of the matching numbers and how many there were.
struct Tally {
  double sum = 0;
  double count = 0;
};

// ---- SUM, PRODUCT, AVERAGE, MIN, MAX, COUNT, COUNTA and COUNTBLANK over one range ----

// The totals of a walk over a range in row-major order. Adding up (the walk stops at the first
// error, which is kept): over the numbers, booleans as 1 or 0, their sum from 0 and product from
// 1 in that order, their count, the smallest and largest that are not NaN (from plus and minus
// infinity; `ordered` is false while all were NaN). Counting (the walk reads every cell): the
// values that are numbers, and those that are not Empty.
struct RangeTotals {
  double sum = 0;
  double product = 1;
  double count = 0;
  double min = INFINITY;
  double max = -INFINITY;
  bool ordered = false;
  std::optional<ErrorKind> error;
  double numbers = 0;
  double filled = 0;

  void add(double x) {
    sum += x;
    product *= x;
    ++count;
    if (std::isnan(x)) return;  // NaN never wins
    ordered = true;
    if (x < min) min = x;
    if (x > max) max = x;
  }
};

// The totals of `rect` from the running totals kept for its columns and first row, extended by
// walking the rows not covered yet; `counting` selects the counts instead of the adding up. None
// when no memo applies (memo off, small or new range): the caller walks plainly.
std::optional<RangeTotals> memo_range_totals(Evaluator& ev, const Rect& rect, bool counting = false);

// ---- Lookups ----

// The answer of a search along `line` (one column or one row) for `key`: used false when no
// index applies (the caller scans plainly); else the position found, if any.
struct LineAnswer {
  bool used = false;
  std::optional<std::uint64_t> position;
};
// Exact: the first position whose value equals the key (values_equal).
LineAnswer memo_exact_search(Evaluator& ev, const Rect& line, const Value& key);
// Approximate: passing over empty cells, the last position of the run from the start whose
// values are at most the key (ascending) or at least the key (descending).
LineAnswer memo_run_search(Evaluator& ev, const Rect& line, const Value& key, bool ascending);

// ---- The memo itself ----

struct RangeMemo {
  // Off: every built-in walks its ranges plainly (tests compare both ways).
  bool enabled = true;

  // Running totals over the columns [c0, c1] from row r0 down.
  struct TotalsKey {
    std::uint32_t c0, c1, r0;
    bool counting;
    friend bool operator==(const TotalsKey&, const TotalsKey&) = default;
  };
  struct Totals {
    struct Mark {
      std::uint32_t row;  // the totals after this row (rows without input have no mark)
      RangeTotals totals;
    };
    std::uint32_t uses = 0;
    std::uint64_t next_row = 0;  // rows [r0, next_row) are covered; 0 until the first extension
    LongVector<Mark> marks;      // ascending rows, all below next_row
    std::optional<ErrorKind> error;  // the first error, met at next_row (nothing is covered past it)
  };

  // First positions of the values along one line, over the positions [0, covered).
  struct ExactIndex {
    std::uint32_t uses = 0;
    std::uint64_t covered = 0;
    std::unordered_map<double, std::uint64_t> numbers;       // values with a number (not NaN; -0 as 0)
    std::unordered_map<std::string, std::uint64_t> texts;    // others, by ASCII lower-cased text
  };

  // The values with input along one line over the positions [0, covered), while they all have
  // numbers: their positions and the running largest and smallest (NaN counting as above and
  // below every number, as it stops both searches). `closed` once a value without a number was
  // met at `covered`: the index ends there.
  struct RunIndex {
    std::uint32_t uses = 0;
    std::uint64_t covered = 0;
    bool closed = false;
    LongVector<std::uint64_t> positions;
    LongVector<double> running_max, running_min;
  };

  // The criteria functions (SUMIF, COUNTIF, AVERAGEIF and the *IFS) over their criteria ranges
  // and sum range (none: counting).
  struct CriteriaKey {
    std::vector<Rect> ranges;
    Rect sum;
    bool counting = false;
    friend bool operator==(const CriteriaKey&, const CriteriaKey&) = default;
  };
  struct Criteria {
    std::uint32_t uses = 0;
    bool counting = false;
    bool filled = false;  // the lists hold final values
    std::vector<Expanded> ranges;
    Expanded sum;  // unused when counting
    // Tallies for plain equality criteria, by the combination of groups they match (built on
    // first need): per range, a value's number (not NaN; -0 as 0) or, without one, its text.
    bool grouped = false;
    std::unordered_map<std::string, Tally> by_group;
    // Tallies of other criteria, by the criteria's values.
    std::unordered_map<std::string, Tally> by_criteria;
  };

  struct Hash {
    std::size_t operator()(const TotalsKey& k) const noexcept { return mix(k.c0, k.c1, k.r0, k.counting); }
    std::size_t operator()(const Rect& r) const noexcept { return mix(r.c0, r.r0, r.c1, r.r1); }
    std::size_t operator()(const CriteriaKey& k) const noexcept {
      std::size_t h = mix((*this)(k.sum), k.counting, k.ranges.size(), 1);
      for (const Rect& r : k.ranges) h = mix(h, (*this)(r), 0, 2);
      return h;
    }
    static std::size_t mix(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) noexcept {
      std::uint64_t h = 0x9e3779b97f4a7c15ULL;
      for (const std::uint64_t x : {a, b, c, d}) {
        h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
      }
      return static_cast<std::size_t>(h);
    }
  };

  // Node-based maps: an entry stays where it is while nested calls add others.
  std::unordered_map<TotalsKey, Totals, Hash> totals;
  std::unordered_map<Rect, ExactIndex, Hash> exact;
  std::unordered_map<Rect, RunIndex, Hash> runs;
  std::unordered_map<CriteriaKey, Criteria, Hash> criteria;
};

// A key telling criterion values apart exactly (tag and payload).
std::string criterion_key(const Value& criterion);

// Whether `text` (compared ignoring ASCII case) is a text that a value with a number can give
// without reading as a number itself: the empty text, the infinities, "#NUM!", "TRUE", "FALSE".
// Any other text that reads as no number equals the text of no value that has a number.
bool text_of_a_number(std::string_view text);

}  // namespace tabrin::formula
