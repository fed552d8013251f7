// The range memo (running totals and counts, lookup indexes, criteria lists) must give exactly
// what the plain walks give: every sheet here is evaluated with the memo on and off, in row-major
// order and in other orders, and every value must agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formula/evaluator.hpp"
#include "formula/range_memo.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula {
namespace {

using Cells = std::vector<std::pair<std::string, std::string>>;

RawInputs inputs_of(const Cells& cells) {
  RawInputs inputs;
  for (const auto& [ref, raw] : cells) {
    const auto pos = model::parse_cell_ref(ref);
    EXPECT_TRUE(pos.has_value()) << ref;
    if (pos) inputs[*pos] = raw;
  }
  return inputs;
}

std::string ref(std::uint32_t col, std::uint32_t row) { return model::cell_ref_text(col, row); }

bool same_bits(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number())
    return std::bit_cast<std::uint64_t>(a.as_number()) == std::bit_cast<std::uint64_t>(b.as_number());
  return a == b;
}

std::string describe(const Value& v) {
  if (!v.is_number()) return v.to_text();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v.as_number());
  return buf;
}

// Evaluates `order` first (cell by cell, as references from outside would), then everything;
// `keep` receives the memo as the recalculation left it.
ValueMap evaluate(const RawInputs& inputs, bool memo, const std::vector<model::CellPos>& order,
                  RangeMemo* keep = nullptr) {
  Evaluator ev(inputs);
  ev.range_memo().enabled = memo;
  for (const model::CellPos& pos : order) ev.eval_cell(pos.col, pos.row);
  ValueMap values = std::move(ev).evaluate_all();
  if (keep) *keep = ev.range_memo();  // the memo outlives the values handed out
  return values;
}

// Every value with the memo equals the value without it; returns the memo's values.
ValueMap expect_same(const RawInputs& inputs, const std::vector<model::CellPos>& order = {},
                     const std::string& label = "", RangeMemo* keep = nullptr) {
  const ValueMap plain = evaluate(inputs, false, order);
  const ValueMap memo = evaluate(inputs, true, order, keep);
  EXPECT_EQ(plain.size(), memo.size());
  for (const auto& [pos, value] : plain) {
    const auto it = memo.find(pos);
    if (it == memo.end()) {
      ADD_FAILURE() << label << " missing " << ref(pos.col, pos.row);
      continue;
    }
    EXPECT_TRUE(same_bits(value, it->second))
        << label << " at " << pos.col << "," << pos.row + 1 << ": plain " << describe(value) << ", memo "
        << describe(it->second) << " (" << inputs.at(pos) << ")";
  }
  return memo;
}

Value at(const ValueMap& values, const char* cell) { return values.at(*model::parse_cell_ref(cell)); }

// Column A holds 40 numbers whose sums depend on the order of addition.
Cells numbers_column() {
  Cells cells;
  for (std::uint32_t r = 0; r < 40; ++r) cells.emplace_back(ref(0, r), r % 3 == 0 ? "1e16" : r % 3 == 1 ? "0.1" : "-1e16");
  return cells;
}

