#include <gtest/gtest.h>

#include <thread>

#include "vorn_actions/bound_dispatch.hpp"
#include "vorn_actions/executor.hpp"
#include "vorn_actions/resource.hpp"

namespace vorn_actions {
namespace {

struct FakeDoc {
  std::vector<int> log;
  std::thread::id applied_on;
};

// Appends its number to the document, or refuses when the number is negative.
class PushAction : public TypedAction<FakeDoc> {
 public:
  explicit PushAction(int n) : n_(n) {}
  std::string debug_text() const override { return "Push " + std::to_string(n_); }
  std::expected<void, ActionError> apply(FakeDoc& doc) override {
    ++calls;
    if (n_ < 0) return std::unexpected(ActionError::refused("negative"));
    doc.log.push_back(n_);
    doc.applied_on = std::this_thread::get_id();
    return {};
  }
  int calls = 0;

 private:
  int n_;
};

TEST(Executor, AppliesOnceOnTheCallingThreadBeforeReturning) {
  FakeDoc doc;
  PushAction action(7);
  LocalTransport transport;
  ActionContext ctx{.label = "Push"};
  auto result = executor::dispatch_by_with_context(doc, action, EncodedAction{"k", "7"}, transport,
                                                   {1, 2}, ctx);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(action.calls, 1);
  EXPECT_EQ(doc.log, std::vector<int>{7});
  EXPECT_EQ(doc.applied_on, std::this_thread::get_id());
  EXPECT_EQ(result->context, ctx);
  ASSERT_EQ(transport.entries().size(), 1u);
  EXPECT_EQ(transport.entries()[0].action, (EncodedAction{"k", "7"}));
  EXPECT_EQ(transport.entries()[0].actor, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_TRUE(transport.is_local());
}

TEST(Executor, RefusalIsReturnedAndNotReplicated) {
  FakeDoc doc;
  PushAction action(-1);
  LocalTransport transport;
  auto result =
      executor::dispatch_by_with_context(doc, action, EncodedAction{"k", "-1"}, transport, {}, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ActionError::refused("negative"));
  EXPECT_EQ(action.calls, 1);
  EXPECT_TRUE(doc.log.empty());
  EXPECT_TRUE(transport.entries().empty());
}

TEST(Registry, DecodesByKindAndReplacesOnReinsert) {
  DecoderRegistry<FakeDoc> registry;
  auto decoder = [](int offset) {
    return [offset](std::string_view payload) -> DecoderRegistry<FakeDoc>::Decoded {
      if (payload.empty()) return std::unexpected(ActionError::decode("push", "empty"));
      return std::make_unique<PushAction>(std::stoi(std::string(payload)) + offset);
    };
  };
  registry.insert("push", decoder(0));
  registry.insert("push", decoder(100));
  EXPECT_EQ(registry.size(), 1u);

  FakeDoc doc;
  LocalTransport transport;
  ASSERT_TRUE(
      executor::dispatch_encoded(doc, registry, {"push", "5"}, transport, {}, {}).has_value());
  EXPECT_EQ(doc.log, std::vector<int>{105});

  auto unknown = registry.decode({"other", "5"});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(),
            ActionError::decode("other", "no decoder is registered for this kind"));
  auto bad = executor::dispatch_encoded(doc, registry, {"push", ""}, transport, {}, {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "could not decode push payload: empty");
  EXPECT_EQ(doc.log.size(), 1u);
}

TEST(BoundDispatch, HooksAreOptional) {
  FakeDoc doc;
  bound_dispatch::Hooks<FakeDoc, std::vector<int>> none;
  EXPECT_FALSE(none.typed_action_before(doc).has_value());
  none.report_typed_action(doc, {1}, {2});  // no hook: nothing happens

  std::vector<std::pair<std::vector<int>, std::vector<int>>> reports;
  bound_dispatch::Hooks<FakeDoc, std::vector<int>> hooks{
      [](FakeDoc&) { return std::optional<std::vector<int>>(std::vector<int>{9}); },
      [&](FakeDoc&, const std::vector<int>& b, const std::vector<int>& a) {
        reports.emplace_back(b, a);
      }};
  EXPECT_EQ(hooks.typed_action_before(doc), (std::optional<std::vector<int>>(std::vector<int>{9})));
  hooks.report_typed_action(doc, {1}, {2});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, std::vector<int>{2});
}

TEST(ActionAddress, TextFormRoundTripsAnyIdentifiers) {
  const std::pair<std::string, std::string> cases[] = {
      {"tabrin.cell:9b2e5c1a-7d3f-4e6b-8a90-1c2d3e4f5a6b:1:2", "open"},
      {"a:b:c", "x:y"},
      {"with#hash%and%25", "#"},
      {"", ""},
      {"tabrin.workbook", "import-csv"},
  };
  for (const auto& [res, act] : cases) {
    const ActionAddress addr(res, act);
    const std::string text = addr.encode();
    EXPECT_EQ(ActionAddress::decode(text), addr) << text;
  }
  EXPECT_EQ(ActionAddress("tabrin.sheet:s", "open").encode(), "tabrin.sheet:s#open");
  EXPECT_FALSE(ActionAddress::decode("no separator").has_value());
  EXPECT_FALSE(ActionAddress::decode("a#b#c").has_value());
  EXPECT_FALSE(ActionAddress::decode("a%zz#b").has_value());
}

ActionSpec fixed_spec(std::string id, std::string payload) {
  ActionSpec spec;
  spec.id = std::move(id);
  spec.input = FixedInput{{"k", payload}};
  spec.handler = [payload](const ActionArgs&) { return EncodedAction{"k", payload}; };
  return spec;
}

TEST(Resource, FlattenListsActionsDepthFirst) {
  Resource root("book", "book", "Book");
  root.with_action(fixed_spec("a", "1"));
  Resource sheet("sheet", "sheet:1", "S1");
  sheet.with_action(fixed_spec("open", "2")).with_child(Resource("cell", "cell:1:0:0", "A1").with_action(fixed_spec("open", "3")));
  root.with_child(std::move(sheet)).with_child(Resource("sheet", "sheet:2", "S2").with_action(fixed_spec("open", "4")));
  root.with_action(fixed_spec("b", "5"));

  const auto flat = resource::flatten(root);
  std::vector<std::string> got;
  for (const auto& f : flat) got.push_back(f.address.encode());
  EXPECT_EQ(got, (std::vector<std::string>{"book#a", "book#b", "sheet:1#open", "cell:1:0:0#open",
                                            "sheet:2#open"}));
  EXPECT_EQ(flat[3].resource, (ResourceRef{"cell", "cell:1:0:0", "A1"}));
}

TEST(Resource, DeriveInputAndEnforceOperationType) {
  const ActionHandler handler = [](const ActionArgs& args) {
    return EncodedAction{"op", args.text("path").value_or("<none>")};
  };
  auto fixed = resource::derive_input({}, handler, "unused");
  ASSERT_TRUE(std::holds_alternative<FixedInput>(fixed));
  EXPECT_EQ(std::get<FixedInput>(fixed).action.payload, "<none>");

  auto prompt = resource::derive_input({{"path", "Direct path", 0}}, handler, "path (optional)");
  ASSERT_TRUE(std::holds_alternative<TextPromptInput>(prompt));
  const auto& p = std::get<TextPromptInput>(prompt);
  EXPECT_EQ(p.param, "path");
  EXPECT_EQ(p.label, "Direct path");
  EXPECT_EQ(p.placeholder, "path (optional)");
  EXPECT_TRUE(p.optional);
  EXPECT_EQ(p.handler(ActionArgs{}.set("path", "/x")).payload, "/x");
  EXPECT_FALSE(std::get<TextPromptInput>(resource::derive_input({{"value", "Name", 1}}, handler, ""))
                   .optional);

  EXPECT_EQ(resource::enforce_operation_type({"other", "{}"}, "tabrin.operation"),
            (EncodedAction{"tabrin.operation", "{}"}));
  EXPECT_EQ(operation_kind_text(OperationKind::Effect), "Effect");
  EXPECT_EQ(operation_kind_text(OperationKind::View), "View");
  EXPECT_EQ(operation_kind_text(OperationKind::Document), "Document");
}

TEST(ActionSpec, MarkingsChain) {
  ActionSpec spec = fixed_spec("delete", "x");
  spec.destructive().execution({6, 0}).returns({8});
  EXPECT_TRUE(spec.is_destructive);
  EXPECT_EQ(spec.execution_setting, (Execution{6, 0}));
  EXPECT_EQ(spec.returns_setting, (Returns{8}));
  EXPECT_FALSE(ActionArgs{}.text("value").has_value());
}

struct Payload {
  bool ok;
  common::Result<std::string> serialize_exact() const {
    if (ok) return std::string("{}");
    return common::make_error("bad text");
  }
};

TEST(EncodedAction, EncodeCarriesWriterErrors) {
  auto good = EncodedAction::encode("kind", Payload{true});
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(*good, (EncodedAction{"kind", "{}"}));
  auto bad = EncodedAction::encode("kind", Payload{false});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), ActionError::encode("bad text"));
}

}  // namespace
}  // namespace vorn_actions
