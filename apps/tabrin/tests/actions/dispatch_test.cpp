/*
 * Tests dispatch_typed_action with a fake apply in place of the document code. The record keeps
 * the heads from before the first accepted action of a run. The before hook is asked for every
 * action, and the report hook gets each action's before and after heads. Refused and unencodable
 * actions leave the record, the hooks and the document untouched.
 */
#include <gtest/gtest.h>

#include "actions/dispatch.hpp"
#include "actions/records.hpp"

namespace tabrin::actions {
namespace {

using A = TabrinAction;
using vorn_actions::ActionError;

// Stands in for the document code: accepts AddSheet by writing its name into the root map and
// refuses everything else.
std::expected<void, ActionError> fake_apply(automerge::Document& doc, const TabrinAction& action) {
  const auto* add = action.get_if<A::AddSheet>();
  if (!add) return std::unexpected(ActionError::refused("only AddSheet here"));
  // Each accepted AddSheet writes a key under the root map, so the document heads change with
  // every accepted action.
  if (!doc.put(automerge::ObjId::root(), add->new_sheet_id, automerge::ScalarValue(add->name))) {
    return std::unexpected(ActionError::refused("write failed"));
  }
  return {};
}

class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    // Some history first, so that "heads before" is not simply empty.
    (void)doc.put(automerge::ObjId::root(), "seed", automerge::ScalarValue(std::string("x")));
    (void)doc.heads();
  }
  // All calls share the fixture's record and hooks, so the record carries over between dispatches
  // until reset.
  std::expected<void, ActionError> dispatch(const TabrinAction& a) {
    return dispatch_typed_action(record, doc, kActionKind, a, describe_action(a), fake_apply,
                                 hooks);
  }
  automerge::Document doc;
  DispatchRecord record;
  BoundDispatchHooks hooks;
};

TEST_F(Dispatch, TwoActionsKeepHeadsFromBeforeTheFirst) {
  std::vector<std::pair<Heads, Heads>> reports;
  int before_calls = 0;
  hooks.before = [&](automerge::Document& d) -> std::optional<Heads> {
    ++before_calls;
    return d.heads();
  };
  hooks.report = [&](automerge::Document&, const Heads& b, const Heads& a) {
    reports.emplace_back(b, a);
  };
  const Heads h0 = doc.heads();
  ASSERT_TRUE(dispatch(A::AddSheet{"one", "id1"}).has_value());
  const Heads h1 = doc.heads();
  ASSERT_NE(h0, h1);
  ASSERT_TRUE(dispatch(A::AddSheet{"two", "id2"}).has_value());
  const Heads h2 = doc.heads();
  ASSERT_NE(h1, h2);

  // After two accepted actions the record still holds h0, the heads before the first one.
  EXPECT_EQ(record, DispatchRecord(h0));
  // The before hook runs once per action, even though only the first run's heads end up in the
  // record.
  EXPECT_EQ(before_calls, 2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], std::make_pair(h0, h1));
  EXPECT_EQ(reports[1], std::make_pair(h1, h2));

  // Once the runtime takes the record, the next action starts a new run.
  record.reset();
  ASSERT_TRUE(dispatch(A::AddSheet{"three", "id3"}).has_value());
  EXPECT_EQ(record, DispatchRecord(h2));
}

TEST_F(Dispatch, RefusedThenAcceptedRecordsHeadsBeforeTheAccepted) {
  int reports = 0;
  hooks.before = [](automerge::Document& d) -> std::optional<Heads> { return d.heads(); };
  hooks.report = [&](automerge::Document&, const Heads&, const Heads&) { ++reports; };
  auto refused = dispatch(A::DeleteSheet{0, "s"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ActionError::refused("only AddSheet here"));
  EXPECT_EQ(refused.error().display(), "only AddSheet here");
  // The refusal records nothing and reports nothing, so the heads before the next accepted action
  // become the record.
  EXPECT_FALSE(record.has_value());
  EXPECT_EQ(reports, 0);

  const Heads before = doc.heads();
  ASSERT_TRUE(dispatch(A::AddSheet{"one", "id1"}).has_value());
  EXPECT_EQ(record, DispatchRecord(before));
  EXPECT_EQ(reports, 1);
}

TEST_F(Dispatch, WithoutHookListNoReportButRecordFromDocumentHeads) {
  int reports = 0;
  // With no list from the hook, no report is made, and the record falls back to the document's own
  // heads.
  hooks.before = [](automerge::Document&) -> std::optional<Heads> { return std::nullopt; };
  hooks.report = [&](automerge::Document&, const Heads&, const Heads&) { ++reports; };
  const Heads before = doc.heads();
  ASSERT_TRUE(dispatch(A::AddSheet{"one", "id1"}).has_value());
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(record, DispatchRecord(before));
  // The action really was applied, synchronously, before the call returned.
  auto v = doc.get(automerge::ObjId::root(), "id1");
  ASSERT_TRUE(v.has_value() && v->has_value());
  EXPECT_EQ(*(*v)->as_string(), "one");
}

TEST_F(Dispatch, RuntimeHeadsAreWhatTheRecordKeeps) {
  // When the runtime hands out its own list, that list (not the document's) is the record.
  const Heads runtime = {automerge::ChangeHash{}};
  hooks.before = [&](automerge::Document&) -> std::optional<Heads> { return runtime; };
  ASSERT_TRUE(dispatch(A::AddSheet{"one", "id1"}).has_value());
  EXPECT_EQ(record, DispatchRecord(runtime));
}

TEST_F(Dispatch, UnencodableActionFailsBeforeAnyHook) {
  int before_calls = 0;
  hooks.before = [&](automerge::Document&) -> std::optional<Heads> {
    ++before_calls;
    return std::nullopt;
  };
  const Heads heads = doc.heads();
  // The 0xFF byte is not valid UTF-8, so encoding fails. The error is an encode error, the before
  // hook is never called, and the heads stay as they were.
  auto result = dispatch(A::AddSheet{"bad\xFF", "id1"});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_encode());
  EXPECT_EQ(before_calls, 0);
  EXPECT_FALSE(record.has_value());
  EXPECT_EQ(doc.heads(), heads);
}

TEST(TypedTabrinAction, ForwardsDebugTextAndApply) {
  int calls = 0;
  TypedTabrinAction typed(A::DeleteSheet{0, "s"},
                          [&](automerge::Document&, const TabrinAction& a) -> std::expected<void, ActionError> {
                            ++calls;
                            EXPECT_EQ(a, TabrinAction(A::DeleteSheet{0, "s"}));
                            return {};
                          });
  automerge::Document doc;
  // apply hands the wrapped action to the supplied function exactly once.
  EXPECT_TRUE(typed.apply(doc).has_value());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(typed.debug_text(), R"(DeleteSheet { idx: 0, sheet_id: "s" })");
  // A DeleteSheet wrapped this way reports itself as not transient.
  EXPECT_FALSE(typed.is_transient());
}

}  // namespace
}  // namespace tabrin::actions