TEST(RangeMemo, RunningTotalsShareTheirStart) {
  Cells cells = numbers_column();
  cells.emplace_back("A7", "text");   // skipped
  cells.emplace_back("A9", "TRUE");   // counted as 1
  cells.emplace_back("A12", "");      // empty
  cells.emplace_back("A40", "=SQRT(-1)");  // NaN
  for (std::uint32_t r = 0; r < 40; ++r) {
    const std::string n = std::to_string(r + 1);
    cells.emplace_back(ref(1, r), "=SUM($A$1:A" + n + ")");
    cells.emplace_back(ref(2, r), "=AVERAGE($A$1:A" + n + ")");
    cells.emplace_back(ref(4, r), "=MIN($A$1:A" + n + ")");
    cells.emplace_back(ref(5, r), "=MAX($A$5:A" + n + ")");
    cells.emplace_back(ref(6, r), "=PRODUCT($A$1:A" + n + ")");
    cells.emplace_back(ref(7, r), "=COUNT($A$1:A" + n + ")");
    cells.emplace_back(ref(8, r), "=COUNTA($A$1:A" + n + ")");
    cells.emplace_back(ref(9, r), "=COUNTBLANK($A$1:A" + n + ")");
  }
  cells.emplace_back("D1", "=SUM($A$1:$A$40)");
  cells.emplace_back("D2", "=MAX($A$40:A40)");  // only NaN: NaN
  cells.emplace_back("D3", "=MIN($A$7:A7)");    // only a text: 0
  const RawInputs inputs = inputs_of(cells);
  const ValueMap values = expect_same(inputs);
  // The sum in row order from the first row, independently.
  double sum = 0, count = 0;
  for (std::uint32_t r = 0; r < 39; ++r) {
    const Value v = parse_literal(inputs.at({0, r}));
    if (v.is_number()) sum += v.as_number(), ++count;
    if (v.is_bool()) sum += v.as_bool(), ++count;
  }
  EXPECT_TRUE(std::isnan(at(values, "B40").as_number()));
  EXPECT_TRUE(same_bits(at(values, "B39"), Value::number(sum)));
  EXPECT_TRUE(same_bits(at(values, "C39"), Value::number(sum / count)));
  EXPECT_TRUE(std::isnan(at(values, "D1").as_number()));
  EXPECT_TRUE(std::isnan(at(values, "D2").as_number()));
  EXPECT_EQ(at(values, "D3"), Value::number(0));
  EXPECT_EQ(at(values, "E40"), Value::number(-1e16));
  EXPECT_EQ(at(values, "F40"), Value::number(1e16));
  EXPECT_EQ(at(values, "H40"), Value::number(37));  // not the text, the boolean, the empty cell
  EXPECT_EQ(at(values, "I40"), Value::number(39));
  EXPECT_EQ(at(values, "J40"), Value::number(1));

  // The memo did the work: the running totals cover the column.
  RangeMemo memo;
  evaluate(inputs, true, {}, &memo);
  const auto& totals = memo.totals.at(RangeMemo::TotalsKey{0, 0, 0, false});
  EXPECT_EQ(totals.next_row, 40u);
  EXPECT_FALSE(totals.error);
}

TEST(RangeMemo, FirstErrorInOrderAndRowsAbove) {
  Cells cells = numbers_column();
  cells.emplace_back("A15", "=1/0");
  cells.emplace_back("A30", "=FOO()");
  for (std::uint32_t r = 0; r < 40; ++r) cells.emplace_back(ref(1, r), "=SUM($A$1:A" + std::to_string(r + 1) + ")");
  // Two columns: the error of the second column in row 15 comes after A15's in row-major order.
  cells.emplace_back("C15", "=1/0");
  cells.emplace_back("D1", "=SUM($A$1:C40)");
  cells.emplace_back("D2", "=SUM($A$1:C14)");
  cells.emplace_back("D3", "=SUM($A$1:C40)");
  const ValueMap values = expect_same(inputs_of(cells));
  EXPECT_TRUE(at(values, "B14").is_number());
  EXPECT_EQ(at(values, "B15"), Value::error(ErrorKind::DivZero));
  EXPECT_EQ(at(values, "B40"), Value::error(ErrorKind::DivZero));
  EXPECT_EQ(at(values, "D3"), Value::error(ErrorKind::DivZero));
  EXPECT_TRUE(at(values, "D2").is_number());
}

