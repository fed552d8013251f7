// What the XLSX and ODS readers share: typed cells collected per sheet under the workbook-wide
// import limits, then laid out with the used area's top-left cell at A1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/sheet.hpp"

namespace tabrin::interchange {

// Counters over the whole workbook being read; the first limit passed is the failure.
struct ImportBudget {
  std::uint64_t cells = 0;        // populated cells
  std::uint64_t input_bytes = 0;  // raw input: formula, else text
  std::uint64_t value_bytes = 0;  // texts of formula cells
  std::size_t sheets = 0;
  std::string failure;

  // Counts one more sheet; false (with the message) past the limit.
  bool add_sheet();
};

class SheetBuilder {
 public:
  SheetBuilder(std::string name, ImportBudget& budget) : name_(std::move(name)), budget_(&budget) {}

  // Adds the cell at (row, col) from its typed value and its formula in the program's syntax (or
  // none). Empty cells are not kept. False, with the budget's failure set, once a limit is passed.
  bool add(std::uint32_t row, std::uint32_t col, const CellData& value, const std::optional<std::string>& formula);
  // The same, for a value already turned into its text (absent: an empty value) and format.
  bool add_text(std::uint32_t row, std::uint32_t col, std::optional<std::string_view> text, model::CellFormat format,
                std::optional<std::string_view> formula);

  const std::string& failure() const { return budget_->failure; }

  // Address space for the cells of a part of `part_bytes` bytes, within what the budget still
  // allows, so that the builder's arrays are never moved while they fill (pages are only touched
  // as cells arrive).
  void reserve_for_part(std::uint64_t part_bytes);

  // The grid: rows above and columns left of the used area dropped, formulas moved with them.
  // A cell added twice keeps its last content.
  InterchangeSheet finish();
  // Where the finished sheet's area started in the file (column, row): what moved to A1.
  std::pair<std::uint32_t, std::uint32_t> origin() const { return origin_; }

 private:
  // A kept cell; its text and then its formula sit in `store_` from `offset`.
  struct Entry {
    std::uint32_t row;
    std::uint32_t col;
    std::uint32_t offset;
    std::uint32_t text_size;
    std::uint32_t formula_size;
    model::CellFormat format;
    bool has_formula;
  };
  std::string name_;
  ImportBudget* budget_;
  std::vector<Entry> entries_;
  std::string store_;
  bool in_order_ = true;
  std::pair<std::uint32_t, std::uint32_t> origin_{0, 0};
};

// After every sheet of a file is finished: references to another sheet move with that sheet's
// area as the sheet's own references did. `file_names[i]` is the name sheets[i] has in the file,
// `origins[i]` its builder's origin.
void move_other_sheet_references(std::vector<InterchangeSheet>& sheets, const std::vector<std::string>& file_names,
                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& origins);

}  // namespace tabrin::interchange
