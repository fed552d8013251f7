// The application's side of workbook persistence: the coordinator starts the workers and judges
// their results; here the results open the workbook or bring a loaded file's sheets in. A save
// that fails stays on the status line until one succeeds, and quitting waits for the last save.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "actions/records.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"
#include "model/cell_ref.hpp"
#include "model/text.hpp"

namespace tabrin::app {

void TabrinApp::start_workbook_save(automerge::Document& doc) {
  const bool was_running = persistence_.job_running();
  // The coordinator writes a status only when a save could not start.
  std::string failed;
  persistence_.start_save(doc, workbook_ready_, failed);
  if (!was_running && persistence_.job_running()) saving_change_count_ = doc.change_count();
  if (failed.empty()) return;
  status_ = failed;
  save_failure_ = std::move(failed);
  ++save_failures_;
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

  const bool was_saving = persistence_.pending().kind == persistence::PendingKind::Save;
  const persistence::Heads saving = was_saving ? persistence_.pending().heads : persistence::Heads{};
  std::string said;
  auto polled = persistence_.poll(doc, workbook_ready_, said, import_loaded);
  if (!said.empty()) {
    status_ = said;
    repaint_ = true;
  }
  if (was_saving && !persistence_.job_running()) {
    if (persistence_.saved_heads() == saving) {
      save_failure_.reset();
      saved_change_count_ = saving_change_count_;
      std::erase_if(unsaved_edits_,
                    [&](const UnsavedEdit& e) { return e.change_count <= saved_change_count_; });
    } else {
      // A failed save, a lost worker or a stale result: the file does not hold these changes.
      save_failure_ = said.empty() ? std::string("Could not save workbook") : said;
      ++save_failures_;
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

namespace {

constexpr std::string_view kSaveFailurePrefix = "Could not save workbook: ";
constexpr std::string_view kRetriedSuffix = "; changes will be retried";
constexpr std::size_t kListedEdits = 12;

// The reason inside a save failure's status text, without what no longer holds at quit.
std::string_view failure_reason(std::string_view status) {
  if (status.starts_with(kSaveFailurePrefix)) status.remove_prefix(kSaveFailurePrefix.size());
  if (status.ends_with(kRetriedSuffix)) status.remove_suffix(kRetriedSuffix.size());
  return status;
}

}  // namespace

void TabrinApp::note_edit(automerge::Document& doc, const actions::TabrinAction& action) {
  if (persistence_.persistence_off) return;
  std::string text;
  const auto on_sheet = [&](std::string_view sheet_id, const auto& cells) {
    const auto record = std::find_if(sheet_records_.begin(), sheet_records_.end(),
                                     [&](const SheetRecord& r) { return r.id == sheet_id; });
    const std::string sheet = record != sheet_records_.end() ? record->name : std::string("a sheet");
    if (cells.empty()) return fmt::format("{} on {}", actions::describe_action(action).label, sheet);
    std::string out = fmt::format("{}!{}", sheet, model::cell_ref_text(cells.front().col, cells.front().row));
    if (cells.size() > 1) out += fmt::format(" and {} more cells", cells.size() - 1);
    return out;
  };
  if (const auto* set = action.get_if<actions::TabrinAction::SetCells>()) {
    text = on_sheet(set->sheet_id, set->cells);
  } else if (const auto* one = action.get_if<actions::TabrinAction::SetCell>()) {
    text = on_sheet(one->sheet_id, std::vector<model::CellPos>{model::CellPos{one->col, one->row}});
  } else {
    text = actions::describe_action(action).label;
  }
  // The action's change counts once committed, which reading the heads does.
  doc.heads();
  unsaved_edits_.push_back(UnsavedEdit{std::move(text), doc.change_count()});
}

std::optional<std::string> TabrinApp::with_save_failure(std::optional<std::string> line) const {
  if (!save_failure_) return line;
  const std::string_view failure = model::trim_unicode_space(*save_failure_);
  if (!line || line->empty()) return std::string(failure);
  if (std::string_view(*line).starts_with(failure)) return line;
  return fmt::format("{}    \xC2\xB7    {}", failure, *line);
}

void TabrinApp::quit_requested(vorn_ui::State& state, vorn_ui::Instant now) {
  if (quit_) return;
  automerge::Document& doc = state.doc();
  lent_doc_ = &doc;
  quit_ = QuitState{now + kQuitSaveWait, save_failures_, {}, std::nullopt};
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
      quit_->refused_edit =
          fmt::format("the edit of {} was refused ({}), so this text was not saved: {}", cell, status_, text);
    }
  }
  status_ = "Saving workbook before quitting\xE2\x80\xA6";
  repaint_ = true;
}

std::optional<int> TabrinApp::quit_status(vorn_ui::Instant) {
  return quit_ ? quit_->status : std::optional<int>(0);
}

void TabrinApp::check_quit(automerge::Document& doc, vorn_ui::Instant now) {
  if (!quit_ || quit_->status) return;
  std::vector<std::string> lines;
  if (!quit_->refused_edit.empty()) lines.push_back(quit_->refused_edit);
  const auto finish = [&](bool saved) {
    if (!saved) {
      const std::size_t count = doc.change_count();
      const std::size_t unsaved = count > saved_change_count_ ? count - saved_change_count_ : 0;
      std::string what = fmt::format("{} change{} since the last save {} not in the saved workbook", unsaved,
                                     unsaved == 1 ? "" : "s", unsaved == 1 ? "is" : "are");
      std::size_t listed = 0;
      for (const auto& edit : unsaved_edits_) {
        if (edit.change_count <= saved_change_count_) continue;
        if (listed == kListedEdits) {
          what += ", \xE2\x80\xA6";
          break;
        }
        what += listed == 0 ? ": " : ", ";
        what += edit.text;
        ++listed;
      }
      lines.push_back(std::move(what));
    }
    quit_report_.clear();
    for (const auto& line : lines) quit_report_ += fmt::format("tabrin: {}\n", line);
    if (!quit_report_.empty()) std::fputs(quit_report_.c_str(), stderr);
    quit_->status = saved && quit_->refused_edit.empty() ? 0 : 1;
  };
  // The screenshot mode writes nothing; a workbook still loading was not changed in this window.
  if (persistence_.persistence_off || (!workbook_ready_ && doc.heads().empty())) return finish(true);
  if (workbook_ready_ && !persistence_.job_running() && doc.heads() == persistence_.saved_heads())
    return finish(true);
  if (save_failures_ > quit_->failures_before) {
    const std::string failure = save_failure_.value_or("the save failed");
    lines.push_back(fmt::format("could not save the workbook before quitting: {}", failure_reason(failure)));
    return finish(false);
  }
  if (now >= quit_->deadline) {
    lines.push_back(fmt::format("the workbook was still not saved after {} seconds", kQuitSaveWait.count()));
    return finish(false);
  }
}

}  // namespace tabrin::app
