// The frame update: opens the workbook at start-up, then each frame serves what arrived since the
// last one, takes the workers' results, commits document changes into the cached view, refreshes
// the status line and starts a save when one is due. Nothing here waits on a worker.
#include <fmt/format.h>

#include <chrono>

#include "app/save_ledger.hpp"
#include "app/status_line.hpp"
#include "app/document_view.hpp"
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
  frame_now_ = ctx.now;
  // Search hits for the palette's query, found on the runtime's search thread since last frame.
  if (palette_.poll_search()) repaint_ = true;
  if (!workbook_ready_) {
    // Read on every frame until the workbook opens; the last reading is the one that holds.
    persistence::LocaleReading reading = persistence::load_locale();
    locale_ = reading.locale;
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
    saves_->opened(persistence_.saved_heads() == doc.heads() ? doc.change_count() : 0);
    // A settings file that could not be read is told once, as the workbook shows (so that the
    // bubble is up when there is something to look at), after what opening had to say, if anything.
    if (reading.problem) {
      const std::string told = fmt::format("Could not read settings: {}; using the default locale", *reading.problem);
      set_status(status() == "Ready" ? told : fmt::format("{}    \xC2\xB7    {}", status(), told));
      repaint_ = true;
    }
  }

  note_registry_edits(doc);
  serve_operation_request(doc);
  serve_pending_reveal(doc);
  poll_file_chooser(doc);
  poll_interchange(doc);
  serve_host_go_ahead(doc);
  poll_persistence(doc);
  view_->poll_catalog_fill();
  commit(doc);
  // What the commits left for the search catalog, a slice per frame so that a change shown in
  // many cells never holds the window.
  view_->drain_search_queue(kSearchSliceBudget);
  if (status_->refresh(status_line().value_or(std::string{}), ctx.now)) repaint_ = true;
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
  std::string said = status();
  const bool started = persistence_.start_load(doc, said).has_value();
  set_status(std::move(said));
  if (!started) open_workbook(doc, std::nullopt);
}

void TabrinApp::serve_pending_reveal(automerge::Document& doc) {
  const std::optional<PendingReveal> taken = operations_->take_reveal();
  if (!taken) return;
  const PendingReveal& reveal = *taken;
  const auto index = doc::sheet_index_by_id(doc, reveal.sheet_id);
  if (!index) {
    set_status("That sheet no longer exists");
    repaint_ = true;
    return;
  }
  if (!switch_sheet(doc, *index)) {
    repaint_ = true;
    return;
  }
  const model::CellPos cell = reveal.cell.value_or(model::CellPos{0, 0});
  grid_.select_cell(cell.col, cell.row);
  set_status(fmt::format("Went to {}!{}", *index < sheet_names().size() ? sheet_names()[*index] : "",
                        model::cell_ref_text(cell.col, cell.row)));
  repaint_ = true;
}

}  // namespace tabrin::app
