// The window's regions, the status line and adding a sheet from the toolbar or the tab strip.
#include <fmt/format.h>

#include "app/sheet_view.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"

namespace tabrin::app {

void TabrinApp::layout_toolbar() {
  layout_ = layout_shell(app_rect_, metrics_, sheet_names());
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
  const model::CellFormat format = cursor_cell_format();
  std::optional<std::string> summary;
  if (commit_key()) {
    // Asked for by update and by paint every frame: computed again only when the selection, the
    // sheet's cells or the cursor cell's format changed.
    auto ranges = grid_.selected_ranges();
    SummaryCache& cache = summary_cache_;
    const bool fresh = cache.key && *cache.key == *commit_key() && cache.cells == grid_.cells_installed &&
                       cache.format == format && cache.ranges == ranges;
    if (!fresh) {
      std::vector<grid::CellRect> rects;
      rects.reserve(ranges.size());
      for (const auto& range : ranges) rects.push_back(range.normalised());
      cache.summary = selection_summary(grid_.values, std::span<const grid::CellRect>(rects), format);
      cache.key = *commit_key();
      cache.cells = grid_.cells_installed;
      cache.format = format;
      cache.ranges = std::move(ranges);
      ++cache.computed;
    }
    summary = cache.summary;
  }
  return with_save_failure(compose_status_line(status_, summary, format));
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
  set_active_sheet(n);
  grid_.select_cell(0, 0);
  commit(doc);
  status_ = "Added sheet";
  repaint_ = true;
}

}  // namespace tabrin::app
