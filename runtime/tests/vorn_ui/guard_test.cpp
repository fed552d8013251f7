// A call on the window's thread that throws: the widget is told, the ops the call left open in
// the document are discarded, and whatever comes next runs as usual.
#include "vorn_ui/guard.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "vorn_actions/executor.hpp"
#include "vorn_ui/requests.hpp"

namespace {

using namespace vorn_ui;
using vorn_actions::EncodedAction;
using vorn_actions::OperationKind;
// The document root map; every test reads and writes its keys directly under it.
const automerge::ObjId root = automerge::ObjId::root();

// Records the failures it is told of; serves operations of kind "demo.operation", throwing for
// the payload "throw" after writing to the document.
class RecordingWidget final : public widget::Widget {
 public:
  std::string_view type_name() const override { return "RecordingWidget"; }
  // The text is recorded before the optional throw, so a test can still check it when telling the
  // widget fails.
  void report_failure(const std::string& text) override {
    failures.push_back(text);
    if (throw_when_told) throw std::runtime_error("cannot show it");
  }
  std::vector<std::string> operation_kinds() const override { return {"demo.operation"}; }
  // Writes "view" before looking at the payload, so the payload "throw" leaves an uncommitted op
  // behind that the caller must discard; any other payload returns Handled.
  operation::DecodeResult decode_operation(State& state, OperationKind, const EncodedAction& e) override {
    (void)state.doc().put(root, "view", std::string("half"));
    if (e.payload == "throw") throw std::length_error("operation gave up");
    return operation::Handled{};
  }
  std::vector<std::string> failures;
  // Set by the test of a widget that throws while it is being told of a failure.
  bool throw_when_told = false;
};

// Writes its payload under "k" and "l", throwing between the two when the payload says "throw".
class HalfAction final : public vorn_actions::TypedAction<automerge::Document> {
 public:
  explicit HalfAction(std::string payload) : payload_(std::move(payload)) {}
  std::string debug_text() const override { return "HalfAction"; }
  // The put of "k" and the new "made" map are still open when it throws, so the tests can check
  // that both are rolled back; only a payload other than "throw" reaches the write of "l".
  std::expected<void, vorn_actions::ActionError> apply(automerge::Document& doc) override {
    (void)doc.put(root, "k", payload_);
    (void)doc.put_object(root, "made", automerge::ObjType::map);
    if (payload_ == "throw") throw std::runtime_error("half applied");
    (void)doc.put(root, "l", payload_);
    return {};
  }

