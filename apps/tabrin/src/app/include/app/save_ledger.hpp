// The bookkeeping of saving and quitting: which of the window's edits the workbook file may not
// hold yet, why the last save failed, and what quitting reports when it ends before everything
// was saved. The application tells it what happened; it decides what to say.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn_ui/clock.hpp"

namespace automerge {
class Document;
}

namespace tabrin::actions {
struct TabrinAction;
}

namespace tabrin::app {

struct SheetRecord;

// How the quit report names an edit: the first cell written (and how many more) on its sheet,
// or the action's label. The sheet's name comes from the window's records, or from the document
// the edit was just applied to.
std::string describe_edit(const actions::TabrinAction& action, const std::vector<SheetRecord>& sheets);
std::string describe_edit(const actions::TabrinAction& action, automerge::Document& doc);

class SaveLedger {
 public:
  // ---- Saving ----
  // The workbook opened; the file holds its first `change_count` changes.
  void opened(std::size_t change_count) { saved_change_count_ = change_count; }
  // An edit made in this window, with the document's change count just after it.
  void edited(std::string what, std::size_t change_count);
  // A save of the document's first `change_count` changes started.
  void save_started(std::size_t change_count) { saving_change_count_ = change_count; }
  // The running save wrote the file: the edits it holds are no longer owed.
  void save_succeeded();
  // A save could not start or did not write the file: `reason` is why, as the persistence
  // coordinator gave it ("No space left on device"); `status` is what the status line says about
  // it meanwhile. Quitting reports the reason, never a text taken apart.
  void save_failed(std::string reason, std::string status);
  // The status text of the last save's failure until a save succeeds.
  const std::optional<std::string>& failure() const { return failure_; }

  // ---- Quitting ----
  // Quitting began at `now`; it waits at most `wait` for the last save.
  void quit_begun(vorn_ui::Instant now, std::chrono::seconds wait);
  // An open edit the sheet refused while quitting, as the report tells it.
  void refused_at_quit(std::string what);
  bool quitting() const { return quit_.has_value(); }
  // Quitting began and has not ended yet.
  bool awaiting_quit() const { return quit_ && !quit_->status; }
  // The exit status once the program may exit: 0 when everything was saved, else 1. Without a
  // quit the program may always exit.
  std::optional<int> exit_status() const { return quit_ ? quit_->status : std::optional<int>(0); }
  // Ends quitting when `saved` (nothing is left to save), when a save failed since quitting
  // began, or when the wait ran out at `now`; `change_count` is the document's. True when it
  // ended now: quit_report() then holds what to tell the user.
  bool check_quit(bool saved, std::size_t change_count, vorn_ui::Instant now);
  // What quitting reported (empty when everything was saved).
  const std::string& quit_report() const { return quit_report_; }

 private:
  void finish_quit(bool saved, std::size_t change_count, std::vector<std::string> lines);

  // The window's own edits the file may not hold yet, each with the document's change count just
  // after it, so that quitting can say what a failed save left out.
  struct UnsavedEdit {
    std::string text;
    std::size_t change_count = 0;
  };
  std::vector<UnsavedEdit> unsaved_edits_;
  std::size_t saving_change_count_ = 0;  // the change count the running save holds
  std::size_t saved_change_count_ = 0;   // the change count the file holds
  std::optional<std::string> failure_;
  std::string failure_reason_;  // why the last failed save failed
  std::uint64_t failures_ = 0;  // failed saves (and save starts) so far
  struct QuitState {
    vorn_ui::Instant deadline;
    std::chrono::seconds wait{0};
    std::uint64_t failures_before = 0;  // failures_ when quitting began
    std::string refused_edit;           // an open edit the sheet refused, as reported
    std::optional<int> status;          // set once the program may exit
  };
  std::optional<QuitState> quit_;
  std::string quit_report_;
};

}  // namespace tabrin::app