TEST(RangeMemo, CyclesThroughTheRangeAreNotRemembered) {
  // A20 reads a running total that spans A20 itself: that walk sees A20 as "#CYCLE!" while A20
  // is under evaluation, but later walks see A20's final value.
  for (const char* a20 : {"=IFERROR(B40, 7)", "=IFERROR(VLOOKUP(5, $A$1:$B$40, 2, 0), 7)",
                          "=IFERROR(SUMIF($A$1:$A$40, 2, $B$1:$B$40), 7)", "=IFERROR(MATCH(\"k\", $A$1:$A$40, 0), 7)",
                          "=B40"}) {
    Cells cells;
    for (std::uint32_t r = 0; r < 40; ++r) {
      cells.emplace_back(ref(0, r), std::to_string(r % 4));
      cells.emplace_back(ref(1, r), "=SUM($A$1:A" + std::to_string(r + 1) + ")");
      cells.emplace_back(ref(2, r), "=VLOOKUP(" + std::to_string(r % 9) + ", $A$1:$B$40, 2, 0)");
      cells.emplace_back(ref(3, r), "=SUMIF($A$1:$A$40, " + std::to_string(r % 5) + ", $B$1:$B$40)");
    }
    cells.emplace_back("A20", a20);
    cells.emplace_back("A21", "k");
    // Met before A20 in row-major order, so that A20's own calls already go through the memo.
    cells.emplace_back("E1", "=SUM($A$1:A35)");
    cells.emplace_back("E2", "=SUMIF($A$1:$A$40, 3, $B$1:$B$40)");
    cells.emplace_back("E3", "=SUMIF($A$1:$A$40, 1, $B$1:$B$40)");
    cells.emplace_back("E4", "=MATCH(\"x\", $A$1:$A$40, 0)");
    const RawInputs inputs = inputs_of(cells);
    // Row-major, and from the bottom up (the running totals and the lookups meet A20 first).
    expect_same(inputs, {}, a20);
    std::vector<model::CellPos> bottom_up;
    for (std::uint32_t r = 40; r-- > 0;)
      for (std::uint32_t c = 4; c-- > 0;) bottom_up.push_back({c, r});
    expect_same(inputs, bottom_up, a20);
  }
}

TEST(RangeMemo, ExactLookupsTakeTheFirstMatchByTheMatchingRules) {
  Cells cells;
  for (std::uint32_t r = 0; r < 40; ++r) {
    cells.emplace_back(ref(0, r), "k" + std::to_string(r % 13));
    cells.emplace_back(ref(1, r), std::to_string(r));
  }
  cells.emplace_back("A3", "ABC");
  cells.emplace_back("A5", "abc");
  cells.emplace_back("A6", "5");       // numeric text: equals the number 5
  cells.emplace_back("A8", "5");
  cells.emplace_back("A9", "=1/0");    // an error cell matches its label as a text key
  cells.emplace_back("A10", "TRUE");   // equals 1
  cells.emplace_back("A11", "=\"∞\""); // the text of an infinite number
  cells.emplace_back("A12", "=2^2000");
  cells.emplace_back("A13", "-0");
  cells.emplace_back("A25", "");       // empty: matched by 0 and the empty text
  const std::vector<std::pair<std::string, Value>> cases = {
      {"=VLOOKUP(\"abc\", $A$1:$B$40, 2, 0)", Value::number(2)},
      {"=VLOOKUP(\"K1\", $A$1:$B$40, 2, FALSE)", Value::number(1)},
      {"=VLOOKUP(5, $A$1:$B$40, 2, 0)", Value::number(5)},
      {"=VLOOKUP(\"5\", $A$1:$B$40, 2, 0)", Value::number(5)},
      {"=VLOOKUP(1, $A$1:$B$40, 2, 0)", Value::number(9)},
      {"=VLOOKUP(\"#DIV/0!\", $A$1:$B$40, 2, 0)", Value::number(8)},
      {"=VLOOKUP(1/0, $A$1:$B$40, 2, 0)", Value::error(ErrorKind::DivZero)},
      {"=MATCH(1/0, $A$1:$A$40, 0)", Value::number(9)},
      {"=VLOOKUP(2^2000, $A$1:$B$40, 2, 0)", Value::number(10)},
      {"=VLOOKUP(\"∞\", $A$1:$B$40, 2, 0)", Value::number(10)},
      {"=VLOOKUP(0, $A$1:$B$40, 2, 0)", Value::number(12)},
      {"=VLOOKUP(\"\", $A$1:$B$40, 2, 0)", Value::number(24)},
      {"=VLOOKUP(\"nothing\", $A$1:$B$40, 2, 0)", Value::error(ErrorKind::NA)},
      {"=MATCH(\"K12\", $A$1:$A$40, 0)", Value::number(26)},
      {"=MATCH(\"k12\", A1:A40, 0)", Value::number(26)},
  };
  for (const auto& [formula, expected] : cases) {
    Cells sheet = cells;
    // Asked several times, so that the index is built and then answers.
    for (std::uint32_t r = 0; r < 3; ++r) sheet.emplace_back(ref(3, r), formula);
    const ValueMap values = expect_same(inputs_of(sheet), {}, formula);
    for (const char* cell : {"D1", "D2", "D3"})
      EXPECT_EQ(at(values, cell), expected) << formula << " " << describe(at(values, cell));
  }

  // HLOOKUP along a row of 40 cells.
  Cells row;
  for (std::uint32_t c = 0; c < 40; ++c) {
    row.emplace_back(ref(c, 0), "h" + std::to_string(c % 7));
    row.emplace_back(ref(c, 1), std::to_string(c));
  }
  for (std::uint32_t r = 2; r < 12; ++r)
    row.emplace_back(ref(0, r), "=HLOOKUP(\"H" + std::to_string(r % 9) + "\", $A$1:$AN$2, 2, 0)");
  const ValueMap values = expect_same(inputs_of(row));
  EXPECT_EQ(at(values, "A4"), Value::number(3));
  EXPECT_EQ(at(values, "A8"), Value::error(ErrorKind::NA));
}

