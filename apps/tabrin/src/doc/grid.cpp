#include "doc/grid.hpp"

#include <algorithm>
#include <cmath>

#include "model/number_format.hpp"

namespace tabrin::doc {

InterchangeSheet::InterchangeSheet(std::string sheet_name, std::uint64_t rows, std::uint64_t columns)
    : name(std::move(sheet_name)), rows_(rows), columns_(columns) {}

void InterchangeSheet::extend(std::uint64_t rows, std::uint64_t columns) {
  rows_ = std::max(rows_, rows);
  columns_ = std::max(columns_, columns);
}

const InterchangeCell& InterchangeSheet::cell(std::uint32_t row, std::uint32_t col) const {
  static const InterchangeCell empty;
  const auto it = cells_.find(At{row, col});
  return it == cells_.end() ? empty : it->second;
}

void InterchangeSheet::set_cell(std::uint32_t row, std::uint32_t col, InterchangeCell cell) {
  extend(std::uint64_t{row} + 1, std::uint64_t{col} + 1);
  if (cell.is_empty()) {
    cells_.erase(At{row, col});
  } else {
    cells_.insert_or_assign(At{row, col}, std::move(cell));
  }
}

InterchangeSheet dense_rows(std::string name, const std::map<CellCoord, std::string>& raw,
                            const std::map<CellCoord, model::CellFormat>& formats,
                            const ValueLookup& values) {
  InterchangeSheet grid(std::move(name), 1, 1);
  for (const auto& [at, input] : raw) {
    const bool is_formula = !input.empty() && input.front() == '=';
    const formula::Value* value = values ? values(at) : nullptr;
    const formula::Value computed = value != nullptr ? *value : formula::Value::empty();
    InterchangeCell cell;
    if (computed.is_number()) {
      cell.text = model::format_general_number(computed.as_number());
      if (std::isfinite(computed.as_number())) cell.number = computed.as_number();
    } else if (is_formula) {
      cell.text = computed.to_text();
    } else {
      cell.text = input;
    }
    if (is_formula) cell.formula = input;
    if (const auto f = formats.find(at); f != formats.end()) cell.format = f->second;
    grid.set_cell(at.row, at.col, std::move(cell));
  }
  return grid;
}

}  // namespace tabrin::doc
