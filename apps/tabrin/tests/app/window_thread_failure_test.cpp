// An action that throws halfway on the window's thread: the program's status says what went wrong,
// the document is as it was before the action, and the program goes on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "actions/dispatch.hpp"
#include "actions/specs.hpp"
#include "app/launch.hpp"
#include "doc/apply.hpp"
#include "harness.hpp"
#include "vorn_ui/guard.hpp"
#include "vorn_ui/requests.hpp"

namespace tabrin::app {
namespace {

using actions::TabrinAction;
using testing::Harness;

struct Runtime {
  vorn_ui::app::App app{std::string(kAppId)};
  vorn_ui::requests::RequestRunner runner;
  Runtime() {
    register_actions(app);
    // A client's action kind whose actions apply in full and then throw, leaving their writes
    // in the document's open transaction.
    app.action_registry_mut().insert("test.faulty", [](std::string_view payload) -> actions::ActionRegistry::Decoded {
      auto action = TabrinAction::deserialize(payload);
      if (!action) return std::unexpected(vorn_actions::ActionError::decode("test.faulty", action.error().message));
      return std::make_unique<actions::TypedTabrinAction>(
          std::move(*action),
          [](automerge::Document& doc, const TabrinAction& a) -> std::expected<void, vorn_actions::ActionError> {
            (void)doc::apply_action(doc, a);
            throw std::runtime_error("the disk caught fire");
          });
    });
  }
  auto run(Harness& h, std::string kind, const TabrinAction& action) {
    vorn_ui::widget::command_palette::PaletteRequest r;
    r.label = "Set B3";
    r.kind = vorn_actions::OperationKind::Document;
    r.encoded = vorn_actions::EncodedAction{std::move(kind), actions::encode_action(action).payload};
    return runner.carry_out(r, *h.app, h.state, app);
  }
};

TEST(WindowThreadFailure, AThrowingActionIsUndoneAndShownAndTheProgramGoesOn) {
  Harness h = Harness::sample();
  h.frame();
  Runtime runtime;
  const std::string sheet_id = h.app->sheet_id_at(h.app->active_sheet());
  const TabrinAction edit = TabrinAction::set_cells(
      h.app->active_sheet(), sheet_id,
      {actions::CellInput{1, 2, "999", std::nullopt}, actions::CellInput{40, 900, "=B3*2", std::nullopt}});
  const auto heads = h.doc().heads();
  const std::string b3 = h.raw("B3");

  auto failed = runtime.run(h, "test.faulty", edit);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Something went wrong: the disk caught fire");
  EXPECT_EQ(h.doc().heads(), heads);
  EXPECT_EQ(h.doc().pending_ops(), 0u);
  h.frame();  // the next frame runs and shows the failure
  EXPECT_EQ(h.app->shown_status().rfind("Something went wrong: the disk caught fire", 0), 0u) << h.app->shown_status();
  EXPECT_EQ(h.raw("B3"), b3);
  EXPECT_EQ(h.raw("AO901"), "");
  EXPECT_EQ(h.doc().heads(), heads);

  // The same edit through the program's own decoder is applied as usual.
  ASSERT_TRUE(runtime.run(h, std::string(actions::kActionKind), edit));
  h.frame();
  EXPECT_EQ(h.raw("B3"), "999");
  EXPECT_EQ(h.raw("AO901"), "=B3*2");
  EXPECT_DOUBLE_EQ(h.number("AO901"), 1998);
}

TEST(WindowThreadFailure, AnythingThrownFromTheApplicationBecomesItsStatus) {
  // What the runtime does when a frame, an event or a client call of the program throws.
  Harness h = Harness::sample();
  h.frame();
  const auto heads = h.doc().heads();
  EXPECT_FALSE(vorn_ui::guard::run(*h.app, &h.state, [&] {
    (void)h.app->dispatch(h.doc(), TabrinAction::set_cells(h.app->active_sheet(),
                                                           h.app->sheet_id_at(h.app->active_sheet()),
                                                           {actions::CellInput{0, 0, "kept", std::nullopt}}));
    throw std::bad_alloc();
  }));
  h.frame();
  EXPECT_EQ(h.app->status(), "Something went wrong: std::bad_alloc");
  // The action that finished before the failure is whole and stays; nothing else changed.
  EXPECT_NE(h.doc().heads(), heads);
  EXPECT_EQ(h.raw("A1"), "kept");
}

}  // namespace
}  // namespace tabrin::app