TEST(RangeMemo, ApproximateLookupsStopWhereThePlainScanStops) {
  // Mostly ascending numbers with an unsorted dip, duplicates, empty cells, numeric texts and
  // booleans, a NaN, and further down a text that ends the numeric index.
  Cells cells;
  for (std::uint32_t r = 0; r < 60; ++r) {
    cells.emplace_back(ref(0, r), std::to_string(r / 2) + (r % 3 == 0 ? ".5" : ""));
    cells.emplace_back(ref(1, r), "v" + std::to_string(r));
    cells.emplace_back(ref(2, r), std::to_string(100 - r));  // descending
  }
  cells.emplace_back("A4", "");
  cells.emplace_back("A10", "=\"3\"");  // a numeric text: read as 3
  cells.emplace_back("A12", "TRUE");     // 1
  cells.emplace_back("A20", "");
  cells.emplace_back("A33", "=SQRT(-1)");  // NaN stops every run
  cells.emplace_back("A50", "text");
  cells.emplace_back("C30", "=C29");       // a formula in the descending column
  std::uint32_t row = 0;
  for (const char* key : {"0", "0.7", "3", "4.5", "5.2", "1E9", "-1", "\"4\"", "\"v\"", "A1", "TRUE", "A60"}) {
    for (int repeat = 0; repeat < 2; ++repeat) {
      cells.emplace_back(ref(3, row), std::string("=VLOOKUP(") + key + ", $A$1:$B$60, 2)");
      cells.emplace_back(ref(4, row), std::string("=MATCH(") + key + ", $A$1:$A$60, 1)");
      cells.emplace_back(ref(5, row), std::string("=MATCH(") + key + ", $C$1:$C$60, -1)");
      cells.emplace_back(ref(6, row), std::string("=MATCH(") + key + " * 20, $A$34:$A$60)");
      ++row;
    }
  }
  const RawInputs inputs = inputs_of(cells);
  expect_same(inputs);
  std::vector<model::CellPos> bottom_up;
  for (std::uint32_t r = row; r-- > 0;)
    for (std::uint32_t c = 3; c < 7; ++c) bottom_up.push_back({c, r});
  RangeMemo memo;
  const ValueMap values = expect_same(inputs, bottom_up, "bottom up", &memo);
  EXPECT_EQ(at(values, "E1"), Value::error(ErrorKind::NA));  // 0: A1 holds 0.5
  EXPECT_EQ(at(values, "E5"), Value::number(6));    // 3: A7 holds 3.5
  EXPECT_EQ(at(values, "E11"), Value::number(32));  // 1E9: the NaN in A33 ends the run
  EXPECT_FALSE(memo.runs.at(Rect{0, 0, 0, 59}).positions.empty());
}

