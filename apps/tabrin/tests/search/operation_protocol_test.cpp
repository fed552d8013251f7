/*
 * Drives the tabrin operation protocol (decode_operation, start_operation, cancel_operation,
 * poll_chooser, open_chooser) against FakeHost, which records each host request as a line of text
 * so tests can check the result, the status text and the last call. OperationState carries
 * everything between calls: the pending request, the open chooser and its owner, the in-flight
 * host operation, the go-ahead identity and any held completion. text_of flattens results into
 * short strings so table cases compare plainly. The chooser tests start a request first, then fill
 * the fake's shared answer slot under its mutex, then poll, the order in which an answer arrives
 * after a chooser opens.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "actions/specs.hpp"
#include "app/operation_protocol.hpp"

namespace tabrin::app {
namespace {

using actions::TabrinOperation;
using vorn_actions::EncodedAction;
using vorn_actions::OperationKind;
namespace op = vorn_ui::operation;
namespace answer = vorn_ui::portal::answer;

// Records what the protocol asked of the application.
struct FakeHost final : OperationHost {
  // What interchange_busy reports; StartTable sets it on a fresh state to show that a running job
  // blocks new imports and exports just as a pending request does.
  bool busy = false;
  // The only sheet identity sheet_exists accepts, so "gone" in the tables reaches the
  // removed-sheet and removed-cell failures.
  std::set<std::string> sheets{"s1"};
  // Requests in call order; the tables compare only the last entry, or "" when none was made.
  std::vector<std::string> calls;
  std::string status;
  // The last pending reveal: sheet id plus an optional cell, overwritten by each
  // set_pending_reveal.
  std::optional<std::pair<std::string, std::optional<model::CellPos>>> reveal;
  std::shared_ptr<vorn_ui::portal::detail::Slot> slot;  // the last chooser's answer slot

  bool interchange_busy() const override { return busy; }
  // Records direction and format as their integer values, e.g. "chooser 0 2" for the ODS import in
  // DecodeTable, and returns a receiver over a new slot that answer() later fills.
  vorn_ui::portal::PickReceiver send_chooser(Direction d, InterchangeFormat f) override {
    calls.push_back(fmt::format("chooser {} {}", static_cast<int>(d), static_cast<int>(f)));
    slot = std::make_shared<vorn_ui::portal::detail::Slot>();
    return vorn_ui::portal::PickReceiver(slot);
  }
  void open_command_palette() override { calls.push_back("palette"); }
  void toggle_formula_view() override { calls.push_back("formulas"); }
  // Always succeeds, so a GoToCell that changes no selection can only have failed while reading
  // the reference.
  bool select_cell(model::CellPos c) override {
    calls.push_back("select " + model::cell_ref_text(c.col, c.row));
    return true;
  }
  void set_status(std::string s) override { status = std::move(s); }
  bool sheet_exists(std::string_view id) const override { return sheets.contains(std::string(id)); }
  void set_pending_reveal(std::string id, std::optional<model::CellPos> cell) override { reveal = {id, cell}; }
  void discard_interchange() override { calls.push_back("discard"); }
  // Writes into the slot of the most recent chooser, taking the slot's own mutex; it needs a prior
  // send_chooser, since slot starts empty.
  void answer(vorn_ui::portal::PickAnswer a) {
    std::lock_guard lock(slot->mutex);
    slot->answer = std::move(a);
  }
};

EncodedAction enc(const TabrinOperation& o) { return actions::encode_operation(o); }
// Identities differ only in their first byte, so id_of(1) and id_of(2) compare unequal while
// id_of(5) equals id_of(5).
InvocationId id_of(std::uint8_t n) {
  InvocationId id{};
  id[0] = n;
  return id;
}
// "not handled", "handled", or "failed: " followed by the failure message.
std::string text_of(const op::DecodeResult& r) {
  if (std::holds_alternative<op::NotHandled>(r)) return "not handled";
  if (std::holds_alternative<op::Handled>(r)) return "handled";
  return "failed: " + std::get<op::Failed>(r).message;
}
// As for decode, with "started" for work left in flight and "completed" for work finished within
// the call.
std::string text_of(const op::StartResult& r) {
  if (std::holds_alternative<op::NotHandled>(r)) return "not handled";
  if (std::holds_alternative<op::Started>(r)) return "started";
  if (std::holds_alternative<op::CompletedNow>(r)) return "completed";
  return "failed: " + std::get<op::Failed>(r).message;
}

using T = TabrinOperation;
constexpr auto View = OperationKind::View;
constexpr auto Effect = OperationKind::Effect;
constexpr auto Document = OperationKind::Document;

// Each case gets a fresh state and host, so no case sees a chooser, pending request or status left
// by another.
TEST(OperationProtocol, DecodeTable) {
  struct Case {
    const char* what;
    OperationKind kind;
    EncodedAction encoded;
    std::string result;
    std::string status;  // after the call ("" when untouched)
    std::string call;    // the last call made, if any
  };
  // GoToCell trims spaces, uppercases, takes the first cell of a range and drops anything after a
  // space; '$' stays in the status but not in the selection. XFD1048576 is accepted while one
  // column (XFE1) or one row more is not, and RevealCell at column 16384 fails under the same
  // reference text XFE1.
  const std::vector<Case> cases = {
      {"document kind", Document, enc(T::ToggleFormulaView{}), "not handled", "", ""},
      {"another payload kind", View, {"tabrin.action", "\"ToggleFormulaView\""}, "not handled", "", ""},
      {"bad json", View, {"tabrin.operation", "\"Nope\""}, "failed: unknown variant `Nope`, expected one of `ImportCsv`, `ImportXlsx`, `ImportOds`, `ExportCsv`, `ExportXlsx`, `ExportOds`, `OpenCommandPalette`, `GoToCell`, `ToggleFormulaView`, `RevealSheet`, `RevealCell`", "", ""},
      {"kind mismatch", View, enc(T::ImportCsv{}), "failed: operation kind View does not match tabrin operation kind Effect", "", ""},
      {"kind mismatch 2", Effect, enc(T::ToggleFormulaView{}), "failed: operation kind Effect does not match tabrin operation kind View", "", ""},
      {"path needs lifecycle", Effect, enc(T::ExportXlsx{"/tmp/x.xlsx"}), "failed: direct spreadsheet I/O requires lifecycle dispatch", "", ""},
      {"import opens chooser", Effect, enc(T::ImportOds{}), "handled", "", "chooser 0 2"},
      {"palette", View, enc(T::OpenCommandPalette{}), "handled", "", "palette"},
      {"formulas", View, enc(T::ToggleFormulaView{}), "handled", "", "formulas"},
      {"go to b12", View, enc(T::GoToCell{"  b12 "}), "handled", "Jumped to B12", "select B12"},
      {"go to range", View, enc(T::GoToCell{"c3:d9"}), "handled", "Jumped to C3", "select C3"},
      {"go to with space", View, enc(T::GoToCell{"$a$1 x"}), "handled", "Jumped to $A$1", "select A1"},
      {"go to zz", View, enc(T::GoToCell{" zz "}), "handled", "'zz' is not a valid cell reference", ""},
      {"go to past columns", View, enc(T::GoToCell{"XFE1"}), "handled", "'XFE1' is not a valid cell reference", ""},
      {"go to past rows", View, enc(T::GoToCell{"A1048577"}), "handled", "'A1048577' is not a valid cell reference", ""},
      {"go to last cell", View, enc(T::GoToCell{"xfd1048576"}), "handled", "Jumped to XFD1048576", "select XFD1048576"},
      {"reveal sheet", View, enc(T::RevealSheet{"s1"}), "handled", "", ""},
      {"reveal removed sheet", View, enc(T::RevealSheet{"gone"}), "failed: sheet no longer exists", "", ""},
      {"reveal empty cell", View, enc(T::RevealCell{"s1", 25, 99}), "handled", "", ""},
      {"reveal cell of removed sheet", View, enc(T::RevealCell{"gone", 0, 0}), "failed: cell no longer exists", "", ""},
      {"reveal past the grid", View, enc(T::RevealCell{"s1", 16384, 0}), "failed: 'XFE1' is not a valid cell reference", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OperationState state;
    FakeHost host;
    EXPECT_EQ(text_of(decode_operation(state, host, c.kind, c.encoded)), c.result);
    EXPECT_EQ(host.status, c.status);
    // The guard keeps back() off an empty vector when a case makes no call.
    EXPECT_EQ(host.calls.empty() ? "" : host.calls.back(), c.call);
  }
}

// Reveals only record a pending target on the host; a RevealSheet leaves the cell empty, and the
// following RevealCell replaces the whole pair.
TEST(OperationProtocol, RevealsArePendingAndReplaceEachOther) {
  OperationState state;
  FakeHost host;
  ASSERT_EQ(text_of(decode_operation(state, host, View, enc(T::RevealSheet{"s1"}))), "handled");
  EXPECT_EQ(host.reveal, (std::pair<std::string, std::optional<model::CellPos>>{"s1", std::nullopt}));
  ASSERT_EQ(text_of(decode_operation(state, host, View, enc(T::RevealCell{"s1", 3, 4}))), "handled");
  EXPECT_EQ(host.reveal, (std::pair<std::string, std::optional<model::CellPos>>{"s1", model::CellPos{3, 4}}));
}

TEST(OperationProtocol, StartTable) {
  OperationState state;
  FakeHost host;
  // View operations complete at once; Document fails the kind check here.
  EXPECT_EQ(text_of(start_operation(state, host, id_of(1), View, enc(T::GoToCell{"B2"}))), "completed");
  EXPECT_EQ(text_of(start_operation(state, host, id_of(1), Document, enc(T::GoToCell{"B2"}))),
            "failed: operation kind Document does not match tabrin operation kind View");
  EXPECT_EQ(text_of(start_operation(state, host, id_of(1), View, {"other", "x"})), "not handled");
  EXPECT_EQ(text_of(start_operation(state, host, id_of(1), View, enc(T::RevealSheet{"gone"}))),
            "failed: sheet no longer exists");
  // An export with a path becomes the pending request; anything else of its kind is then busy.
  EXPECT_EQ(text_of(start_operation(state, host, id_of(2), Effect, enc(T::ExportXlsx{"/tmp/a.xlsx"}))), "started");
  // The request is kept in state rather than sent to the host, and while it is set both start and
  // decode of another Effect operation fail before any chooser opens.
  ASSERT_TRUE(state.pending_request);
  EXPECT_EQ(state.pending_request->operation, TabrinOperation(T::ExportXlsx{"/tmp/a.xlsx"}));
  EXPECT_EQ(text_of(start_operation(state, host, id_of(3), Effect, enc(T::ImportCsv{}))),
            "failed: a spreadsheet import or export is already in progress");
  EXPECT_EQ(text_of(decode_operation(state, host, Effect, enc(T::ImportCsv{}))),
            "failed: a spreadsheet import or export is already in progress");
  EXPECT_FALSE(state.chooser);
  // A running job counts too.
  OperationState fresh;
  host.busy = true;
  EXPECT_EQ(text_of(start_operation(fresh, host, id_of(4), Effect, enc(T::ImportCsv{"/x.csv"}))),
            "failed: a spreadsheet import or export is already in progress");
}

TEST(OperationProtocol, ChooserRequestLifecycle) {
  OperationState state;
  FakeHost host;
  // Without a path the chooser opens for this request, which is then in flight.
  EXPECT_EQ(text_of(start_operation(state, host, id_of(5), Effect, enc(T::ImportXlsx{}))), "started");
  ASSERT_TRUE(state.chooser);
  EXPECT_EQ(state.chooser->owner, id_of(5));
  // host_operation marks the request as in flight from the moment the chooser opens.
  EXPECT_EQ(state.host_operation, id_of(5));
  // Collecting before anything finished gives the go-ahead and nothing else.
  EXPECT_EQ(cancel_operation(state, host, id_of(5), false), std::nullopt);
  // go_ahead keeps the identity that collected, letting its work proceed.
  EXPECT_EQ(state.go_ahead, id_of(5));
  // The user picks a file: the path comes back for the job, the request stays in flight.
  host.answer(answer::Chosen{"/home/u/in.xlsx"});
  // Once the slot holds Chosen, polling returns path, format and owner together and clears
  // state.chooser; host_operation stays set because the import job still has to run.
  const auto chosen = poll_chooser(state, host);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, "/home/u/in.xlsx");
  EXPECT_EQ(chosen->format, InterchangeFormat::Xlsx);
  EXPECT_EQ(chosen->owner, id_of(5));
  EXPECT_FALSE(state.chooser);
  EXPECT_EQ(state.host_operation, id_of(5));
  // Cancelling it returns the cancellation at once and leaves nothing behind.
  const auto done = cancel_operation(state, host, id_of(5), true);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, (Completion{id_of(5), Completion::Outcome::Cancelled, "", std::string(kCancelledMessage)}));
  EXPECT_EQ(host.status, "Spreadsheet operation cancelled");
  EXPECT_EQ(host.calls.back(), "discard");
  // The cancel clears the in-flight identity, the go-ahead and any held completion together.
  EXPECT_FALSE(state.host_operation || state.go_ahead || state.held_completion);
}

TEST(OperationProtocol, ChooserAnswersSettleOnlyTheirOwnRequest) {
  struct Case {
    const char* what;
    vorn_ui::portal::PickAnswer answer;
    Completion::Outcome outcome;
    std::string code, message, status;
  };
  // Each non-chosen answer ends the request with its own outcome, code and message; only failure
  // and disconnect also write the status line.
  const std::vector<Case> cases = {
      {"cancel", answer::Cancelled{}, Completion::Outcome::Cancelled, "", "spreadsheet file selection was cancelled", ""},
      {"failure", answer::Failed{"no portal"}, Completion::Outcome::Failed, "tabrin.portal_failed",
       "File chooser unavailable: no portal", "File chooser unavailable: no portal"},
      {"disconnect", answer::Disconnected{}, Completion::Outcome::Failed, "tabrin.portal_disconnected",
       "File chooser disconnected before returning a selection", "File chooser disconnected before returning a selection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The chooser's own request.
    OperationState state;
    FakeHost host;
    ASSERT_EQ(text_of(start_operation(state, host, id_of(6), Effect, enc(T::ExportCsv{}))), "started");
    // A disconnect is simulated by marking the slot finished without putting an answer in it.
    if (!std::holds_alternative<answer::Disconnected>(c.answer)) host.answer(c.answer);
    else host.slot->finished = true;
    // These answers give polling nothing to run; the request stops being in flight and its
    // completion is held until the owner collects it.
    EXPECT_FALSE(poll_chooser(state, host));
    EXPECT_EQ(host.status, c.status);
    EXPECT_FALSE(state.host_operation);
    EXPECT_EQ(cancel_operation(state, host, id_of(6), false), (Completion{id_of(6), c.outcome, c.code, c.message}));

    // A chooser from the File menu while a host request is in flight (its job running, say):
    // the answer leaves that request alone.
    OperationState other;
    FakeHost host2;
    // A chooser with no owning request, as opened from the File menu.
    ASSERT_TRUE(open_chooser(other, host2, Direction::Import, InterchangeFormat::Csv, std::nullopt));
    // Set after opening so the in-flight request is unrelated to the chooser.
    other.host_operation = id_of(7);
    if (!std::holds_alternative<answer::Disconnected>(c.answer)) host2.answer(c.answer);
    else host2.slot->finished = true;
    EXPECT_FALSE(poll_chooser(other, host2));
    EXPECT_EQ(other.host_operation, id_of(7));
    // No completion is held either, since the answer had no request of its own to settle.
    EXPECT_FALSE(other.held_completion);
  }
}

TEST(OperationProtocol, CancelTable) {
  OperationState state;
  FakeHost host;
  // Unknown identities change nothing.
  EXPECT_EQ(cancel_operation(state, host, id_of(9), true), std::nullopt);
  EXPECT_EQ(host.status, "");
  EXPECT_TRUE(host.calls.empty());
  // A pending request with a path is dropped by its cancel; another identity does not touch it.
  ASSERT_EQ(text_of(start_operation(state, host, id_of(1), Effect, enc(T::ImportCsv{"/a.csv"}))), "started");
  EXPECT_EQ(cancel_operation(state, host, id_of(2), true), std::nullopt);
  EXPECT_TRUE(state.pending_request);
  ASSERT_TRUE(cancel_operation(state, host, id_of(1), true));
  EXPECT_FALSE(state.pending_request);
  // A held completion is returned to its own identity only, once.
  state.held_completion = Completion{id_of(3), Completion::Outcome::Succeeded, "", ""};
  EXPECT_EQ(cancel_operation(state, host, id_of(4), false), std::nullopt);
  EXPECT_EQ(cancel_operation(state, host, id_of(3), false)->outcome, Completion::Outcome::Succeeded);
  // The first collect by id 3 removed it, so a second finds nothing.
  EXPECT_EQ(cancel_operation(state, host, id_of(3), false), std::nullopt);
}

}  // namespace
}  // namespace tabrin::app
