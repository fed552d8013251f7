// The application's side of workbook persistence: the coordinator starts the workers and judges
// their results; here the results open the workbook or bring a loaded file's sheets in. A save
// that fails stays on the status line until one succeeds, and quitting waits for the last save.
#include <fmt/format.h>

#include <cstdio>

#include "actions/records.hpp"
#include "app/save_ledger.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::app {

void TabrinApp::start_workbook_save(automerge::Document& doc) {
  const bool was_running = persistence_.job_running();
  // The coordinator writes a status only when a save could not start.
  std::string failed;
  auto started = persistence_.start_save(doc, workbook_ready_, failed);
  if (!was_running && persistence_.job_running()) saves_->save_started(doc.change_count());
  if (started) return;
  set_status(failed);
  saves_->save_failed(std::move(started.error().message), std::move(failed));
  repaint_ = true;
}

void TabrinApp::poll_persistence(automerge::Document& doc) {
  // A file that arrives after another client already changed the live document cannot be merged
  // as the document's start: its sheets come in as new sheets through one import action.
  const persistence::ImportLoaded import_loaded = [this](automerge::Document& loaded,
                                                         automerge::Document& live) -> common::Result<void> {
    const model::Currency currency = effective_currency();
    std::vector<actions::InterchangeSheetInput> sheets;
    const std::vector<std::string> names = doc::sheet_names(loaded);
    for (std::size_t pos = 0; pos < names.size(); ++pos) {
      const doc::SheetData data = doc::read_sheet(loaded, pos, currency);
      actions::InterchangeSheetInput sheet{names[pos], {}};
      for (const auto& [coord, raw] : data.raw) {
        std::optional<model::CellFormat> format;
        if (auto it = data.formats.find(coord); it != data.formats.end()) format = it->second;
        sheet.cells.push_back(actions::CellInput{coord.col, coord.row, raw, format});
      }
      for (const auto& [coord, format] : data.formats) {
        if (!data.raw.contains(coord)) sheet.cells.push_back(actions::CellInput{coord.col, coord.row, "", format});
      }
      sheets.push_back(std::move(sheet));
    }
    std::uint64_t cell_count = 0;
    auto result = dispatch_action(live, actions::TabrinAction::import_sheets(std::move(sheets), cell_count));
    if (!result) return common::make_error(result.error().display());
    return {};
  };

  std::string said;
  auto polled = persistence_.poll(doc, workbook_ready_, said, import_loaded);
  if (!said.empty()) {
    set_status(said);
    repaint_ = true;
  }
  if (polled.save) {
    if (*polled.save) {
      saves_->save_succeeded();
    } else {
      // A failed save, a lost worker or a stale result: the file does not hold these changes.
      saves_->save_failed(std::move(polled.save->error().message),
                          said.empty() ? std::string("Could not save workbook") : said);
      repaint_ = true;
    }
  }
  switch (polled.open) {
    case persistence::OpenRequest::None:
      break;
    case persistence::OpenRequest::WithoutLoadedHeads:
      if (!workbook_ready_) open_workbook(doc, std::nullopt);
      break;
    case persistence::OpenRequest::WithLoadedHeads:
      if (!workbook_ready_) open_workbook(doc, std::move(polled.loaded_heads));
      break;
  }
}

void TabrinApp::note_edit(automerge::Document& doc, std::string what) {
  if (persistence_.persistence_off) return;
  // The action's change counts once committed, which reading the heads does.
  doc.heads();
  saves_->edited(std::move(what), doc.change_count());
}

void TabrinApp::note_registry_edits(automerge::Document& doc) {
  if (!edit_journal_) return;
  std::vector<std::string> edits = edit_journal_->take();
  if (edits.empty() || persistence_.persistence_off) return;
  // Applied since the last frame, so after any save that started then: the document's change
  // count now is at least each edit's own, and below that of any save still to start.
  doc.heads();
  for (auto& edit : edits) saves_->edited(std::move(edit), doc.change_count());
}

const std::optional<std::string>& TabrinApp::save_failure() const { return saves_->failure(); }

bool TabrinApp::quitting() const { return saves_->quitting(); }

const std::string& TabrinApp::quit_report() const { return saves_->quit_report(); }

void TabrinApp::quit_requested(vorn_ui::State& state, vorn_ui::Instant now) {
  if (saves_->quitting()) return;
  automerge::Document& doc = state.doc();
  saves_->quit_begun(now, kQuitSaveWait);
  palette_.close();
  close_menus();
  name_box_.reset();
  if (!workbook_ready_) return;
  // What the user typed but did not confirm yet is kept, as a switch to another sheet keeps it.
  if (tab_rename_) {
    const std::string text = tab_rename_->text();
    tab_rename_.reset();
    commit_tab_rename(doc, text);
  }
  if (grid_.editor) {
    const std::string cell = model::cell_ref_text(grid_.editor->col, grid_.editor->row);
    const std::string text = grid_.editor->text;
    if (!commit_open_edit(doc)) {
      saves_->refused_at_quit(
          fmt::format("the edit of {} was refused ({}), so this text was not saved: {}", cell, status(), text));
    }
  }
  // A workbook file deleted while the window ran is written again, though nothing changed since.
  persistence_.check_file_at_next_save();
  set_status("Saving workbook before quitting\xE2\x80\xA6");
  repaint_ = true;
}

std::optional<int> TabrinApp::quit_status(vorn_ui::Instant) { return saves_->exit_status(); }

void TabrinApp::check_quit(automerge::Document& doc, vorn_ui::Instant now) {
  if (!saves_->awaiting_quit()) return;
  // The screenshot mode writes nothing; a workbook still loading was not changed in this window.
  const bool saved = persistence_.persistence_off || (!workbook_ready_ && doc.heads().empty()) ||
                     (workbook_ready_ && !persistence_.job_running() && doc.heads() == persistence_.saved_heads());
  if (!saves_->check_quit(saved, doc.change_count(), now)) return;
  if (!saves_->quit_report().empty()) std::fputs(saves_->quit_report().c_str(), stderr);
}

}  // namespace tabrin::app