 private:
  std::string payload_;
};

// Returns "<absent>" when the key is missing, when the lookup gives no value, or when the value is
// not a string, so one comparison covers both a removed key and a restored one.
std::string text_at(const automerge::Document& doc, std::string_view key) {
  auto v = doc.get(root, key);
  if (!v || !*v || !(*v)->as_string()) return "<absent>";
  return *(*v)->as_string();
}

// A document with one committed change holding "k" = "before".
State committed_state() {
  // The commit leaves no pending ops, so heads taken by a test afterwards mark exactly the point
  // that a discard must return to.
  State state;
  (void)state.doc().put(root, "k", std::string("before"));
  (void)state.doc().commit();
  return state;
}

// Each case throws a different kind of value after two uncommitted writes; the widget must be told
// the matching text exactly once, and both writes must vanish.
TEST(Guard, WhatACallThrowsIsReportedAndItsOpenOpsAreDiscarded) {
  const struct {
    const char* name;
    std::function<void()> fault;
    const char* text;
  } cases[] = {
      {"std::exception", [] { throw std::runtime_error("boom"); }, "Something went wrong: boom"},
      {"memory", [] { throw std::bad_alloc(); }, "Something went wrong: std::bad_alloc"},
      {"not an exception", [] { throw 7; }, "Something went wrong: unknown error"},
  };
  for (const auto& c : cases) {
    State state = committed_state();
    // Heads taken before the call; equal heads afterwards show that nothing of the failed call was
    // committed.
    const auto heads = state.doc().heads();
    RecordingWidget widget;
    // run returns false for a call that threw; the lambda overwrites "k" and adds "extra" before
    // the fault, so both must be discarded.
    const bool finished = guard::run(widget, &state, [&] {
      (void)state.doc().put(root, "k", std::string("during"));
      (void)state.doc().put(root, "extra", std::string("x"));
      c.fault();
    });
    EXPECT_FALSE(finished) << c.name;
    EXPECT_EQ(widget.failures, std::vector<std::string>{c.text}) << c.name;
    // No pending ops together with unchanged heads show that the open ops were dropped rather than
    // committed.
    EXPECT_EQ(state.doc().pending_ops(), 0u) << c.name;
    EXPECT_EQ(state.doc().heads(), heads) << c.name;
    EXPECT_EQ(text_at(state.doc(), "k"), "before") << c.name;
    EXPECT_EQ(text_at(state.doc(), "extra"), "<absent>") << c.name;
  }
}

// A call that returns normally gets true, and its write to "k" is still readable afterwards.
TEST(Guard, ACallThatFinishesKeepsItsWritesAndReportsNothing) {
  State state = committed_state();
  RecordingWidget widget;
  EXPECT_TRUE(guard::run(widget, &state, [&] { (void)state.doc().put(root, "k", std::string("after")); }));
  EXPECT_TRUE(widget.failures.empty());
  EXPECT_EQ(text_at(state.doc(), "k"), "after");
}

// report_failure throws here, yet run must still return false instead of letting that second
// exception out; the text was recorded before the widget threw.
TEST(Guard, AWidgetThatThrowsWhileBeingToldStillLeavesTheWindowRunning) {
  State state = committed_state();
  RecordingWidget widget;
  widget.throw_when_told = true;
  EXPECT_FALSE(guard::run(widget, &state, [] { throw std::runtime_error("first"); }));
  EXPECT_EQ(widget.failures, std::vector<std::string>{"Something went wrong: first"});
}

// Wires a RequestRunner to an App whose registry decodes "demo.half" into HalfAction, so Document
// requests take the action path and View requests of kind "demo.operation" reach
// RecordingWidget::decode_operation.
struct RunnerFixture {
  app::App application{"org.example.demo"};
  State state = committed_state();
  RecordingWidget widget;
  requests::RequestRunner runner;
  RunnerFixture() {
    application.action_registry_mut().insert("demo.half", [](std::string_view payload) {
      return app::App::ActionRegistry::Decoded(std::make_unique<HalfAction>(std::string(payload)));
    });
  }
  // Builds a palette request labelled "Demo" with the given kind and encoded action, then hands it
  // to the runner together with this fixture's widget, state and application.
  Result<std::optional<operation::InvocationId>> run(OperationKind kind, std::string kind_text, std::string payload) {
    widget::command_palette::PaletteRequest r;
    r.label = "Demo";
    r.kind = kind;
    r.encoded = EncodedAction{std::move(kind_text), std::move(payload)};
    return runner.carry_out(r, widget, state, application);
  }
};

// Both the document action and the view operation throw after writing; the runner must return the
// error, tell the widget once, and leave the heads, the pending ops, "k" and the transport as they
// were.
TEST(Guard, ARequestThatThrowsIsDroppedWholeAndAnsweredWithTheFailure) {
  const struct {
    OperationKind kind;
    const char* payload_kind;
    const char* text;
  } cases[] = {
      {OperationKind::Document, "demo.half", "Something went wrong: half applied"},
      {OperationKind::View, "demo.operation", "Something went wrong: operation gave up"},
  };
  for (const auto& c : cases) {
    RunnerFixture f;
    const auto heads = f.state.doc().heads();
    auto done = f.run(c.kind, c.payload_kind, "throw");
    ASSERT_FALSE(done) << c.payload_kind;
    EXPECT_EQ(done.error().message, c.text);
    EXPECT_EQ(f.widget.failures, std::vector<std::string>{c.text});
    EXPECT_EQ(f.state.doc().heads(), heads) << c.payload_kind;
    EXPECT_EQ(f.state.doc().pending_ops(), 0u);
    EXPECT_EQ(text_at(f.state.doc(), "k"), "before");
    EXPECT_TRUE(f.runner.transport().entries().empty());  // nothing was replicated
    // The next request goes through as usual.
    ASSERT_TRUE(f.run(OperationKind::Document, "demo.half", "next"));
    EXPECT_EQ(text_at(f.state.doc(), "k"), "next");
    EXPECT_EQ(text_at(f.state.doc(), "l"), "next");
    EXPECT_EQ(f.widget.failures.size(), 1u);
  }
}

TEST(Guard, AnActionThatThrowsLeavesNothingEvenWhenTheCallerCatches) {
  // The framework itself discards a throwing action's ops, before anyone catches the exception:
  // edits made earlier in the same call are committed and stay.
  RunnerFixture f;
  (void)f.state.doc().put(root, "earlier", std::string("kept"));
  HalfAction action("throw");
  vorn_actions::LocalTransport transport;
  // Dispatched straight to the executor, outside both the guard and the runner; the checks after
  // EXPECT_THROW show that "k" and the "made" map were already gone.
  EXPECT_THROW((void)vorn_actions::executor::dispatch_by_with_context(f.state.doc(), action,
                                                                      EncodedAction{"demo.half", "throw"}, transport,
                                                                      {}, {}),
               std::runtime_error);
  EXPECT_EQ(f.state.doc().pending_ops(), 0u);
  EXPECT_EQ(text_at(f.state.doc(), "earlier"), "kept");
  EXPECT_EQ(text_at(f.state.doc(), "k"), "before");
  // The outer lookup succeeds and its inner value is empty, which is the same shape text_at treats
  // as absent.
  EXPECT_FALSE(f.state.doc().get(root, "made")->has_value());
}

}  // namespace
