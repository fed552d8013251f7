// The frame update: opens the workbook at start-up, then each frame serves what arrived since the
// last one, takes the workers' results, commits document changes into the cached view, refreshes
// the status line and starts a save when one is due. Nothing here waits on a worker.
#include <fmt/format.h>

#include <chrono>

#include "app/client_operations.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"
#include "model/cell_ref.hpp"
#include "persistence/locale.hpp"

namespace tabrin::app {

namespace {
constexpr std::chrono::milliseconds kSearchSliceBudget{4};
}  // namespace

void TabrinApp::update(vorn_ui::State& state, vorn_ui::widget::UpdateCtx& ctx) {
  automerge::Document& doc = state.doc();
  // The runtime's resource calls get no document; they read the one it lends here, which it keeps
  // for the whole run.
  lent_doc_ = &doc;
  // Search hits for the palette's query, found on the runtime's search thread since last frame.
  if (palette_.poll_search()) repaint_ = true;
  if (!workbook_ready_) {
    locale_ = persistence::load_locale();
    if (!load_started_) {
      load_started_ = true;
      start_load(doc);
    }
    poll_persistence(doc);
    if (!workbook_ready_) {
      check_quit(doc, ctx.now);
      return;
    }
    // What the file holds of the document as it opened: all of it, or nothing that can be told.
    saved_change_count_ = persistence_.saved_heads() == doc.heads() ? doc.change_count() : 0;
  }

  serve_operation_request(doc);
  serve_pending_reveal(doc);
  poll_file_chooser(doc);
  poll_interchange(doc);
  serve_host_go_ahead(doc);
  poll_persistence(doc);
  catalog_fill_.poll(search_, sheet_records_);
  commit(doc);
  // What the commits left for the search catalog, a slice per frame so that a change shown in
  // many cells never holds the window.
  drain_search_queue(kSearchSliceBudget);
  cursor_format_ = cursor_cell_format();
  refresh_status(ctx.now);
  start_workbook_save(doc);
  check_quit(doc, ctx.now);
}

void TabrinApp::start_load(automerge::Document& doc) {
  if (persistence_.persistence_off) {
    open_workbook(doc, std::nullopt);
    return;
  }
  repaint_ = true;
  // On failure the coordinator has set "Could not start workbook load: {}"; the program stays
  // usable with a blank workbook that is saved once a worker can start.
  if (!persistence_.start_load(doc, status_)) open_workbook(doc, std::nullopt);
}

void TabrinApp::serve_pending_reveal(automerge::Document& doc) {
  const std::optional<PendingReveal> taken = operations_->take_reveal();
  if (!taken) return;
  const PendingReveal& reveal = *taken;
  const auto index = doc::sheet_index_by_id(doc, reveal.sheet_id);
  if (!index) {
    status_ = "That sheet no longer exists";
    repaint_ = true;
    return;
  }
  if (!switch_sheet(doc, *index)) {
    repaint_ = true;
    return;
  }
  const model::CellPos cell = reveal.cell.value_or(model::CellPos{0, 0});
  grid_.select_cell(cell.col, cell.row);
  status_ = fmt::format("Went to {}!{}", *index < sheet_names_.size() ? sheet_names_[*index] : "",
                        model::cell_ref_text(cell.col, cell.row));
  repaint_ = true;
}

void TabrinApp::refresh_status(vorn_ui::Instant now) {
  std::string line = status_line().value_or(std::string{});
  if (line == shown_status_) return;
  if (!line.empty()) status_bubble_.poke(now);
  shown_status_ = std::move(line);
  repaint_ = true;
}

}  // namespace tabrin::app
