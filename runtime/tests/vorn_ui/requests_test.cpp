/*
 * Checks how requests::RequestRunner::carry_out routes a palette request by its OperationKind.
 * Document actions are decoded through the App's action registry and recorded in the runner's
 * transport. View operations go straight to the root OperationWidget, effect operations are
 * started and then settled by later poll calls, and search hits are resolved through the root
 * widget first. Every test builds a fresh Fixture, so the transport log, the widget's recorded
 * payloads and the running count all start empty. Failures come back as an error value whose
 * message the tests compare word for word.
 */
#include "vorn_ui/requests.hpp"

#include <gtest/gtest.h>

#include "operation_widget.hpp"

namespace {

using namespace vorn_ui;
using widget::command_palette::PaletteRequest;
using vorn_actions::EncodedAction;
using vorn_actions::OperationKind;

using vorn_ui_demo::DemoAction;
using vorn_ui_demo::OperationWidget;

// Aims every request at the same resource, so only the kind, the kind text (which picks the
// registry entry or handler) and the payload the widget or DemoAction receives vary between cases.
PaletteRequest request(OperationKind kind, std::string kind_text, std::string payload) {
  PaletteRequest r;
  r.label = "Demo";
  r.kind = kind;
  r.resource = {"demo.sheet", "s1", "Sheet"};
  r.encoded = EncodedAction{std::move(kind_text), std::move(payload)};
  return r;
}

// The registry entry builds a DemoAction with true only for the payload "refuse" and with false
// for any other payload; the first test expects that one to fail with the sheet identity message
// and never reach the transport.
struct Fixture {
  app::App application{"org.example.demo"};
  State state;
  OperationWidget root;
  requests::RequestRunner runner;
  Fixture() {
    application.action_registry_mut().insert("demo.action", [](std::string_view payload) {
      return app::App::ActionRegistry::Decoded(std::make_unique<DemoAction>(payload == "refuse"));
    });
  }
};

TEST(RequestRunner, DocumentActionsGoThroughTheRegistry) {
  Fixture f;
  ASSERT_TRUE(f.runner.carry_out(request(OperationKind::Document, "demo.action", "ok"), f.root, f.state, f.application));
  ASSERT_EQ(f.runner.transport().entries().size(), 1u);
  EXPECT_EQ(f.runner.transport().entries()[0].action.payload, "ok");
  // The recorded actor is the actor of the document in the state passed to carry_out.
  EXPECT_EQ(f.runner.transport().entries()[0].actor, f.state.doc().actor());

  auto refused = f.runner.carry_out(request(OperationKind::Document, "demo.action", "refuse"), f.root, f.state,
                                    f.application);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "sheet identity is missing");
  auto unknown = f.runner.carry_out(request(OperationKind::Document, "other", "x"), f.root, f.state, f.application);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "could not decode other payload: no decoder is registered for this kind");
  // Still one entry: neither the refused action nor the kind with no decoder was recorded.
  EXPECT_EQ(f.runner.transport().entries().size(), 1u);
}

TEST(RequestRunner, ViewOperationsRunAtOnce) {
  Fixture f;
  EXPECT_TRUE(f.runner.carry_out(request(OperationKind::View, "demo.operation", "go"), f.root, f.state, f.application));
  auto failed = f.runner.carry_out(request(OperationKind::View, "demo.operation", "fail"), f.root, f.state, f.application);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "cell no longer exists");
  auto ignored = f.runner.carry_out(request(OperationKind::View, "demo.operation", "ignore"), f.root, f.state,
                                    f.application);
  ASSERT_FALSE(ignored);
  EXPECT_EQ(ignored.error().message, "\"Demo\" was not handled");
  auto foreign = f.runner.carry_out(request(OperationKind::View, "other.operation", "go"), f.root, f.state, f.application);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, "no handler for operations of kind other.operation");
  // Three payloads, not four: a kind with no handler is turned away before the widget decodes
  // anything.
  EXPECT_EQ(f.root.decoded, (std::vector<std::string>{"go", "fail", "ignore"}));
}

TEST(RequestRunner, EffectOperationsAreSettledOverFrames) {
  Fixture f;
  ASSERT_TRUE(f.runner.carry_out(request(OperationKind::Effect, "demo.operation", "now"), f.root, f.state, f.application));
  // A "now" effect is settled inside carry_out, so nothing stays running; "import" stays running
  // until the widget reports it done.
  EXPECT_EQ(f.runner.running(), 0u);
  ASSERT_TRUE(f.runner.carry_out(request(OperationKind::Effect, "demo.operation", "import"), f.root, f.state,
                                 f.application));
  EXPECT_EQ(f.runner.running(), 1u);
  EXPECT_TRUE(f.runner.poll(f.root).empty());  // go-ahead given, nothing finished yet
  EXPECT_EQ(f.root.go_aheads, 1);
  f.root.succeed("import");
  // Only after the widget marks the import as succeeded does poll return it, with the id the
  // widget recorded when it started; the next poll returns nothing, so each completion is reported
  // once.
  auto done = f.runner.poll(f.root);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].id, f.root.started.at("import"));
  EXPECT_EQ(done[0].outcome, operation::Completion::Outcome::Succeeded);
  EXPECT_EQ(f.runner.running(), 0u);
  EXPECT_TRUE(f.runner.poll(f.root).empty());
}

// A search hit is opened through the action its address names on the resource the root widget
// resolves; a hit whose resource or action is gone, or that needs a text, fails with a message.
TEST(RequestRunner, SearchHitsAreResolvedThroughTheRootWidget) {
  Fixture f;
  auto hit = [](std::string resource, std::string action) {
    PaletteRequest r;
    r.label = "Budget!B3";
    r.kind = OperationKind::View;
    r.address = {std::move(resource), std::move(action)};
    r.resolve = true;
    return r;
  };
  EXPECT_TRUE(f.runner.carry_out(hit("s1", "open"), f.root, f.state, f.application));
  EXPECT_EQ(f.root.decoded, (std::vector<std::string>{"go"}));
  // The hit is resolved against the document of the state the request runs on.
  EXPECT_EQ(f.root.lent, &f.state.doc());
  // The three failures are an unknown resource, an unknown action on a known resource, and a
  // resource whose action needs more than a choice; each must fail before the widget decodes
  // anything.
  const std::vector<std::pair<PaletteRequest, std::string>> failures{
      {hit("gone", "open"), "\"Budget!B3\" no longer exists"},
      {hit("s1", "rename"), "\"Budget!B3\" can no longer be opened"},
      {hit("p1", "open"), "\"Budget!B3\" needs more than a choice to open"},
  };
  for (const auto& [request, message] : failures) {
    auto done = f.runner.carry_out(request, f.root, f.state, f.application);
    ASSERT_FALSE(done) << message;
    EXPECT_EQ(done.error().message, message);
  }
  EXPECT_EQ(f.root.decoded.size(), 1u);  // nothing else was run
}

}  // namespace
