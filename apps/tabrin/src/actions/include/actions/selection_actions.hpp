// The actions that depend on where the user stands: charts and comments over the selection,
// sums, row and column insertion and deletion at the cursor, number formats for the selected
// cells, fill down and right, AutoSum over the numbers above the cursor, going to a cell and
// the formula view. Built from an explicit snapshot of the view, so that whichever client runs
// one of them later applies exactly the edit that matched the selection when it was listed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "actions/resource_tree.hpp"
#include "model/cell_format.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::actions {

using model::CellRect;

// What the selection actions are built from (the application's view at this moment).
struct SelectionInput {
  std::uint64_t active_sheet = 0;
  std::string sheet_id;  // of the active sheet; empty when the index is past the records
  std::vector<std::string> sheet_names;
  std::vector<SheetRef> sheets;  // the sheets with an identity, in tab order
  CellRect bounds;                // smallest and largest column and row of all selected ranges
  std::vector<CellRect> ranges;   // the selected ranges, which may overlap
  model::CellPos cursor;
  // A single cell's raw input (empty when none) and format (general when none).
  std::function<std::string(std::uint32_t col, std::uint32_t row)> cell_raw;
  std::function<model::CellFormat(std::uint32_t col, std::uint32_t row)> cell_format;
  bool formula_view = false;
  model::Currency currency = model::Currency::USD;
};

// Payloads with more entries than this are written when the action is run rather than when it
// is listed; the bytes a client runs are the same either way.
inline constexpr std::size_t kEagerPayloadEntries = 4096;

// A selection action over more cells than this is offered as a refusal ("Selection is too large
// to format", "… to fill"): nothing the size of the selection is made, when listed or when run.
inline constexpr std::uint64_t kSelectionCellLimit = 1'000'000;

SelectionActions build_selection_actions(const SelectionInput& input);

// "B2", or "B2:D5" when the bounds cover more than one cell.
std::string range_label(const CellRect& bounds);

// Every selected cell once: the ranges in order, each row by row (columns inner), skipping
// cells an earlier range already gave. Work and memory follow the cells given, whatever the
// ranges' overlaps.
std::vector<model::CellPos> selected_cells(const std::vector<CellRect>& ranges);

// The number of distinct cells the ranges cover, without visiting them.
std::uint64_t covered_cells(const std::vector<CellRect>& ranges);

// The top row of the run of numbers and formulas directly above the cursor; absent when there
// is none (or the cursor is in the first row).
std::optional<std::uint32_t> autosum_top_row(
    model::CellPos cursor, const std::function<std::string(std::uint32_t, std::uint32_t)>& cell_raw);

}  // namespace tabrin::actions
