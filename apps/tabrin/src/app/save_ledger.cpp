// Saving and quitting bookkeeping: what a failed save left out and how quitting reports it.
#include "app/save_ledger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "actions/action.hpp"
#include "actions/records.hpp"
#include "app/cached_state.hpp"
#include "doc/reader.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::app {

namespace {

// At most this many unsaved edits are named in the quit report; any beyond that end the list with
// an ellipsis.
constexpr std::size_t kListedEdits = 12;

// The edit as the quit report names it, with `sheet_name` giving a sheet's name by its identity.
template <class SheetName>
std::string describe_with(const actions::TabrinAction& action, const SheetName& sheet_name) {
  // An edit with no cells is named by its action label and sheet. Otherwise it is named by the
  // first cell's ref plus a count of the rest, so three cells give "… and 2 more cells". An
  // unknown sheet id reads as "a sheet".
  const auto on_sheet = [&](std::string_view sheet_id, const auto& cells) {
    const std::string sheet = sheet_name(sheet_id).value_or("a sheet");
    if (cells.empty()) return fmt::format("{} on {}", actions::describe_action(action).label, sheet);
    std::string out = fmt::format("{}!{}", sheet, model::cell_ref_text(cells.front().col, cells.front().row));
    if (cells.size() > 1) out += fmt::format(" and {} more cells", cells.size() - 1);
    return out;
  };
  // Only SetCells and SetCell are named by their cells; every other action is named by its label
  // alone.
  if (const auto* set = action.get_if<actions::TabrinAction::SetCells>())
    return on_sheet(set->sheet_id, set->cells);
  if (const auto* one = action.get_if<actions::TabrinAction::SetCell>())
    return on_sheet(one->sheet_id, std::vector<model::CellPos>{model::CellPos{one->col, one->row}});
  return actions::describe_action(action).label;
}

}  // namespace

std::string describe_edit(const actions::TabrinAction& action, const std::vector<SheetRecord>& sheets) {
  return describe_with(action, [&](std::string_view sheet_id) -> std::optional<std::string> {
    const auto record =
        std::find_if(sheets.begin(), sheets.end(), [&](const SheetRecord& r) { return r.id == sheet_id; });
    if (record == sheets.end()) return std::nullopt;
    return record->name;
  });
}

// Resolves the name from the document itself. An id that is not found, or an index past the name
// list, falls back to "a sheet".
std::string describe_edit(const actions::TabrinAction& action, automerge::Document& doc) {
  return describe_with(action, [&](std::string_view sheet_id) -> std::optional<std::string> {
    const auto index = doc::sheet_index_by_id(doc, sheet_id);
    if (!index) return std::nullopt;
    const std::vector<std::string> names = doc::sheet_names(doc);
    if (*index >= names.size()) return std::nullopt;
    return names[*index];
  });
}

// The change count lets a later save drop exactly the edits it covers.
void SaveLedger::edited(std::string what, std::size_t change_count) {
  unsaved_edits_.push_back(UnsavedEdit{std::move(what), change_count});
}

void SaveLedger::save_succeeded() {
  failure_.reset();
  failure_reason_.clear();
  // The count of the save in flight becomes the saved count, and edits at or below it are dropped.
  // A save at count 10 clears an edit at 9 but keeps one at 12.
  saved_change_count_ = saving_change_count_;
  std::erase_if(unsaved_edits_, [&](const UnsavedEdit& e) { return e.change_count <= saved_change_count_; });
}

// failures_ only grows; quitting compares it with its value when the quit began.
void SaveLedger::save_failed(std::string reason, std::string status) {
  failure_reason_ = std::move(reason);
  failure_ = std::move(status);
  ++failures_;
}

// A second quit request is ignored, so the deadline stays the one set by the first.
void SaveLedger::quit_begun(vorn_ui::Instant now, std::chrono::seconds wait) {
  if (quit_) return;
  quit_ = QuitState{now + wait, wait, failures_, {}, std::nullopt};
}

// Does nothing unless a quit has begun.
void SaveLedger::refused_at_quit(std::string what) {
  if (quit_) quit_->refused_edit = std::move(what);
}

// Checks in order: saved, then a save failure since the quit began, then the deadline. It returns
// false while none applies. Any refused edit is reported in all three outcomes.
bool SaveLedger::check_quit(bool saved, std::size_t change_count, vorn_ui::Instant now) {
  if (!awaiting_quit()) return false;
  std::vector<std::string> lines;
  if (!quit_->refused_edit.empty()) lines.push_back(quit_->refused_edit);
  if (saved) {
    finish_quit(true, change_count, std::move(lines));
    return true;
  }
  // A failure from before the quit does not end the quit; only a new one does.
  if (failures_ > quit_->failures_before) {
    const std::string_view reason =
        failure_reason_.empty() ? std::string_view("the save failed") : failure_reason_;
    lines.push_back(fmt::format("could not save the workbook before quitting: {}", reason));
    finish_quit(false, change_count, std::move(lines));
    return true;
  }
  if (now >= quit_->deadline) {
    lines.push_back(fmt::format("the workbook was still not saved after {} seconds", quit_->wait.count()));
    finish_quit(false, change_count, std::move(lines));
    return true;
  }
  return false;
}

void SaveLedger::finish_quit(bool saved, std::size_t change_count, std::vector<std::string> lines) {
  if (!saved) {
    // Clamped at zero. With a change count of 15 and 10 saved, the line reads "5 changes since the
    // last save are not in the saved workbook".
    const std::size_t unsaved = change_count > saved_change_count_ ? change_count - saved_change_count_ : 0;
    std::string what = fmt::format("{} change{} since the last save {} not in the saved workbook", unsaved,
                                   unsaved == 1 ? "" : "s", unsaved == 1 ? "is" : "are");
    std::size_t listed = 0;
    for (const auto& edit : unsaved_edits_) {
      // Edits covered by the last successful save are not listed.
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
  // The exit status is 0 only when the workbook was saved and no edit was refused at quit; a
  // refused edit gives 1 even after a good save.
  quit_->status = saved && quit_->refused_edit.empty() ? 0 : 1;
}

}  // namespace tabrin::app