TEST(RangeMemo, KeyColumnOfFormulasIsReadInScanOrder) {
  // The key column's formulas are computed by the scans themselves; a lookup asked from the top
  // must not compute key cells below its answer earlier than the scan would.
  Cells cells;
  for (std::uint32_t r = 0; r < 40; ++r) {
    cells.emplace_back(ref(0, r), "=B" + std::to_string(r + 1) + "*2");
    cells.emplace_back(ref(1, r), std::to_string(r));
    cells.emplace_back(ref(2, r), "=IFERROR(MATCH(" + std::to_string((r * 7) % 50) + ", $A$1:$A$40, 0), -1)");
  }
  // A key cell that reads a lookup over its own column: it sees itself under evaluation only if
  // the scan reaches it.
  cells.emplace_back("A30", "=IFERROR(MATCH(8, $A$1:$A$40, 0), 99)");
  cells.emplace_back("A31", "=IFERROR(MATCH(80, $A$1:$A$40, 0), 99)");
  const RawInputs inputs = inputs_of(cells);
  expect_same(inputs);
  std::vector<model::CellPos> bottom_up;
  for (std::uint32_t r = 40; r-- > 0;) bottom_up.push_back({2, r});
  const ValueMap values = expect_same(inputs, bottom_up);
  EXPECT_EQ(at(values, "A30"), Value::number(5));   // A5 = 8 lies above A30
  EXPECT_EQ(at(values, "A31"), Value::number(99));  // the scan reached A31 itself
}

TEST(RangeMemo, CriteriaFunctionsGroupedAndNot) {
  Cells cells;
  const char* kinds[] = {"a", "A", "b", "5", "TRUE", "", "=1/0", "x y", "-0", "7", "=\"\""};
  for (std::uint32_t r = 0; r < 40; ++r) {
    cells.emplace_back(ref(0, r), kinds[r % std::size(kinds)]);
    cells.emplace_back(ref(1, r), r % 5 == 0 ? "note" : r % 7 == 0 ? "TRUE" : std::to_string(r) + ".1");
    cells.emplace_back(ref(2, r), r % 3 == 0 ? "x" : r % 3 == 1 ? "y" : "2");
  }
  const char* criteria[] = {"\"a\"",  "\"A\"",     "5",     "\"5\"",     "TRUE",  "\"TRUE\"", "0",
                            "\"\"",   "\">3\"",    "\"<>a\"", "\"=a\"",  "1/0",   "\"#DIV/0!\"", "\" a\"",
                            "\"x y\"", "A2",       "A6",    "\"<=7\"",   "-0",    "7"};
  std::uint32_t row = 0;
  for (const char* criterion : criteria) {
    for (int repeat = 0; repeat < 2; ++repeat) {
      cells.emplace_back(ref(3, row), std::string("=SUMIF($A$1:$A$40, ") + criterion + ", $B$1:$B$40)");
      cells.emplace_back(ref(4, row), std::string("=COUNTIF($A$1:$A$40, ") + criterion + ")");
      cells.emplace_back(ref(5, row), std::string("=AVERAGEIF($A$1:$A$40, ") + criterion + ", $B$1:$B$20)");
      cells.emplace_back(ref(6, row), std::string("=SUMIF($A$1:$A$40, ") + criterion + ")");
      cells.emplace_back(ref(7, row), std::string("=SUMIFS($B$1:$B$40, $A$1:$A$40, ") + criterion + ", $C$1:$C$40, \"x\")");
      cells.emplace_back(ref(8, row), std::string("=COUNTIFS($A$1:$A$40, ") + criterion + ", $C$1:$C$40, C" +
                                          std::to_string(row % 3 + 1) + ")");
      cells.emplace_back(ref(9, row), std::string("=AVERAGEIFS($B$1:$B$40, $C$1:$C$40, 2, $A$1:$A$40, ") + criterion + ")");
      cells.emplace_back(ref(10, row), std::string("=COUNTIFS($C$1:$C$40, ") + criterion + ", $A$1:$A$40, 1/0)");
      ++row;
    }
  }
  const RawInputs inputs = inputs_of(cells);
  const ValueMap values = expect_same(inputs);
  // Both rows of a criterion agree, and a few by hand.
  for (std::uint32_t r = 0; r < row; r += 2)
    for (std::uint32_t c = 3; c < 11; ++c) {
      if (c != 8) {
        EXPECT_TRUE(same_bits(values.at({c, r}), values.at({c, r + 1}))) << ref(c, r);
      }
    }
  EXPECT_EQ(at(values, "E1"), Value::number(4));    // "a": 4 cells, case-sensitive
  EXPECT_EQ(at(values, "E3"), Value::number(4));    // "A"
  EXPECT_EQ(at(values, "E13"), Value::number(7));  // 0: empty cells and -0, not the empty texts
  EXPECT_EQ(at(values, "K1"), Value::error(ErrorKind::DivZero));
  EXPECT_EQ(at(values, "I1"), Value::number(2));  // "a" and "x": rows 1 and 34
  RangeMemo memo;
  evaluate(inputs, true, {}, &memo);
  const auto& kept = memo.criteria.at(RangeMemo::CriteriaKey{{Rect{0, 0, 0, 39}}, Rect{1, 0, 1, 39}, false});
  EXPECT_TRUE(kept.filled);
  EXPECT_TRUE(kept.grouped);
  const auto& kept_ifs =
      memo.criteria.at(RangeMemo::CriteriaKey{{Rect{0, 0, 0, 39}, Rect{2, 0, 2, 39}}, Rect{1, 0, 1, 39}, false});
  EXPECT_TRUE(kept_ifs.filled);
  EXPECT_TRUE(kept_ifs.grouped);
}

