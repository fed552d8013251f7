// Commit as the window runs it: the document view refreshed from the lent document into the grid,
// sheet switching, and the view's lookups with this window's locale.
#include <fmt/format.h>

#include "app/document_view.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::app {

void TabrinApp::commit(automerge::Document& doc) {
  if (view_->commit(doc, grid_, locale_)) repaint_ = true;
  if (const auto deleted = view_->take_deleted_active_sheet(); deleted && grid_.editor) {
    // The sheet being edited was deleted elsewhere (a client): the edit has nowhere to go, and
    // must not land on the sheet that took its place.
    const grid::CellEditor lost = *grid_.editor;
    grid_.cancel_edit();
    grid_.select_cell(0, 0);
    report_unsaved_edit(*deleted, model::CellPos{lost.col, lost.row});
    repaint_ = true;
  }
}

void TabrinApp::report_unsaved_edit(std::string_view sheet_name, model::CellPos cell) {
  typing_hold_.start(vorn_ui::clock::now());
  set_status(fmt::format("Sheet {} was deleted; the edit of {} was not saved", sheet_name,
                         model::cell_ref_text(cell.col, cell.row)));
}

void TabrinApp::full_commit(automerge::Document& doc) {
  if (view_->full_commit(doc, grid_, locale_)) repaint_ = true;
}

bool TabrinApp::commit_quick_edit(automerge::Document& doc, const Heads& heads_before,
                                  const actions::TabrinAction& action) {
  if (!view_->commit_quick_edit(doc, grid_, locale_, heads_before, action)) return false;
  repaint_ = true;
  return true;
}

bool TabrinApp::switch_sheet(automerge::Document& doc, std::size_t index) {
  if (!commit_open_edit(doc)) return false;
  view_->set_active_sheet(std::min(index, std::max<std::size_t>(doc::existing_sheet_count(doc), 1) - 1));
  // The committed heads are left alone: when they still match the document, the commit below
  // reads only the new active sheet; when something changed elsewhere, it rereads everything, so
  // a change that arrived from another client is never hidden.
  grid_.select_cell(0, 0);
  commit(doc);
  set_status(fmt::format("Sheet: {}", view_->active_sheet_name().value_or("")));
  return true;
}

void TabrinApp::set_active_sheet(std::size_t index) { view_->set_active_sheet(index); }

const std::string& TabrinApp::active_sheet_id() const {
  return view_->active_sheet_id();
}

model::EffectiveSettings TabrinApp::effective_settings() const { return view_->effective_settings(locale_); }

model::CellFormat TabrinApp::cursor_cell_format() const { return view_->cursor_cell_format(grid_); }

std::pair<std::optional<std::string>, std::optional<std::string>> TabrinApp::neighbour_sheet_ids(
    std::optional<std::size_t> skip, std::size_t index) const {
  return view_->neighbour_sheet_ids(skip, index);
}

std::string TabrinApp::sheet_id_at(std::size_t index) const { return view_->sheet_id_at(index); }

std::optional<std::string> TabrinApp::active_sheet_name() const { return view_->active_sheet_name(); }

const std::vector<std::string>& TabrinApp::sheet_names() const { return view_->sheet_names(); }
const std::vector<std::optional<std::uint32_t>>& TabrinApp::tab_colors() const { return view_->tab_colors(); }
const std::vector<SheetRecord>& TabrinApp::sheet_records() const { return view_->sheet_records(); }
const std::vector<doc::ChartRecord>& TabrinApp::charts() const { return view_->charts(); }
const std::vector<doc::CommentRecord>& TabrinApp::comments() const { return view_->comments(); }
const std::optional<CommitKey>& TabrinApp::commit_key() const { return view_->commit_key(); }
const std::optional<Heads>& TabrinApp::committed_heads() const { return view_->committed_heads(); }
std::size_t TabrinApp::active_sheet() const { return view_->active_sheet(); }
const model::WorkbookSettings& TabrinApp::workbook_settings() const { return view_->workbook_settings(); }
const CommitCounters& TabrinApp::commit_counters() const { return view_->commit_counters(); }

const search::SearchHandles& TabrinApp::search_handles() const { return view_->search_handles(); }
void TabrinApp::settle_search() { view_->settle_search(); }
bool TabrinApp::search_settled() const { return view_->search_settled(); }
bool TabrinApp::catalog_filling() const { return view_->catalog_filling(); }

}  // namespace tabrin::app
