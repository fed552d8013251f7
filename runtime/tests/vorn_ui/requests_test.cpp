#include "vorn_ui/requests.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vorn_ui;
using widget::command_palette::PaletteRequest;
using vorn_actions::EncodedAction;
using vorn_actions::OperationKind;

// An action that refuses when its payload says so and otherwise changes nothing.
class DemoAction final : public vorn_actions::TypedAction<automerge::Document> {
 public:
  explicit DemoAction(bool refuse) : refuse_(refuse) {}
  std::string debug_text() const override { return "DemoAction"; }
  std::expected<void, vorn_actions::ActionError> apply(automerge::Document&) override {
    if (refuse_) return std::unexpected(vorn_actions::ActionError::refused("sheet identity is missing"));
    return {};
  }

 private:
  bool refuse_;
};

// A root widget that serves operations of kind "demo.operation".
class OperationWidget final : public widget::Widget {
 public:
  std::string_view type_name() const override { return "OperationWidget"; }
  std::vector<std::string> operation_kinds() const override { return {"demo.operation"}; }
  operation::DecodeResult decode_operation(State&, OperationKind kind, const EncodedAction& e) override {
    decoded.push_back(e.payload);
    if (e.payload == "fail") return operation::Failed{"cell no longer exists"};
    if (e.payload == "ignore") return operation::NotHandled{};
    return operation::Handled{};
  }
  operation::StartResult start_operation(State&, const operation::InvocationId& id, OperationKind,
                                         const EncodedAction& e) override {
    if (e.payload == "now") return operation::CompletedNow{};
    started = id;
    return operation::Started{};
  }
  std::optional<operation::Completion> cancel_operation(const operation::InvocationId& id, bool cancel) override {
    ++go_aheads;
    if (!finished || id != started) return std::nullopt;
    return operation::Completion{id, operation::Completion::Outcome::Succeeded, "", ""};
  }
  std::vector<std::string> decoded;
  operation::InvocationId started{};
  bool finished = false;
  int go_aheads = 0;
};

PaletteRequest request(OperationKind kind, std::string kind_text, std::string payload) {
  PaletteRequest r;
  r.label = "Demo";
  r.kind = kind;
  r.resource = {"demo.sheet", "s1", "Sheet"};
  r.encoded = EncodedAction{std::move(kind_text), std::move(payload)};
  return r;
}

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
  EXPECT_EQ(f.runner.transport().entries()[0].actor, f.state.doc().actor());

  auto refused = f.runner.carry_out(request(OperationKind::Document, "demo.action", "refuse"), f.root, f.state,
                                    f.application);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "sheet identity is missing");
  auto unknown = f.runner.carry_out(request(OperationKind::Document, "other", "x"), f.root, f.state, f.application);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "could not decode other payload: no decoder is registered for this kind");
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
  EXPECT_EQ(f.root.decoded, (std::vector<std::string>{"go", "fail", "ignore"}));
}

TEST(RequestRunner, EffectOperationsAreSettledOverFrames) {
  Fixture f;
  ASSERT_TRUE(f.runner.carry_out(request(OperationKind::Effect, "demo.operation", "now"), f.root, f.state, f.application));
  EXPECT_EQ(f.runner.running(), 0u);
  ASSERT_TRUE(f.runner.carry_out(request(OperationKind::Effect, "demo.operation", "import"), f.root, f.state,
                                 f.application));
  EXPECT_EQ(f.runner.running(), 1u);
  EXPECT_TRUE(f.runner.poll(f.root).empty());  // go-ahead given, nothing finished yet
  EXPECT_EQ(f.root.go_aheads, 1);
  f.root.finished = true;
  auto done = f.runner.poll(f.root);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].id, f.root.started);
  EXPECT_EQ(done[0].outcome, operation::Completion::Outcome::Succeeded);
  EXPECT_EQ(f.runner.running(), 0u);
  EXPECT_TRUE(f.runner.poll(f.root).empty());
}

}  // namespace
