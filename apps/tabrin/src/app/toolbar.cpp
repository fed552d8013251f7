// The window's regions, the status line and adding a sheet from the toolbar or the tab strip.
#include <fmt/format.h>

#include "app/save_ledger.hpp"
#include "app/sheet_view.hpp"
#include "app/status_line.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"
#include "model/sheet_name.hpp"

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
  // Asked for by update and by paint every frame; the summary is worked out again only when the
  // selection, the sheet's cells or the cursor cell's format changed.
  return status_->line(commit_key(), grid_, cursor_cell_format(), saves_->failure());
}

const std::string& TabrinApp::status() const { return status_->text(); }

void TabrinApp::set_status(std::string status) { status_->set_text(std::move(status)); }

const std::string& TabrinApp::shown_status() const { return status_->shown(); }

std::uint64_t TabrinApp::summaries_computed() const { return status_->summaries_computed(); }

void TabrinApp::poke_status() {
  status_->poke(vorn_ui::clock::now());
  repaint_ = true;
}

void TabrinApp::add_sheet(automerge::Document& doc) {
  if (!commit_open_edit(doc)) return;
  const std::size_t n = doc::existing_sheet_count(doc);
  if (!dispatch(doc, actions::TabrinAction::add_sheet(
                         model::first_free_sheet_name(doc::existing_sheet_names(doc))))) {
    commit(doc);
    return;
  }
  set_active_sheet(n);
  grid_.select_cell(0, 0);
  commit(doc);
  set_status("Added sheet");
  repaint_ = true;
}

}  // namespace tabrin::app
