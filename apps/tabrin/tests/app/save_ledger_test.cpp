// Saving and quitting bookkeeping: which edits a quit reports as unsaved, when quitting may end
// and with which status.
#include "app/save_ledger.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "actions/action.hpp"
#include "app/cached_state.hpp"

namespace tabrin::app {
namespace {

using namespace std::chrono_literals;

// Instants are kStart plus an offset, so each deadline is exact: with a 60 s wait, kStart + 59s
// still waits and kStart + 60s ends it.
const vorn_ui::Instant kStart = vorn_ui::Instant{} + 1h;

// A workbook opened with nothing saved; "Sheet1!A1" is saved, then two more edits are made.
SaveLedger ledger_with_two_unsaved_edits() {
  // The number passed with each call is a change count: opened(0) and the save of count 1 leave
  // counts 2 and 3, the B2 edit and the added sheet, as the two unsaved changes.
  SaveLedger ledger;
  ledger.opened(0);
  ledger.edited("Sheet1!A1", 1);
  ledger.save_started(1);
  ledger.save_succeeded();
  ledger.edited("Sheet1!B2", 2);
  ledger.edited("Add sheet", 3);
  return ledger;
}

TEST(SaveLedger, QuitEndsWhenSavedWhenASaveFailsOrWhenTheWaitRunsOut) {
  const std::string unsaved =
      "tabrin: 2 changes since the last save are not in the saved workbook: Sheet1!B2, Add sheet\n";
  struct Failure {
    std::string reason, status;
  };
  struct Case {
    const char* name;
    bool saved;
    std::optional<Failure> failure;  // a save that fails after quitting began
    std::chrono::seconds after;
    std::optional<int> status;
    std::string report;
  };
  const std::string retried = "Could not save workbook: File too large; changes will be retried";
  // Each case gives whether everything is saved, an optional failure, time since the quit began,
  // the exit status expected (none while the quit still waits) and the report.
  const Case cases[] = {
      {"saved at once", true, std::nullopt, 0s, 0, ""},
      {"still saving", false, std::nullopt, 59s, std::nullopt, ""},
      {"wait ran out", false, std::nullopt, 60s, 1,
       "tabrin: the workbook was still not saved after 60 seconds\n" + unsaved},
      {"save failed", false, Failure{"No space left on device", retried}, 0s, 1,
       "tabrin: could not save the workbook before quitting: No space left on device\n" + unsaved},
      {"worker lost", false,
       Failure{"workbook save worker disconnected",
               "Workbook save worker disconnected; changes will be retried"},
       0s, 1,
       "tabrin: could not save the workbook before quitting: workbook save worker disconnected\n" + unsaved},
      // The reason is the coordinator's value, reported as it came: never cut out of the status
      // text, whatever either of them says.
      {"reason apart from the status", false, Failure{"File too large", "Speichern fehlgeschlagen"}, 0s, 1,
       "tabrin: could not save the workbook before quitting: File too large\n" + unsaved},
      {"reason that reads like a status", false,
       Failure{"Could not save workbook: quota; changes will be retried", retried}, 0s, 1,
       "tabrin: could not save the workbook before quitting: Could not save workbook: quota; changes will be "
       "retried\n" +
           unsaved},
  };
  // Each case builds its own ledger, so no quit or failure state carries from one case to the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveLedger ledger = ledger_with_two_unsaved_edits();
    ledger.quit_begun(kStart, 60s);
    EXPECT_EQ(ledger.exit_status(), std::nullopt);
    // save_failed keeps reason and status apart: failure() returns the status text, while the quit
    // report quotes the reason.
    if (c.failure) {
      ledger.save_failed(c.failure->reason, c.failure->status);
      EXPECT_EQ(ledger.failure(), c.failure->status) << "the status line shows the status text";
    }
    // check_quit returns true only on the call that ends the quit; 3 is the count of the last
    // edit.
    EXPECT_EQ(ledger.check_quit(c.saved, 3, kStart + c.after), c.status.has_value());
    EXPECT_EQ(ledger.exit_status(), c.status);
    EXPECT_EQ(ledger.awaiting_quit(), !c.status);
    EXPECT_EQ(ledger.quit_report(), c.report);
    if (c.status) {
      // An ended quit stays as it ended, whatever happens after.
      EXPECT_FALSE(ledger.check_quit(true, 3, kStart + 1h));
      EXPECT_EQ(ledger.exit_status(), c.status);
      EXPECT_EQ(ledger.quit_report(), c.report);
    }
  }
}

TEST(SaveLedger, AFailureFromBeforeTheQuitDoesNotEndIt) {
  SaveLedger ledger = ledger_with_two_unsaved_edits();
  // With no quit begun, exit_status already gives 0.
  EXPECT_EQ(ledger.exit_status(), std::optional<int>(0)) << "no quit: the program may exit";
  ledger.save_failed("disk full", "Could not save workbook: disk full");
  ledger.quit_begun(kStart, 60s);
  // The failure came before quit_begun, so one second into the wait the quit is not ended by it.
  EXPECT_FALSE(ledger.check_quit(false, 3, kStart + 1s));
  EXPECT_TRUE(ledger.quitting());
  // A second request changes nothing: the wait still runs from the first.
  ledger.quit_begun(kStart + 30s, 60s);
  // The wait still runs from kStart, so kStart + 60s reaches the 60 s limit though it is only 30 s
  // after the second request.
  EXPECT_TRUE(ledger.check_quit(false, 3, kStart + 60s));
  EXPECT_EQ(ledger.exit_status(), std::optional<int>(1));
}

TEST(SaveLedger, ARefusedEditFailsTheQuitEvenWhenEverythingElseIsSaved) {
  SaveLedger ledger;
  ledger.quit_begun(kStart, 60s);
  // The refusal text becomes the whole report line, and it alone gives status 1 with everything
  // saved and a count of 0.
  ledger.refused_at_quit("the edit of A1 was refused (Bad input), so this text was not saved: =(");
  EXPECT_TRUE(ledger.check_quit(true, 0, kStart));
  EXPECT_EQ(ledger.exit_status(), std::optional<int>(1));
  EXPECT_EQ(ledger.quit_report(),
            "tabrin: the edit of A1 was refused (Bad input), so this text was not saved: =(\n");
}

TEST(SaveLedger, ASaveSettlesOnlyTheEditsItHolds) {
  SaveLedger ledger;
  ledger.opened(0);
  ledger.edited("first", 1);
  ledger.save_started(1);
  ledger.edited("made while saving", 2);  // not in the running save
  ledger.save_failed("disk full", "Could not save workbook: disk full");
  EXPECT_EQ(ledger.failure(), "Could not save workbook: disk full");
  // save_started(1) bounds this save, so its success settles count 1 only and leaves count 2
  // unsaved.
  ledger.save_succeeded();
  EXPECT_EQ(ledger.failure(), std::nullopt) << "a save that succeeds clears the failure";
  // Edits e3 to e15 carry counts 3 to 15.
  for (int i = 3; i <= 15; ++i) ledger.edited("e" + std::to_string(i), static_cast<std::size_t>(i));

  ledger.quit_begun(kStart, 60s);
  // 15 minus the saved count 1 gives the 14 changes reported; only twelve labels are listed, then
  // a closing mark.
  ASSERT_TRUE(ledger.check_quit(false, 15, kStart + 60s));
  // Fourteen changes after the saved one; the first twelve are named.
  EXPECT_EQ(
      ledger.quit_report(),
      "tabrin: the workbook was still not saved after 60 seconds\n"
      "tabrin: 14 changes since the last save are not in the saved workbook: made while saving, e3, e4, "
      "e5, e6, e7, e8, e9, e10, e11, e12, e13, \xE2\x80\xA6\n");
}

TEST(SaveLedger, OneUnsavedChangeIsCountedInTheSingular) {
  SaveLedger ledger;
  // opened(4) counts as saved at 4, so the edit at 5 is the single unsaved change.
  ledger.opened(4);  // the file held the document as it opened
  ledger.edited("Sheet1!C3", 5);
  ledger.quit_begun(kStart, 10s);
  ASSERT_TRUE(ledger.check_quit(false, 5, kStart + 10s));
  EXPECT_EQ(ledger.quit_report(),
            "tabrin: the workbook was still not saved after 10 seconds\n"
            "tabrin: 1 change since the last save is not in the saved workbook: Sheet1!C3\n");
}

TEST(DescribeEdit, NamesTheFirstCellAndItsSheetOrTheAction) {
  using actions::CellWrite;
  using actions::TabrinAction;
  // The records map ids to names: s1 is Sheet1, s2 is Costs.
  const std::vector<SheetRecord> sheets{{"s1", "Sheet1", {}}, {"s2", "Costs", {}}};
  struct Case {
    TabrinAction action;
    std::string text;
  };
  // Column and row are zero-based, so 1, 2 reads B3 and 2, 9 reads C10; several writes name the
  // first and count the rest, none names the sheet, a sheet the records lack reads "a sheet", and
  // other actions give their own label.
  const Case cases[] = {
      {TabrinAction::SetCell{1, "s2", 1, 2, "x", std::nullopt}, "Costs!B3"},
      {TabrinAction::SetCells{0, "s1", {CellWrite{0, 0, "1", std::nullopt}}}, "Sheet1!A1"},
      {TabrinAction::SetCells{0,
                              "s1",
                              {CellWrite{2, 9, "1", std::nullopt}, CellWrite{0, 0, "", std::nullopt},
                               CellWrite{5, 5, "", std::nullopt}}},
       "Sheet1!C10 and 2 more cells"},
      {TabrinAction::SetCells{0, "s1", {}}, "Edit range on Sheet1"},
      {TabrinAction::SetCell{7, "gone", 0, 0, "x", std::nullopt}, "a sheet!A1"},
      {TabrinAction::add_sheet("Sheet3"), "Add sheet"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_edit(c.action, sheets), c.text);
}

}  // namespace
}  // namespace tabrin::app
