// Clients' import and export requests as the frame update takes them from ClientOperations: the
// request with a path handed over once, the client's go-ahead, and the completion it collects.
#include "app/client_operations.hpp"

#include <gtest/gtest.h>

#include "actions/specs.hpp"

namespace tabrin::app {
namespace {

using actions::TabrinOperation;
using vorn_actions::OperationKind;

// A host with nothing running; only the protocol's cancel reaches it here.
struct IdleHost final : OperationHost {
  // Records each status text and discard the host receives; the test requires it to stay empty, so
  // a request that carries a path sets no status and discards nothing through the host.
  std::vector<std::string> calls;
  bool interchange_busy() const override { return false; }
  // Fails the test if called, since a request that already names its path must not open a chooser;
  // it still returns a receiver over a fresh slot so that the override has something to return.
  vorn_ui::portal::PickReceiver send_chooser(Direction, InterchangeFormat) override {
    ADD_FAILURE() << "no chooser is opened for a request with a path";
    return vorn_ui::portal::PickReceiver(std::make_shared<vorn_ui::portal::detail::Slot>());
  }
  void open_command_palette() override {}
  void toggle_formula_view() override {}
  bool select_cell(model::CellPos) override { return true; }
  void set_status(std::string s) override { calls.push_back("status " + s); }
  bool sheet_exists(std::string_view) const override { return true; }
  void set_pending_reveal(std::string, std::optional<model::CellPos>) override {}
  void discard_interchange() override { calls.push_back("discard"); }
};

// Ids differ only in their first byte, so id_of(1) is the owner in every case and id_of(2) stands
// for another client.
InvocationId id_of(std::uint8_t n) {
  InvocationId id{};
  id[0] = n;
  return id;
}

// Each case goes through the same order of calls: start, take the path request, settle as the
// go-ahead, complete, then collect the completion with one more settle.
TEST(ClientOperations, PathRequestIsHandedOverOnceAndEndsInItsCompletion) {
  struct Case {
    const char* name;
    TabrinOperation operation;
    Direction direction;
    InterchangeFormat format;
    // An empty result is a success with no notice; a string is a success whose text becomes the
    // completion's message; an error becomes Failed with the code "tabrin.io_failed" and the
    // error's text.
    common::Result<std::string> outcome;
    Completion completion;
  };
  const Case cases[] = {
      {"import succeeded",
       TabrinOperation{TabrinOperation::ImportXlsx{"/d/in.xlsx"}},
       Direction::Import,
       InterchangeFormat::Xlsx,
       {},
       Completion{id_of(1), Completion::Outcome::Succeeded, {}, {}}},
      {"export succeeded with a notice", TabrinOperation{TabrinOperation::ExportOds{"/d/out.ods"}},
       Direction::Export, InterchangeFormat::Ods,
       std::string("characters ODS cannot hold were left out of A1"),
       Completion{
           id_of(1), Completion::Outcome::Succeeded, {}, "characters ODS cannot hold were left out of A1"}},
      {"export failed", TabrinOperation{TabrinOperation::ExportCsv{"/d/out.csv"}}, Direction::Export,
       InterchangeFormat::Csv, common::make_error("disk full"),
       Completion{id_of(1), Completion::Outcome::Failed, "tabrin.io_failed", "disk full"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdleHost host;
    ClientOperations ops;
    ASSERT_TRUE(std::holds_alternative<vorn_ui::operation::Started>(
        ops.start(host, id_of(1), OperationKind::Effect, actions::encode_operation(c.operation))));
    // The client counts as waiting only once the frame update has taken the path request.
    EXPECT_FALSE(ops.client_waiting());  // not before its job is started
    const auto request = ops.take_path_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->direction, c.direction);
    EXPECT_EQ(request->format, c.format);
    EXPECT_EQ(request->owner, id_of(1));
    // A second take finds nothing, so the job cannot be started twice.
    EXPECT_FALSE(ops.take_path_request());
    EXPECT_TRUE(ops.client_waiting());

    // A settle that does not cancel is the go-ahead, taken once; another client's is not.
    EXPECT_FALSE(ops.take_go_ahead());
    // A settle from id_of(2) returns no completion and gives no go-ahead, because only the
    // request's owner may start it.
    EXPECT_EQ(ops.cancel(host, id_of(2), false), std::nullopt);
    EXPECT_FALSE(ops.take_go_ahead());
    EXPECT_EQ(ops.cancel(host, id_of(1), false), std::nullopt);
    EXPECT_TRUE(ops.take_go_ahead());
    EXPECT_FALSE(ops.take_go_ahead());

    // Completing ends the wait and holds the completion for the owner's next settle.
    ops.complete(c.outcome);
    EXPECT_FALSE(ops.client_waiting());
    EXPECT_EQ(ops.cancel(host, id_of(1), false), c.completion);
    EXPECT_EQ(ops.cancel(host, id_of(1), false), std::nullopt);  // collected once
    EXPECT_TRUE(host.calls.empty());
  }
}

// With no client waiting, complete keeps nothing, so no later settle can collect a stale result.
TEST(ClientOperations, CompletionWithoutAWaitingClientIsDropped) {
  IdleHost host;
  ClientOperations ops;
  ops.complete(common::make_error("nobody asked"));
  EXPECT_FALSE(ops.state().held_completion);
}

// Only one reveal is held: the second set_reveal replaces the first, and taking it empties the
// slot.
TEST(ClientOperations, LaterRevealReplacesTheEarlierAndIsTakenOnce) {
  ClientOperations ops;
  ops.set_reveal("s1", model::CellPos{2, 3});
  ops.set_reveal("s2", std::nullopt);
  const auto reveal = ops.take_reveal();
  ASSERT_TRUE(reveal);
  EXPECT_EQ(reveal->sheet_id, "s2");
  EXPECT_FALSE(reveal->cell);
  EXPECT_FALSE(ops.take_reveal());
}

}  // namespace
}  // namespace tabrin::app
