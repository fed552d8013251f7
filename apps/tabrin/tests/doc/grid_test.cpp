// The interchange grid: dense to callers, sparse inside, laid out from a sheet's inputs, formats
// and computed values.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "doc/grid.hpp"

namespace tabrin::doc {
namespace {

using formula::ErrorKind;
using formula::Value;
using model::CellFormat;
using model::Currency;

// The three maps are one sheet's inputs, keyed by column then row: raw text, formats and computed
// values. grid() passes them to dense_rows with a lookup that returns null where no value was
// computed, which is how a formula without a result, such as "=A1" in CellTexts, reaches the grid.
struct SheetInput {
  std::map<CellCoord, std::string> raw;
  std::map<CellCoord, CellFormat> formats;
  std::map<CellCoord, Value> values;

  InterchangeSheet grid() const {
    return dense_rows("S", raw, formats, [this](CellCoord at) -> const Value* {
      const auto it = values.find(at);
      return it == values.end() ? nullptr : &it->second;
    });
  }
};

// Even an empty sheet yields a 1×1 grid. Raw text at column 2, row 2 makes the extent 3×3, the
// largest index plus one on each axis. Grid reads take the row first, so cell(2, 2) is the same
// cell here only because both indices match.
TEST(DenseRows, ExtentComesFromInputsOnly) {
  SheetInput in;
  EXPECT_EQ(in.grid().row_count(), 1u);
  EXPECT_EQ(in.grid().column_count(), 1u);
  EXPECT_TRUE(in.grid().cell(0, 0).is_empty());

  in.raw[{2, 2}] = "x";
  in.formats[{9, 9}] = CellFormat::percent();  // a format alone does not widen the grid
  const auto g = in.grid();
  EXPECT_EQ(g.name, "S");
  EXPECT_EQ(g.row_count(), 3u);
  EXPECT_EQ(g.column_count(), 3u);
  for (std::uint32_t r = 0; r < 3; ++r) {
    for (std::uint32_t c = 0; c < 3; ++c)
      EXPECT_EQ(g.cell(r, c).is_empty(), !(r == 2 && c == 2)) << r << "," << c;
  }
  EXPECT_EQ(g.cell(2, 2).text, "x");
  // Row 9, column 9 lies outside the 3×3 extent, and the test still expects an empty cell there
  // rather than a failure.
  EXPECT_TRUE(g.cell(9, 9).is_empty());
}

// Each input sits at column n of row 0, read back as cell(0, n). The text comes from the computed
// value where there is one ("0.25", "#DIV/0!", "TRUE"). The formula is kept only for raw text
// starting with "=", so " =x" with its leading space is plain text. The formula "=A1" has no
// value, so its text is empty but its formula survives.
TEST(DenseRows, CellTexts) {
  SheetInput in;
  in.raw = {{{0, 0}, "=1/4"},   {{1, 0}, "007"},    {{2, 0}, "=1/0"}, {{3, 0}, "hello"}, {{4, 0}, "TRUE"},
            {{5, 0}, "1234.5"}, {{6, 0}, "=\"t\""}, {{7, 0}, "=A1"},  {{8, 0}, " =x"}};
  in.values = {{{0, 0}, Value::number(0.25)},
               {{1, 0}, Value::number(7)},
               {{2, 0}, Value::error(ErrorKind::DivZero)},
               {{3, 0}, Value::text("hello")},
               {{4, 0}, Value::boolean(true)},
               {{5, 0}, Value::number(1234.5)},
               {{6, 0}, Value::text("t")},
               {{8, 0}, Value::text(" =x")}};
  // The currency format is copied onto the cell, but its text stays the unformatted "1234.5".
  // Cells without a stored format report general.
  in.formats[{5, 0}] = CellFormat::currency(Currency::EUR);
  const auto g = in.grid();
  struct Want {
    std::uint32_t col;
    std::string text;
    std::optional<std::string> formula;
  };
  const Want wants[] = {{0, "0.25", "=1/4"},       {1, "7", std::nullopt},
                        {2, "#DIV/0!", "=1/0"},    {3, "hello", std::nullopt},
                        {4, "TRUE", std::nullopt}, {5, "1234.5", std::nullopt},
                        {6, "t", "=\"t\""},        {7, "", "=A1"},
                        {8, " =x", std::nullopt}};
  for (const auto& w : wants) {
    EXPECT_EQ(g.cell(0, w.col).text, w.text) << w.col;
    EXPECT_EQ(g.cell(0, w.col).formula, w.formula) << w.col;
  }
  EXPECT_EQ(g.cell(0, 5).format, CellFormat::currency(Currency::EUR));
  EXPECT_EQ(g.cell(0, 0).format, CellFormat::general());
}

// What the writers get: numbers with every digit (and the exact value beside them), and a text
// cell's own input even where it reads as a number.
TEST(DenseRows, NumbersInFullAndTextCellsAsTyped) {
  // A computed number keeps its exact double, and its text carries the shortest digits that
  // round-trip ("0.30000000000000004"). Inputs under the text format ("007", "1e5") keep their
  // typed text and get no number. "1e999", whose value is infinite, also keeps its typed text and
  // has no number. The date format changes neither text nor number.
  SheetInput in;
  in.raw = {{{0, 0}, "=0.1+0.2"}, {{1, 0}, "1e-12"}, {{2, 0}, "-0"},  {{3, 0}, "007"},
            {{4, 0}, "1e5"},      {{5, 0}, "1e999"}, {{6, 0}, "=1/3"}, {{7, 0}, "45356.75"}};
  in.values = {{{0, 0}, Value::number(0.1 + 0.2)}, {{1, 0}, Value::number(1e-12)},
               {{2, 0}, Value::number(-0.0)},      {{3, 0}, Value::number(7)},
               {{4, 0}, Value::number(1e5)},       {{5, 0}, Value::number(std::numeric_limits<double>::infinity())},
               {{6, 0}, Value::number(1.0 / 3)},   {{7, 0}, Value::number(45356.75)}};
  in.formats[{3, 0}] = CellFormat::text();
  in.formats[{4, 0}] = CellFormat::text();
  in.formats[{6, 0}] = CellFormat::text();  // a formula under the text format still shows its value
  in.formats[{7, 0}] = CellFormat::date(model::DateFormat::Long);
  const auto g = in.grid();
  struct Want {
    std::uint32_t col;
    std::string text;
    std::optional<double> number;
  };
  const Want wants[] = {
      {0, "0.30000000000000004", 0.1 + 0.2}, {1, "1e-12", 1e-12},     {2, "0", 0.0},
      {3, "007", std::nullopt},              {4, "1e5", std::nullopt}, {5, "1e999", std::nullopt},
      {6, "0.3333333333333333", 1.0 / 3},    {7, "45356.75", 45356.75},
  };
  for (const auto& w : wants) {
    const InterchangeCell cell = g.cell(0, w.col);
    EXPECT_EQ(cell.text, w.text) << w.col;
    EXPECT_EQ(cell.number, w.number) << w.col;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so only the sign bit shows that the "-0" input came
    // out as a positive zero.
    if (cell.number) {
      EXPECT_FALSE(std::signbit(*cell.number)) << w.col;
    }
  }
}

// The bottom-right cell (column 16383, row 1048575) stretches the extent to 1048576 rows by 16384
// columns, yet only one entry is stored.
TEST(InterchangeSheet, FarCellCostsOneCell) {
  SheetInput in;
  in.raw[{16383, 1048575}] = "far";
  const auto g = in.grid();
  EXPECT_EQ(g.row_count(), 1048576u);
  EXPECT_EQ(g.column_count(), 16384u);
  EXPECT_EQ(g.stored_cells().size(), 1u);
  EXPECT_EQ(g.cell(1048575, 16383).text, "far");
  EXPECT_TRUE(g.cell(0, 0).is_empty());
  EXPECT_TRUE(g.cell(1048575, 16382).is_empty());
}

// set_cell takes the row first. Writing at row 4 grows the grid to 5 rows, while column 1 already
// fits in 2 columns. A cell holding only a format is stored. Writing a default cell erases the
// entry but leaves the extent as it is. extend only grows: rows stay at 5 because 3 is smaller,
// and columns become 7.
TEST(InterchangeSheet, SetCellGrowsAndEmptyCellErases) {
  InterchangeSheet g("G", 2, 2);
  EXPECT_EQ(g.stored_cells().size(), 0u);
  g.set_cell(4, 1, InterchangeCell{"v", std::nullopt, CellFormat::general()});
  EXPECT_EQ(g.row_count(), 5u);
  EXPECT_EQ(g.column_count(), 2u);
  g.set_cell(0, 0,
             InterchangeCell{std::nullopt, std::nullopt, CellFormat::text()});  // a format alone is kept
  EXPECT_EQ(g.stored_cells().size(), 2u);
  g.set_cell(4, 1, InterchangeCell{});
  EXPECT_EQ(g.stored_cells().size(), 1u);
  EXPECT_EQ(g.row_count(), 5u);  // the extent stays
  g.extend(3, 7);
  EXPECT_EQ(g.row_count(), 5u);
  EXPECT_EQ(g.column_count(), 7u);
  // Row-major order of the stored cells.
  g.set_cell(1, 5, InterchangeCell{"b", std::nullopt, CellFormat::general()});
  g.set_cell(1, 2, InterchangeCell{"a", std::nullopt, CellFormat::general()});
  std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
  for (const auto& [at, cell] : g.stored_cells()) order.emplace_back(at.row, at.col);
  EXPECT_EQ(order, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {1, 2}, {1, 5}}));
}

}  // namespace
}  // namespace tabrin::doc
