#include "interchange/sheet_builder.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "interchange/formula_text.hpp"

namespace tabrin::interchange {

bool ImportBudget::add_sheet() {
  if (++sheets > max_sheets) {
    failure = fmt::format("an import must contain between one and {} sheets", max_sheets);
    return false;
  }
  return true;
}

bool SheetBuilder::add(std::uint32_t row, std::uint32_t col, const CellData& value,
                       const std::optional<std::string>& formula) {
  return add(row, col, CellData(value), std::optional<std::string>(formula));
}

bool SheetBuilder::add(std::uint32_t row, std::uint32_t col, CellData&& value, std::optional<std::string>&& formula) {
  CellText converted = cell_from_data(std::move(value));
  InterchangeCell cell;
  if (formula) {
    cell.formula = std::move(formula);
    if (converted.text) {
      cell.text = std::move(converted.text);
      cell.format = converted.format;
    } else {
      cell.text = std::string();
    }
  } else {
    if (!converted.text) return true;
    cell.text = std::move(converted.text);
    cell.format = converted.format;
  }
  if (++budget_->cells > max_import_cells) {
    budget_->failure = too_many_cells_message();
    return false;
  }
  const std::size_t raw = cell.formula ? cell.formula->size() : cell.text->size();
  budget_->input_bytes += raw;
  if (cell.formula) budget_->value_bytes += cell.text->size();
  if (budget_->input_bytes > doc::max_import_bytes || budget_->value_bytes > doc::max_import_bytes) {
    budget_->failure = "imported cell input is too large";
    return false;
  }
  entries_.push_back({row, col, std::move(cell)});
  return true;
}

InterchangeSheet SheetBuilder::finish() {
  InterchangeSheet sheet(std::move(name_), 0, 0);
  if (entries_.empty()) return sheet;
  std::uint32_t row0 = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t col0 = std::numeric_limits<std::uint32_t>::max();
  for (const auto& e : entries_) {
    row0 = std::min(row0, e.row);
    col0 = std::min(col0, e.col);
  }
  for (auto& e : entries_) {
    if (e.cell.formula && (row0 > 0 || col0 > 0)) e.cell.formula = shift_formula_to_origin(*e.cell.formula, col0, row0);
    sheet.set_cell(e.row - row0, e.col - col0, std::move(e.cell));
  }
  entries_.clear();
  return sheet;
}

}  // namespace tabrin::interchange
