// Filling: the fill handle's drag continues a series (the fill series rules), and fill down and
// fill right copy the top row or the leftmost column over the selection with references moved.
#include <fmt/format.h>

#include <limits>

#include "app/tabrin_app.hpp"
#include "doc/predicates.hpp"
#include "doc/reader.hpp"
#include "fill/fill_series.hpp"
#include "formula/references.hpp"
#include "model/numeric.hpp"

namespace tabrin::app {

namespace {

using model::saturating_add;

}  // namespace

fill::FillSource TabrinApp::cell_snapshot(std::uint32_t col, std::uint32_t row) const {
  return fill::FillSource{grid_.cell_raw(col, row), grid_.cell_value(col, row), grid_.cell_format(col, row)};
}

void TabrinApp::fill_series(automerge::Document& doc) {
  // The request is taken and cleared in one step, so a drag is served once even when the checks
  // below return early.
  const std::optional<grid::FillRequest> request = std::exchange(grid_.fill_request, std::nullopt);
  if (!request) return;
  const grid::CellRect& s = request->source;
  const grid::CellRect& t = request->target;
  // Each source row (or column) continues over the target's columns (or rows).
  const std::uint64_t changes = s.r1 >= t.r0
                                    ? (std::uint64_t{s.r1} - s.r0 + 1) * (std::uint64_t{t.c1} - t.c0 + 1)
                                    : (std::uint64_t{s.c1} - s.c0 + 1) * (std::uint64_t{t.r1} - t.r0 + 1);
  // The limit counts only written cells, not the source cells. For example, source A1:A2 with
  // target B1:D2 gives 2 rows × 3 columns = 6 changes.
  if (changes > doc::max_cells_per_action) {
    set_status(too_many_changes_message("Fill", changes));
    repaint_ = true;
    return;
  }
  std::vector<actions::CellInput> cells;
  // A target whose top row is at or above the source's bottom row lies beside the source, so the
  // fill runs right; otherwise it lies below and runs down.
  if (s.r1 >= t.r0) {
    // Right: each source row continues along its own row.
    const std::size_t count = static_cast<std::size_t>(t.c1) - t.c0 + 1;
    // The loop tests for its last value before incrementing, so a range ending at the largest row
    // index never wraps round to zero.
    for (std::uint32_t r = s.r0;; ++r) {
      std::vector<fill::FillSource> sources;
      for (std::uint32_t c = s.c0;; ++c) {
        sources.push_back(cell_snapshot(c, r));
        if (c == s.c1) break;
      }
      // Each call gets one row's source cells, left to right, and returns up to `count` results.
      // Result i lands in column t.c0 + i, and saturating_add keeps that column from overflowing.
      const auto results = fill::fill_series(sources, count, 1, 0);
      for (std::size_t i = 0; i < results.size(); ++i)
        cells.push_back(actions::CellInput{saturating_add(t.c0, i), r, results[i].raw, results[i].format});
      if (r == s.r1) break;
    }
  } else {
    const std::size_t count = static_cast<std::size_t>(t.r1) - t.r0 + 1;
    for (std::uint32_t c = s.c0;; ++c) {
      std::vector<fill::FillSource> sources;
      for (std::uint32_t r = s.r0;; ++r) {
        sources.push_back(cell_snapshot(c, r));
        if (r == s.r1) break;
      }
      const auto results = fill::fill_series(sources, count, 0, 1);
      for (std::size_t i = 0; i < results.size(); ++i)
        cells.push_back(actions::CellInput{c, saturating_add(t.r0, i), results[i].raw, results[i].format});
      if (c == s.c1) break;
    }
  }
  // When fill_series returns nothing for every line, nothing is dispatched, committed or selected.
  if (cells.empty()) return;
  const std::string sheet_id = doc::sheet_resource_id(doc, active_sheet()).value_or(std::string{});
  const bool applied =
      dispatch(doc, actions::TabrinAction::set_cells(active_sheet(), sheet_id, std::move(cells)));
  commit(doc);
  // The new selection spans from the source's top-left to the target's bottom-right. This happens
  // even when the action was not applied; only the status line depends on `applied`.
  grid_.select_range(s.c0, s.r0, t.c1, t.r1);
  if (applied) set_status(fmt::format("Filled {}", grid_.selection_label()));
  repaint_ = true;
}

void TabrinApp::fill_along(automerge::Document& doc, bool down) {
  repaint_ = true;
  // The open edit is committed first, so a cell still being typed in the first row or column is
  // what gets copied.
  if (!commit_open_edit(doc)) return;
  const grid::CellRect b = grid_.selection_bounds();
  // A single row (or column) has nothing to fill below (or right of) it.
  if (down ? b.r0 == b.r1 : b.c0 == b.c1) {
    set_status(down ? "Select two or more rows to fill down" : "Select two or more columns to fill right");
    return;
  }
  const std::uint64_t area =
      (static_cast<std::uint64_t>(b.c1) - b.c0 + 1) * (static_cast<std::uint64_t>(b.r1) - b.r0 + 1);
  // The size of the whole selection is capped before the count of cells to write is checked.
  if (area > kClipboardCellLimit) {
    set_status("Selection is too large to fill");
    return;
  }
  // Every row (or column) below (or right of) the first is written.
  const std::uint64_t changes = down ? (std::uint64_t{b.c1} - b.c0 + 1) * (std::uint64_t{b.r1} - b.r0)
                                     : (std::uint64_t{b.c1} - b.c0) * (std::uint64_t{b.r1} - b.r0 + 1);
  if (changes > doc::max_cells_per_action) {
    set_status(too_many_changes_message("Fill", changes));
    return;
  }
  std::vector<actions::CellInput> cells;
  if (down) {
    // Each column's top cell is read once, and its raw input and format go to every row beneath
    // it.
    for (std::uint32_t c = b.c0;; ++c) {
      const std::string raw = grid_.cell_raw(c, b.r0);
      const model::CellFormat format = grid_.cell_format(c, b.r0);
      for (std::uint32_t r = b.r0 + 1;; ++r) {
        // References move by the row distance from the top. Filling A1:A3 down gives row 2 an
        // offset of 1 and row 3 an offset of 2.
        cells.push_back(actions::CellInput{
            c, r, formula::offset_references(raw, 0, static_cast<std::int64_t>(r) - b.r0), format});
        if (r == b.r1) break;
      }
      if (c == b.c1) break;
    }
  } else {
    for (std::uint32_t r = b.r0;; ++r) {
      const std::string raw = grid_.cell_raw(b.c0, r);
      const model::CellFormat format = grid_.cell_format(b.c0, r);
      // Each row's leftmost cell is copied across, with references moved by the column distance
      // from that cell.
      for (std::uint32_t c = b.c0 + 1;; ++c) {
        cells.push_back(actions::CellInput{
            c, r, formula::offset_references(raw, static_cast<std::int64_t>(c) - b.c0, 0), format});
        if (c == b.c1) break;
      }
      if (r == b.r1) break;
    }
  }
  const std::string sheet_id = doc::sheet_resource_id(doc, active_sheet()).value_or(std::string{});
  const bool applied =
      dispatch(doc, actions::TabrinAction::set_cells(active_sheet(), sheet_id, std::move(cells)));
  // The selection is left as it was, so the status names the range that was filled.
  commit(doc);
  if (applied) set_status(fmt::format("{} {}", down ? "Filled down" : "Filled right", grid_.selection_label()));
}

}  // namespace tabrin::app
