/*
 * Gathers the cells of one imported sheet into one text store plus a list of positioned entries,
 * and charges each cell to an ImportBudget that a reader shares across all sheets. add turns a
 * typed value into text and format, then passes it to add_text, which checks the limits and
 * appends. reserve_for_part may run first to size the buffers. finish runs after the last add: it
 * settles duplicate positions, moves the used area to row 0, column 0 and records that origin.
 * move_other_sheet_references runs once every sheet is finished.
 */
#include "interchange/sheet_builder.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "interchange/formula_text.hpp"
#include "model/text.hpp"

namespace tabrin::interchange {

// The count rises before the check, so with max_sheets at 3 the fourth call fails and leaves
// sheets at 4, with the message left in failure for the caller.
bool ImportBudget::add_sheet() {
  if (++sheets > max_sheets) {
    failure = fmt::format("an import must contain between one and {} sheets", max_sheets);
    return false;
  }
  return true;
}

bool SheetBuilder::add(std::uint32_t row, std::uint32_t col, const CellData& value,
                       const std::optional<std::string>& formula) {
  const CellText converted = cell_from_data(value);
  return add_text(row, col, converted.text ? std::optional<std::string_view>(*converted.text) : std::nullopt,
                  converted.format, formula ? std::optional<std::string_view>(*formula) : std::nullopt);
}

bool SheetBuilder::add_text(std::uint32_t row, std::uint32_t col, std::optional<std::string_view> text,
                            model::CellFormat format, std::optional<std::string_view> formula) {
  if (formula) {
    // A formula cell always has a text: its cached value, else the empty text with no format.
    if (!text) {
      text = std::string_view();
      format = model::CellFormat::general();
    }
  } else if (!text) {
    // With neither formula nor text the cell is empty: it is skipped without touching the budget
    // and still counts as success.
    return true;
  }
  // The per-cell limit applies to what was typed, the formula when there is one, else the text; a
  // formula's cached value is only charged to value_bytes below.
  if ((formula ? formula->size() : text->size()) > doc::max_raw_bytes) {
    budget_->failure = cell_too_long_message(name_, col, row);
    return false;
  }
  if (++budget_->cells > max_import_cells) {
    budget_->failure = too_many_cells_message();
    return false;
  }
  // Input and cached values go to separate totals, each capped at max_import_bytes, so
  // reserve_for_part allows for both, twice that limit.
  budget_->input_bytes += formula ? formula->size() : text->size();
  if (formula) budget_->value_bytes += text->size();
  if (budget_->input_bytes > doc::max_import_bytes || budget_->value_bytes > doc::max_import_bytes) {
    budget_->failure = "imported cell input is too large";
    return false;
  }
  // The byte limits above keep the store far below 4 GiB, so its offsets fit 32 bits.
  const std::size_t offset = store_.size();
  store_.append(*text);
  if (formula) store_.append(*formula);
  // Order stays known only while each position is strictly after the previous one, row first; a
  // repeated position also clears it, so duplicates go through the sorting path in finish.
  if (!entries_.empty() && !(std::pair(entries_.back().row, entries_.back().col) < std::pair(row, col))) {
    in_order_ = false;
  }
  entries_.push_back({row, col, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(text->size()),
                      formula ? static_cast<std::uint32_t>(formula->size()) : 0, format, formula.has_value()});
  return true;
}

void SheetBuilder::reserve_for_part(std::uint64_t part_bytes) {
  // A cell takes a dozen bytes of XML at the very least; texts never pass the input limits.
  const std::uint64_t cells_left = max_import_cells + 1 - std::min(budget_->cells, max_import_cells);
  const std::uint64_t bytes_left = 2 * doc::max_import_bytes + 1 -
                                   std::min(budget_->input_bytes + budget_->value_bytes, 2 * doc::max_import_bytes);
  entries_.reserve(static_cast<std::size_t>(std::min(cells_left, part_bytes / 12 + 1)));
  store_.reserve(static_cast<std::size_t>(std::min(bytes_left, part_bytes)));
}

InterchangeSheet SheetBuilder::finish() {
  InterchangeSheet sheet(import_sheet_name(name_), 0, 0);
  if (entries_.empty()) return sheet;
  if (!in_order_) {
    // Files are read in row order; one that is not is sorted once, the last of a position kept.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return std::pair(a.row, a.col) < std::pair(b.row, b.col); });
    std::vector<Entry> unique;
    unique.reserve(entries_.size());
    for (const auto& e : entries_) {
      if (!unique.empty() && unique.back().row == e.row && unique.back().col == e.col) {
        unique.back() = e;
      } else {
        unique.push_back(e);
      }
    }
    entries_ = std::move(unique);
  }
  // Row and column minima are taken separately, so cells at (row 5, col 3) and (row 7, col 1) give
  // an origin of row 5, column 1, a corner that may hold no cell; origin_ stores it column first.
  std::uint32_t row0 = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t col0 = std::numeric_limits<std::uint32_t>::max();
  for (const auto& e : entries_) {
    row0 = std::min(row0, e.row);
    col0 = std::min(col0, e.col);
  }
  origin_ = {col0, row0};
  if (row0 == 0 && col0 == 0) {
    // Nothing moves: the builder's store becomes the sheet's, and the cells point into it.
    sheet.reserve(entries_.size(), 0);
    sheet.text_store() = std::move(store_);
    for (const auto& e : entries_) {
      sheet.add_stored(e.row, e.col, e.offset, e.text_size,
                       e.has_formula ? std::optional<std::size_t>(e.formula_size) : std::nullopt, e.format);
    }
  } else {
    // Every text is copied out of the builder's store, each position is shifted by the origin and
    // each formula rewritten relative to it; moved is one buffer reused from cell to cell.
    sheet.reserve(entries_.size(), store_.size());
    std::string moved;
    for (const auto& e : entries_) {
      const std::string_view text(store_.data() + e.offset, e.text_size);
      std::optional<std::string_view> formula;
      if (e.has_formula) {
        moved = shift_formula_to_origin(std::string_view(store_.data() + e.offset + e.text_size, e.formula_size),
                                        col0, row0);
        formula = moved;
      }
      sheet.set_cell(e.row - row0, e.col - col0, text, formula, e.format);
    }
  }
  // With both buffers emptied, a second finish returns an empty sheet and leaves origin_ as it
  // was.
  entries_.clear();
  store_.clear();
  return sheet;
}

// Names are compared lower-cased and only sheets whose origin is not (0, 0) are entered; for
// duplicate names emplace keeps the first.
void move_other_sheet_references(std::vector<InterchangeSheet>& sheets, const std::vector<std::string>& file_names,
                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& origins) {
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> moved;  // by lower-cased file name
  // The loop stops at the shorter list, so names and origins must come in the same order.
  for (std::size_t i = 0; i < file_names.size() && i < origins.size(); ++i) {
    if (origins[i] != std::pair<std::uint32_t, std::uint32_t>{0, 0}) moved.emplace(model::unicode_lower(file_names[i]), origins[i]);
  }
  if (moved.empty()) return;
  const auto origin_of = [&](std::string_view sheet) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
    const auto it = moved.find(model::unicode_lower(sheet));
    if (it == moved.end()) return std::nullopt;
    return it->second;
  };
  for (auto& sheet : sheets) {
    std::vector<std::pair<InterchangeSheet::At, InterchangeCell>> changed;
    for (const auto& [at, cell] : sheet.stored_cells()) {
      // Only a formula holding '!' can name another sheet.
      if (!cell.formula || cell.formula->find('!') == std::string_view::npos) continue;
      std::string formula = shift_other_sheets_to_origin(*cell.formula, origin_of);
      if (formula == *cell.formula) continue;
      InterchangeCell updated = sheet.cell(at.row, at.col);
      updated.formula = std::move(formula);
      changed.emplace_back(at, std::move(updated));
    }
    // Changes are written back after the walk over stored_cells is over.
    for (const auto& [at, cell] : changed) sheet.set_cell(at.row, at.col, cell);
  }
}

}  // namespace tabrin::interchange
