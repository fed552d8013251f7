/*
 * Checks the action framework. executor dispatch applies an action once on the calling thread and
 * records the encoded action and actor on the transport only when the action succeeds. On a
 * refusal or a throw, dispatch discards what the handler wrote, while edits made before the
 * dispatch survive. The registry decodes by kind into actions, and hooks, addresses, resources,
 * specs and payload encoding are checked on their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "automerge/document.hpp"
#include "common/error.hpp"

#include "vorn_actions/bound_dispatch.hpp"
#include "vorn_actions/executor.hpp"
#include "vorn_actions/resource.hpp"

namespace vorn_actions {
namespace {

// Keeps the numbers applied, in order, and the thread of the last apply, so a test can check both.
struct FakeDoc {
  std::vector<int> log;
  std::thread::id applied_on;
};

// Appends its number to the document, or refuses when the number is negative.
class PushAction : public TypedAction<FakeDoc> {
 public:
  explicit PushAction(int n) : n_(n) {}
  std::string debug_text() const override { return "Push " + std::to_string(n_); }
  // calls counts every apply, refused ones too, so a test can tell a refused action from one that
  // was never applied.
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
  // {1, 2} is the actor. The test expects it stored with the encoded action on the transport, and
  // ctx returned unchanged in the result.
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
  // The transport stays empty for a refusal: an action is recorded only after apply succeeds.
  auto result =
      executor::dispatch_by_with_context(doc, action, EncodedAction{"k", "-1"}, transport, {}, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ActionError::refused("negative"));
  EXPECT_EQ(action.calls, 1);
  EXPECT_TRUE(doc.log.empty());
  EXPECT_TRUE(transport.entries().empty());
}

// An action on a real document whose handler the test writes.
class ScriptedAction : public TypedAction<automerge::Document> {
 public:
  using Body = std::function<std::expected<void, ActionError>(automerge::Document&)>;
  explicit ScriptedAction(Body body) : body_(std::move(body)) {}
  std::string debug_text() const override { return "Scripted"; }
  std::expected<void, ActionError> apply(automerge::Document& doc) override { return body_(doc); }

 private:
  Body body_;
};

// Any of three misses gives nullopt: the lookup failing, no value at the key, or a value that is
// not text. A missing key and a non-text value read alike.
std::optional<std::string> text_at(const automerge::Document& doc, std::string_view key) {
  auto value = doc.get(automerge::ObjId::root(), key);
  if (!value || !*value || !(*value)->as_string()) return std::nullopt;
  return *(*value)->as_string();
}

// Turns a failed put into a refusal, so a handler can return it as its own result.
std::expected<void, ActionError> put_text(automerge::Document& doc, std::string_view key, std::string text) {
  if (!doc.put(automerge::ObjId::root(), key, std::move(text)))
    return std::unexpected(ActionError::refused("put failed"));
  return {};
}

// A handler that has written part of an action and then refuses it (a failed check, or a write
// the store turned down halfway) leaves nothing behind: not in the document it returns, and not
// in the change the next commit makes. Edits made before the dispatch are kept.
TEST(Executor, ARefusalDiscardsWhatTheHandlerWroteBeforeIt) {
  using automerge::Document;
  using automerge::ObjId;
  using automerge::ObjType;
  // Both documents use the same fixed actor, so the same calls give the same heads and the same
  // saved bytes.
  const automerge::ActorId actor = *automerge::actor_from_hex("a1");
  struct Case {
    const char* name;
    std::function<void(Document&)> before;  // left in the open transaction when the action comes
    ScriptedAction::Body body;
  };
  const auto refuse = [](std::string why) { return std::unexpected(ActionError::refused(std::move(why))); };
  const Case cases[] = {
      {"one write, then a refusal", nullptr,
       [&](Document& d) -> std::expected<void, ActionError> {
         if (auto ok = put_text(d, "partial", "x"); !ok) return ok;
         return refuse("cell coordinate is outside the workbook grid");
       }},
      {"writes, a new object and a removal, then a refusal", nullptr,
       [&](Document& d) -> std::expected<void, ActionError> {
         (void)put_text(d, "kept", "overwritten");
         (void)d.remove(ObjId::root(), "other");
         auto list = d.put_object(ObjId::root(), "made", ObjType::list);
         if (list) (void)d.insert(*list, 0, std::string("item"));
         return refuse("comment thread no longer exists");
       }},
      {"a write the store turns down after one it took", nullptr,
       [&](Document& d) -> std::expected<void, ActionError> {
         if (auto ok = put_text(d, "first", "in"); !ok) return ok;
         const ObjId list = *d.put_object(ObjId::root(), "list", ObjType::list);
         // A string key on a list object is refused by the store. By then "first" and "list" were
         // already written, so they too must be discarded.
         auto bad = d.put(list, "key", std::string("a list takes no keys"));
         if (!bad) return refuse(bad.error().message);
         return {};
       }},
      {"earlier edits still open when the action comes",
       [](Document& d) { (void)put_text(d, "typed", "earlier"); },
       [&](Document& d) -> std::expected<void, ActionError> {
         (void)put_text(d, "typed", "replaced");
         (void)put_text(d, "partial", "x");
         return refuse("sheet target no longer exists");
       }},
      {"a refusal before any write", nullptr,
       [&](Document&) -> std::expected<void, ActionError> { return refuse("sheet identity is missing"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected state: the same history from the same actor, without the action.
    const auto seeded = [&] {
      Document d(actor);
      EXPECT_TRUE(put_text(d, "kept", "yes"));
      EXPECT_TRUE(put_text(d, "other", "there"));
      (void)d.commit();
      if (c.before) c.before(d);
      return d;
    };
    Document expected = seeded();
    const auto expected_heads = expected.heads();
    const auto expected_bytes = expected.save();

    Document doc = seeded();
    ScriptedAction action(c.body);
    LocalTransport transport;
    // Empty actor and context: only the outcome of the refusal matters here.
    auto result = executor::dispatch_by_with_context(doc, action, EncodedAction{"k", "p"}, transport, {}, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is_refused()) << result.error().display();
    EXPECT_TRUE(transport.entries().empty());
    // Nothing of the action is readable or left open...
    EXPECT_EQ(doc.pending_ops(), 0u);
    EXPECT_EQ(text_at(doc, "kept"), "yes");
    EXPECT_EQ(text_at(doc, "other"), "there");
    // The keys written by any case, and none may be readable after the refusal. The -> assumes the
    // lookup itself worked and checks only for a value.
    for (const char* key : {"partial", "made", "first", "list"})
      EXPECT_FALSE(doc.get(ObjId::root(), key)->has_value()) << key;
    // ...and the next commit makes no change of it.
    (void)doc.commit();
    EXPECT_EQ(doc.heads(), expected_heads);
    EXPECT_EQ(doc.save(), expected_bytes);

    // The next accepted action is a change of its own, without the refused one's writes.
    ScriptedAction next([](Document& d) { return put_text(d, "next", "ok"); });
    ASSERT_TRUE(executor::dispatch_by_with_context(doc, next, EncodedAction{"k", "n"}, transport, {}, {}));
    EXPECT_EQ(text_at(doc, "next"), "ok");
    // Exactly one more change than expected, so the accepted action is committed as its own change
    // and no refused write rides along.
    EXPECT_EQ(doc.change_count(), expected.change_count() + 1);
    EXPECT_FALSE(doc.get(ObjId::root(), "partial")->has_value());
  }
}

// A handler that throws halfway is discarded the same way, and the exception goes on.
TEST(Executor, AThrowDiscardsWhatTheHandlerWroteBeforeIt) {
  automerge::Document doc;
  ASSERT_TRUE(put_text(doc, "kept", "yes"));
  const auto heads = doc.heads();
  ScriptedAction action([](automerge::Document& d) -> std::expected<void, ActionError> {
    (void)put_text(d, "partial", "x");
    // Throws after a write, so there is something to discard.
    throw std::runtime_error("handler failed");
  });
  LocalTransport transport;
  // The exception leaves dispatch as it was thrown and is not turned into an ActionError.
  EXPECT_THROW(
      (void)executor::dispatch_by_with_context(doc, action, EncodedAction{"k", "p"}, transport, {}, {}),
      std::runtime_error);
  EXPECT_EQ(doc.heads(), heads);
  EXPECT_FALSE(doc.get(automerge::ObjId::root(), "partial")->has_value());
}

// A document whose discarding fails: the refusal does not claim that nothing changed.
TEST(Executor, ARefusalSaysWhenItsEditsCouldNotBeUndone) {
  // Has only commit and rollback, so this path of dispatch needs nothing else from a document.
  struct StuckDoc {
    int commits = 0;
    common::Result<void> commit() {
      ++commits;
      return {};
    }
    // Discarding always fails here, so dispatch must report that the edits stayed.
    common::Result<void> rollback() { return common::make_error("out of memory"); }
  };
  class Refuse : public TypedAction<StuckDoc> {
   public:
    std::string debug_text() const override { return "Refuse"; }
    std::expected<void, ActionError> apply(StuckDoc&) override {
      return std::unexpected(ActionError::refused("no"));
    }
  };
  StuckDoc doc;
  Refuse action;
  LocalTransport transport;
  auto result = executor::dispatch_by_with_context(doc, action, EncodedAction{"k", "p"}, transport, {}, {});
  ASSERT_FALSE(result.has_value());
  // The refusal's reason, then "; its partial edits could not be undone: ", then the rollback's
  // error.
  EXPECT_EQ(result.error(), ActionError::refused("no; its partial edits could not be undone: out of memory"));
  EXPECT_EQ(doc.commits, 1);  // only the one before the action
}

TEST(Registry, DecodesByKindAndReplacesOnReinsert) {
  DecoderRegistry<FakeDoc> registry;
  // The offset shows which decoder ran: 0 for the first insert, 100 for the second.
  auto decoder = [](int offset) {
    return [offset](std::string_view payload) -> DecoderRegistry<FakeDoc>::Decoded {
      if (payload.empty()) return std::unexpected(ActionError::decode("push", "empty"));
      return std::make_unique<PushAction>(std::stoi(std::string(payload)) + offset);
    };
  };
  registry.insert("push", decoder(0));
  // The second insert for "push" replaces the first, so size stays 1 and "5" decodes to 5 + 100 =
  // 105.
  registry.insert("push", decoder(100));
  EXPECT_EQ(registry.size(), 1u);

  FakeDoc doc;
  LocalTransport transport;
  ASSERT_TRUE(
      executor::dispatch_encoded(doc, registry, {"push", "5"}, transport, {}, {}).has_value());
  EXPECT_EQ(doc.log, std::vector<int>{105});

  // Without a decoder for the kind, the result is a decode error that names the kind.
  auto unknown = registry.decode({"other", "5"});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(),
            ActionError::decode("other", "no decoder is registered for this kind"));
  auto bad = executor::dispatch_encoded(doc, registry, {"push", ""}, transport, {}, {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "could not decode push payload: empty");
  // The empty payload failed in decoding, so nothing was applied and the log still holds only 105.
  EXPECT_EQ(doc.log.size(), 1u);
}

TEST(BoundDispatch, HooksAreOptional) {
  FakeDoc doc;
  // Default hooks hold no functions: the before hook gives nullopt and the report does nothing.
  bound_dispatch::Hooks<FakeDoc, std::vector<int>> none;
  EXPECT_FALSE(none.typed_action_before(doc).has_value());
  none.report_typed_action(doc, {1}, {2});  // no hook: nothing happens

  std::vector<std::pair<std::vector<int>, std::vector<int>>> reports;
  // The first function takes a snapshot before the action. The second receives that snapshot and
  // the after value.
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
  // Some parts hold "#" or "%". Text with more than one "#" fails to decode, so the round trip
  // passes only if encode escapes these characters. Empty parts must survive too.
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
  // Parts with no "#" or "%" appear unchanged, joined by "#".
  EXPECT_EQ(ActionAddress("tabrin.sheet:s", "open").encode(), "tabrin.sheet:s#open");
  EXPECT_FALSE(ActionAddress::decode("no separator").has_value());
  EXPECT_FALSE(ActionAddress::decode("a#b#c").has_value());
  // "%zz" is not a valid escape, so decoding fails.
  EXPECT_FALSE(ActionAddress::decode("a%zz#b").has_value());
}

// Builds a spec whose fixed input and handler both give kind "k" with payload, so the payload tags
// the spec.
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
  // "b" is added after the children, yet it is listed before them.
  root.with_action(fixed_spec("b", "5"));

  const auto flat = resource::flatten(root);
  std::vector<std::string> got;
  for (const auto& f : flat) got.push_back(f.address.encode());
  // A resource's own actions come first, in the order added, then each child depth first, in the
  // order added.
  EXPECT_EQ(got, (std::vector<std::string>{"book#a", "book#b", "sheet:1#open", "cell:1:0:0#open",
                                            "sheet:2#open"}));
  // Each flat entry also carries a reference to the resource that holds the action.
  EXPECT_EQ(flat[3].resource, (ResourceRef{"cell", "cell:1:0:0", "A1"}));
}

TEST(Resource, DeriveInputAndEnforceOperationType) {
  const ActionHandler handler = [](const ActionArgs& args) {
    return EncodedAction{"op", args.text("path").value_or("<none>")};
  };
  auto fixed = resource::derive_input({}, handler, "unused");
  ASSERT_TRUE(std::holds_alternative<FixedInput>(fixed));
  EXPECT_EQ(std::get<FixedInput>(fixed).action.payload, "<none>");

  // One parameter gives a text prompt with that parameter's name and label and the given
  // placeholder. A third field of 0 makes the prompt optional, and 1 does not.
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

  // The kind is replaced by the operation type, and the payload is kept.
  EXPECT_EQ(resource::enforce_operation_type({"other", "{}"}, "tabrin.operation"),
            (EncodedAction{"tabrin.operation", "{}"}));
  EXPECT_EQ(operation_kind_text(OperationKind::Effect), "Effect");
  EXPECT_EQ(operation_kind_text(OperationKind::View), "View");
  EXPECT_EQ(operation_kind_text(OperationKind::Document), "Document");
}

TEST(ActionSpec, MarkingsChain) {
  ActionSpec spec = fixed_spec("delete", "x");
  // Each marking returns the spec, so the calls chain on one object.
  spec.destructive().execution({6, 0}).returns({8});
  EXPECT_TRUE(spec.is_destructive);
  EXPECT_EQ(spec.execution_setting, (Execution{6, 0}));
  EXPECT_EQ(spec.returns_setting, (Returns{8}));
  // Args with no value for a name give nullopt.
  EXPECT_FALSE(ActionArgs{}.text("value").has_value());
}

// encode needs only serialize_exact from a payload. ok chooses between "{}" and a writer error.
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
  // The writer's message is carried as an encode error, with nothing added.
  EXPECT_EQ(bad.error(), ActionError::encode("bad text"));
}

}  // namespace
}  // namespace vorn_actions
