// The window's regions, the status line and adding a sheet from the toolbar or the tab strip.
#include <fmt/format.h>

#include "app/sheet_view.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"

namespace tabrin::app {

void TabrinApp::layout_toolbar() {
  layout_ = layout_shell(app_rect_, metrics_, sheet_names_);
  if (grid_.bounds != layout_.grid_area) {
    grid_.bounds = layout_.grid_area;
    grid_.clamp_scroll();
    grid_.dirty = true;
  }
  // The open menus and popovers hang from the toolbar and the window's edges: after a resize they
  // must follow, or they stay where they no longer fit and cannot be reached.
  layout_menus();
}

std::optional<std::string> TabrinApp::status_line() const {
  std::optional<std::string> summary;
  if (commit_key_) {
    const model::CellFormat format = cursor_cell_format();
    if (grid_.extra_ranges.empty()) {
      // One range: walk whichever is smaller, its cells or the sheet's values (a whole column
      // selected on a sheet of a few cells stays cheap). Both go in row-major order, so the sum
      // is the same.
      const grid::CellRect r = grid_.selection_bounds();
      const double area = (static_cast<double>(r.c1) - r.c0 + 1) * (static_cast<double>(r.r1) - r.r0 + 1);
      if (area > static_cast<double>(grid_.values.size())) {
        std::vector<model::CellPos> cells;
        for (const auto& [pos, value] : grid_.values)
          if (r.contains(pos.col, pos.row)) cells.push_back(pos);
        summary = selection_summary(grid_.values, cells, format);
      } else {
        const auto cells = grid_.selected_cells();
        summary = selection_summary(grid_.values, cells, format);
      }
    } else {
      const auto cells = grid_.selected_cells();
      summary = selection_summary(grid_.values, cells, format);
    }
  }
  return with_save_failure(compose_status_line(status_, summary, cursor_cell_format()));
}

void TabrinApp::poke_status() {
  status_changed_ = true;
  status_bubble_.poke(vorn_ui::clock::now());
  repaint_ = true;
}

void TabrinApp::add_sheet(automerge::Document& doc) {
  if (!commit_open_edit(doc)) return;
  const std::size_t n = doc::existing_sheet_count(doc);
  if (!dispatch(doc, actions::TabrinAction::add_sheet(fmt::format("Sheet{}", n + 1)))) {
    commit(doc);
    return;
  }
  active_sheet_ = n;
  grid_.select_cell(0, 0);
  commit(doc);
  status_ = "Added sheet";
  repaint_ = true;
}

}  // namespace tabrin::app