// Small random sheets dense with running totals, exact lookups, criteria and references in
// every direction (cycles included), evaluated in random orders.
TEST(RangeMemo, RandomSheetsAgreeWithThePlainWalks) {
  std::mt19937 rng(20261214);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  constexpr std::uint32_t kCols = 4, kRows = 40;
  const auto row_text = [&] { return std::to_string(pick(kRows) + 1); };
  const auto column = [&] { return std::string(1, static_cast<char>('A' + pick(kCols))); };
  const auto literal = [&]() -> std::string {
    static const char* items[] = {"1", "2", "0.1", "1e16", "-1e16", "a", "A", "b", "TRUE", "FALSE", "", "-0", "5", "x"};
    return items[pick(std::size(items))];
  };
  const auto key = [&]() -> std::string {
    switch (pick(3)) {
      case 0: return column() + row_text();
      case 1: return "\"" + literal() + "\"";
      default: return literal().empty() ? "0" : literal() == "a" ? "\"a\"" : "2";
    }
  };
  const auto formula = [&]() -> std::string {
    const std::string c = column(), c2 = column();
    const std::string k = pick(2) == 0 ? "A" : "C";  // criteria ranges meet again often
    const std::string top = pick(4) == 0 ? row_text() : "1";
    switch (pick(13)) {
      case 0:
      case 1: return "SUM($" + c + "$" + top + ":" + c + row_text() + ")";
      case 2: return "SUM($A$" + top + ":" + c + row_text() + ")";
      case 3: {
        static const char* names[] = {"AVERAGE", "MIN", "MAX", "PRODUCT", "COUNT", "COUNTA", "COUNTBLANK"};
        return std::string(names[pick(7)]) + "($" + c + "$1:" + c + row_text() + ")";
      }
      case 4: return "VLOOKUP(" + key() + ", $" + c + "$1:$D$40, 1, " + (pick(2) ? "0)" : "1)");
      case 5: return "MATCH(" + key() + ", $" + c + "$1:$" + c + "$40, " + std::to_string(pick(3) - 1) + ")";
      case 6: return "SUMIF($" + k + "$1:$" + k + "$40, " + key() + ", $B$1:$B$40)";
      case 7: return "COUNTIF($" + k + "$1:$" + k + "$40, " + key() + ")";
      case 8: return "AVERAGEIF($" + k + "$1:$" + k + "$40, \">1\", $" + c2 + "$1:$" + c2 + "$40)";
      case 11:
        return (pick(2) ? "SUMIFS($B$1:$B$40, $" : "COUNTIFS($") + k + "$1:$" + k + "$40, " + key() + ", $D$1:$D$40, " +
               key() + ")";
      case 9: return c + row_text() + "+1";
      case 10: return "1/0";
      default: return c + row_text();
    }
  };
  constexpr int kSheets = 300;
  int totals_used = 0, index_used = 0, runs_used = 0, lists_used = 0;
  for (int sheet = 0; sheet < kSheets; ++sheet) {
    RawInputs inputs;
    std::vector<model::CellPos> cells;
    const int formula_share = 1 + pick(5);  // of 10
    for (std::uint32_t r = 0; r < kRows; ++r) {
      for (std::uint32_t c = 0; c < kCols; ++c) {
        if (pick(8) == 0) continue;
        std::string raw = literal();
        if (pick(10) < formula_share) raw = pick(3) == 0 ? "=IFERROR(" + formula() + ", 7)" : "=" + formula();
        inputs[{c, r}] = raw;
        cells.push_back({c, r});
      }
      // A column of formulas outside every range: their calls see no cycle through the ranges.
      inputs[{kCols, r}] = "=" + formula();
      cells.push_back({kCols, r});
    }
    std::vector<model::CellPos> order;
    if (sheet % 2 == 1) {
      order = cells;
      std::shuffle(order.begin(), order.end(), rng);
    }
    RangeMemo memo;
    expect_same(inputs, order, "sheet " + std::to_string(sheet), &memo);
    if (HasFailure()) break;
    totals_used += std::ranges::any_of(memo.totals, [](const auto& e) { return !e.second.marks.empty(); });
    index_used += std::ranges::any_of(memo.exact, [](const auto& e) { return e.second.covered > 0; });
    runs_used += std::ranges::any_of(memo.runs, [](const auto& e) { return !e.second.positions.empty(); });
    lists_used += std::ranges::any_of(memo.criteria, [](const auto& e) { return e.second.filled; });
  }
  // The memo answered in many sheets, so the comparison is not between two plain walks.
  EXPECT_GT(totals_used, kSheets / 5);
  EXPECT_GT(index_used, kSheets / 5);
  EXPECT_GT(runs_used, kSheets / 5);
  EXPECT_GT(lists_used, kSheets / 5);
}

TEST(RangeMemo, LongChainsUnwindThroughTheMemo) {
  // Each running total also reads the one above, so asking for the last one first goes deeper
  // than the native stack allows and the evaluator resumes from its own stack.
  Cells cells;
  constexpr std::uint32_t n = 3000;
  for (std::uint32_t r = 0; r < n; ++r) {
    cells.emplace_back(ref(0, r), r % 10 == 0 ? "=B" + std::to_string(r + 1) + "/1e9" : std::to_string(r % 17) + ".5");
    cells.emplace_back(ref(1, r), r == 0 ? "1" : "=B" + std::to_string(r) + "+SUM($A$1:A" + std::to_string(r) + ")");
    cells.emplace_back(ref(2, r), "=VLOOKUP(A" + std::to_string((r * 37) % n + 1) + ", $A$1:$B$" + std::to_string(n) + ", 2, 0)");
  }
  cells.emplace_back("D1", "=C" + std::to_string(n));
  const RawInputs inputs = inputs_of(cells);
  expect_same(inputs, {{3, 0}});
}

}  // namespace
}  // namespace tabrin::formula
