// The grid of one sheet exchanged between the document and the file readers and writers: a
// rectangle from A1 to the last used cell, every cell with an optional text, an optional formula
// and a format. The rectangle is what callers see; inside, only non-empty cells are stored, so a
// sheet whose one input sits at XFD1048576 costs one cell, not seventeen billion.
//
// Storage is built for sheets of tens of thousands of cells read or written in one pass: the
// cells sit in one vector sorted row-major (readers append in that order, so adding a cell is a
// push_back), and all their texts and formulas in one character store the cells point into. No
// cell owns a heap block of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/layout.hpp"
#include "formula/value.hpp"
#include "model/cell_format.hpp"

namespace tabrin::doc {

// One cell as a value of its own (building a sheet by hand, tests).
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

// One stored cell as seen inside its sheet: the texts are views into the sheet's store, valid
// until the sheet is changed or destroyed.
struct InterchangeCellView {
  std::optional<std::string_view> text;
  std::optional<std::string_view> formula;
  model::CellFormat format = model::CellFormat::general();
  std::optional<double> number;

  bool is_empty() const { return !text && !formula && format == model::CellFormat::general(); }
  // A copy that owns its texts.
  InterchangeCell to_cell() const;
  operator InterchangeCell() const { return to_cell(); }  // NOLINT: a view reads as the cell it shows
  friend bool operator==(const InterchangeCellView&, const InterchangeCellView&) = default;
};

class InterchangeSheet {
 public:
  // Position of a stored cell: row first, so that iteration is row-major.
  struct At {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    friend auto operator<=>(const At&, const At&) = default;
  };

 private:
  // A stored cell: its position, where its texts sit in the store (the formula right after the
  // text) and its format.
  struct Slot {
    At at;
    std::uint32_t offset = 0;
    std::uint32_t text_size = 0;
    std::uint32_t formula_size = 0;
    model::CellFormat format = model::CellFormat::general();
    std::uint8_t flags = 0;
    double number = 0;
  };
  static constexpr std::uint8_t kHasText = 1;
  static constexpr std::uint8_t kHasFormula = 2;
  static constexpr std::uint8_t kHasNumber = 4;

 public:
  // A stored cell with its position, as iteration yields it.
  struct Entry {
    At at;
    InterchangeCellView cell;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // The stored cells in row-major order.
  class Cells {
   public:
    class iterator {
     public:
      using value_type = Entry;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      Entry operator*() const { return sheet_->entry(*slot_); }
      iterator& operator++() {
        ++slot_;
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++slot_;
        return old;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.slot_ == b.slot_; }

     private:
      friend class Cells;
      iterator(const InterchangeSheet* sheet, const Slot* slot) : sheet_(sheet), slot_(slot) {}
      const InterchangeSheet* sheet_ = nullptr;
      const Slot* slot_ = nullptr;
    };
    iterator begin() const { return {sheet_, sheet_->slots_.data()}; }
    iterator end() const { return {sheet_, sheet_->slots_.data() + sheet_->slots_.size()}; }
    std::size_t size() const { return sheet_->slots_.size(); }
    bool empty() const { return sheet_->slots_.empty(); }
    friend bool operator==(const Cells& a, const Cells& b);

   private:
    friend class InterchangeSheet;
    explicit Cells(const InterchangeSheet* sheet) : sheet_(sheet) {}
    const InterchangeSheet* sheet_;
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

  // Room for `cells` stored cells and `bytes` of their texts.
  void reserve(std::size_t cells, std::size_t bytes);

  // The cell at (row, col); an empty cell when nothing is stored there, inside or outside the
  // extent.
  InterchangeCell cell(std::uint32_t row, std::uint32_t col) const;
  InterchangeCellView view(std::uint32_t row, std::uint32_t col) const;

  // Stores a cell, growing the extent to hold it; an empty cell erases what was stored. Cells
  // stored in row-major order are appended; one stored before the last costs a move of the
  // cells after it.
  void set_cell(std::uint32_t row, std::uint32_t col, const InterchangeCell& cell);
  void set_cell(std::uint32_t row, std::uint32_t col, std::optional<std::string_view> text,
                std::optional<std::string_view> formula, model::CellFormat format,
                std::optional<double> number = std::nullopt);

  // The character store, for a reader that lays texts out in it before adding the cells that
  // point at them (add_stored). Texts of later set_cell calls are appended to it.
  std::string& text_store() { return store_; }
  // Adds a cell whose text already sits in the store at [offset, offset + text_size), followed
  // there by its formula when `formula_size` is given. The position must come after every stored
  // cell (row-major).
  void add_stored(std::uint32_t row, std::uint32_t col, std::size_t offset, std::size_t text_size,
                  std::optional<std::size_t> formula_size, model::CellFormat format);

  // The non-empty cells in row-major order.
  Cells stored_cells() const { return Cells(this); }

  friend bool operator==(const InterchangeSheet& a, const InterchangeSheet& b);

 private:
  Entry entry(const Slot& slot) const;
  std::uint32_t store_texts(std::optional<std::string_view> text, std::optional<std::string_view> formula);
  const Slot* find(At at) const;

  std::uint64_t rows_ = 0;
  std::uint64_t columns_ = 0;
  std::vector<Slot> slots_;
  std::string store_;
};

// The computed value of a cell of the sheet, or null when it has none.
using ValueLookup = std::function<const formula::Value*(CellCoord)>;

// Lays a sheet out as a grid: rows 0 to the largest row and columns 0 to the largest column that
// hold a raw input (one cell when none does); a position without raw input is empty. A cell's
// text is the raw input for a non-formula cell with the text format; otherwise the canonical
// number text (model::number_input_text, every digit kept) for a finite number value, the value's
// text for a formula, and the raw input for anything else. Its formula is the raw input when that
// begins with "="; its format the one in `formats`, or general.
InterchangeSheet dense_rows(std::string name, const std::map<CellCoord, std::string>& raw,
                            const std::map<CellCoord, model::CellFormat>& formats, const ValueLookup& values);

}  // namespace tabrin::doc
