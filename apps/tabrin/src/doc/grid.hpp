// The grid of one sheet exchanged between the document and the file readers and writers: a
// rectangle from A1 to the last used cell, every cell with an optional text, an optional formula
// and a format. The rectangle is what callers see; inside, only non-empty cells are stored, so a
// sheet whose one input sits at XFD1048576 costs one cell, not seventeen billion.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "doc/layout.hpp"
#include "formula/value.hpp"
#include "model/cell_format.hpp"

namespace tabrin::doc {

struct InterchangeCell {
  std::optional<std::string> text;     // absent: an empty cell
  std::optional<std::string> formula;  // the formula as stored, beginning with "="
  model::CellFormat format = model::CellFormat::general();
  // The exact value behind `text` when the cell computed a finite number; the file writers store
  // it in full, since `text` is rounded for display.
  std::optional<double> number;

  bool is_empty() const { return !text && !formula && format == model::CellFormat::general(); }
  friend bool operator==(const InterchangeCell&, const InterchangeCell&) = default;
};

class InterchangeSheet {
 public:
  // Position of a stored cell: row first, so that iteration is row-major.
  struct At {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    friend auto operator<=>(const At&, const At&) = default;
  };

  InterchangeSheet() = default;
  // A grid of `rows` x `columns` empty cells.
  InterchangeSheet(std::string name, std::uint64_t rows, std::uint64_t columns);

  std::string name;

  // The extent: rows 0 .. row_count()-1, each with columns 0 .. column_count()-1.
  std::uint64_t row_count() const { return rows_; }
  std::uint64_t column_count() const { return columns_; }
  // Grows the extent (never shrinks it).
  void extend(std::uint64_t rows, std::uint64_t columns);

  // The cell at (row, col); an empty cell when nothing is stored there, inside or outside the
  // extent.
  const InterchangeCell& cell(std::uint32_t row, std::uint32_t col) const;
  // Stores a cell, growing the extent to hold it; an empty cell erases what was stored.
  void set_cell(std::uint32_t row, std::uint32_t col, InterchangeCell cell);

  // The non-empty cells in row-major order.
  const std::map<At, InterchangeCell>& stored_cells() const { return cells_; }

  friend bool operator==(const InterchangeSheet&, const InterchangeSheet&) = default;

 private:
  std::uint64_t rows_ = 0;
  std::uint64_t columns_ = 0;
  std::map<At, InterchangeCell> cells_;
};

// The computed value of a cell of the sheet, or null when it has none.
using ValueLookup = std::function<const formula::Value*(CellCoord)>;

// Lays a sheet out as a grid: rows 0 to the largest row and columns 0 to the largest column that
// hold a raw input (one cell when none does); a position without raw input is empty. A cell's
// text is the general number text for a number value, the value's text for a formula, and the raw
// input otherwise; its formula is the raw input when that begins with "="; its format the one in
// `formats`, or general.
InterchangeSheet dense_rows(std::string name, const std::map<CellCoord, std::string>& raw,
                            const std::map<CellCoord, model::CellFormat>& formats, const ValueLookup& values);

}  // namespace tabrin::doc
