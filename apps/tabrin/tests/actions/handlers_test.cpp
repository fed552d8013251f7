/*
 * Tests the handlers that turn user text or arguments into encoded actions and operations, along
 * with the registry's decoder. Valid text decodes back to the expected action. Invalid text yields
 * a payload that is not an action, and the registered decoder refuses it with the handler's
 * message without calling apply. Operations are told apart from actions by their kind.
 */
#include <gtest/gtest.h>

#include "actions/specs.hpp"
#include "automerge/document.hpp"

namespace tabrin::actions {
namespace {

using A = TabrinAction;
using vorn_actions::ActionError;

// The decoded action of an encoded payload, through the registered decoder; the test fails when
// the payload does not decode.
std::expected<void, ActionError> run(const EncodedAction& encoded, const ApplyAction& apply) {
  // A fresh registry is built with the given apply for each call, and the decoded action is
  // applied to an empty document. A decode failure is returned unchanged.
  ActionRegistry registry;
  register_actions(registry, apply);
  auto decoded = registry.decode(encoded);
  if (!decoded) return std::unexpected(decoded.error());
  automerge::Document doc;
  return (*decoded)->apply(doc);
}

std::optional<TabrinAction> action_of(const EncodedAction& encoded) {
  // Only the action kind is read, so operations, and payloads that do not deserialise, both give
  // nullopt.
  if (encoded.kind != kActionKind) return std::nullopt;
  auto a = TabrinAction::deserialize(encoded.payload);
  if (!a) return std::nullopt;
  return *a;
}

struct HandlerCase {
  const char* what;
  TextHandler handler;
  std::string text;
  std::optional<TabrinAction> expected;  // absent: refused with `refusal`
  std::string refusal;
};

TEST(Handlers, TextHandlersTable) {
  const std::string s = "sheet-1";
  // Row text is one-based and becomes a zero-based index: "5" gives 4, "+3" gives 2, and
  // 4294967295 gives 4294967294. Zero, negatives, fractions and 2^32 are refused. Column letters
  // ignore case, so "C" gives 2 and "AA" gives 26. Blank text is trimmed, which is why the message
  // quotes ''. Unreadable chart text is not refused; it encodes a PutChart with an empty title,
  // kind "invalid" and the rectangle 1, 1, 0, 0.
  const std::vector<HandlerCase> cases = {
      {"row 5", insert_row_handler(s, 2), "5", A::InsertRow{2, s, 4}, ""},
      {"row 1", insert_row_handler(s, 2), "1", A::InsertRow{2, s, 0}, ""},
      {"row blanks", insert_row_handler(s, 2), "  12\t", A::InsertRow{2, s, 11}, ""},
      {"row plus", insert_row_handler(s, 2), "+3", A::InsertRow{2, s, 2}, ""},
      {"row max", insert_row_handler(s, 2), "4294967295", A::InsertRow{2, s, 4294967294u}, ""},
      {"row 0", insert_row_handler(s, 2), "0", std::nullopt, "'0' is not a row number (1, 2, 3, ...)"},
      {"row x", insert_row_handler(s, 2), "x", std::nullopt, "'x' is not a row number (1, 2, 3, ...)"},
      {"row empty", insert_row_handler(s, 2), "", std::nullopt, "'' is not a row number (1, 2, 3, ...)"},
      {"row blank", insert_row_handler(s, 2), "   ", std::nullopt, "'' is not a row number (1, 2, 3, ...)"},
      {"row -5", insert_row_handler(s, 2), "-5", std::nullopt, "'-5' is not a row number (1, 2, 3, ...)"},
      {"row 2^32", insert_row_handler(s, 2), "4294967296", std::nullopt,
       "'4294967296' is not a row number (1, 2, 3, ...)"},
      {"row 1.5", insert_row_handler(s, 2), "1.5", std::nullopt, "'1.5' is not a row number (1, 2, 3, ...)"},
      {"column C", insert_column_handler(s, 1), "C", A::InsertColumn{1, s, 2}, ""},
      {"column c", insert_column_handler(s, 1), " c ", A::InsertColumn{1, s, 2}, ""},
      {"column AA", insert_column_handler(s, 1), "AA", A::InsertColumn{1, s, 26}, ""},
      {"column 3", insert_column_handler(s, 1), "3", std::nullopt, "'3' is not a column letter (A, B, C, ...)"},
      {"column empty", insert_column_handler(s, 1), "", std::nullopt, "'' is not a column letter (A, B, C, ...)"},
      {"column A1", insert_column_handler(s, 1), "A1", std::nullopt, "'A1' is not a column letter (A, B, C, ...)"},
      {"rename", rename_sheet_handler(s, 3), "  Plan  ", A::RenameSheet{3, s, "Plan"}, ""},
      {"edit comment", edit_comment_handler(s, "c-1", 0), " note ", A::EditComment{0, s, "c-1", "note"}, ""},
      {"edit chart", edit_chart_handler(s, "ch", 0), "Sales | LINE | B2:A1",
       A::PutChart{0, s, "ch", "Sales", "line", 0, 0, 1, 1}, ""},
      {"edit chart unreadable", edit_chart_handler(s, "ch", 0), "Sales | pie | A1",
       A::PutChart{0, s, "ch", "", "invalid", 1, 1, 0, 0}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case, accepted or refused, is published under the action kind; only the payload
    // differs.
    const EncodedAction encoded = c.handler(c.text);
    EXPECT_EQ(encoded.kind, kActionKind);
    if (c.expected) {
      EXPECT_EQ(action_of(encoded), c.expected) << encoded.payload;
    } else {
      // A refused text's payload does not deserialise as an action.
      EXPECT_EQ(action_of(encoded), std::nullopt) << encoded.payload;
      // The framework refuses it with the message, and nothing reaches the document code.
      bool applied = false;
      auto result = run(encoded, [&](automerge::Document&, const TabrinAction&) {
        applied = true;
        return std::expected<void, ActionError>{};
      });
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), ActionError::refused(c.refusal));
      EXPECT_FALSE(applied);
    }
  }
}

TEST(Handlers, NewSheetAndReplyMakeFreshIdentities) {
  // Without a name, the first "Sheet{n}" from the count plus one that no sheet has (Sheet2 was
  // deleted, so Sheet4 is taken already).
  const std::vector<std::string> names{"Sheet1", "Sheet3", "sheet4"};
  // The lower-case "sheet4" still blocks Sheet4, so the taken-name check ignores case. Blank text
  // trims to empty and gets the generated name.
  const auto blank = action_of(new_sheet_handler(names)("  "));
  ASSERT_TRUE(blank && blank->get_if<A::AddSheet>());
  EXPECT_EQ(blank->get_if<A::AddSheet>()->name, "Sheet5");
  const auto named = action_of(new_sheet_handler(names)("  Plan B "));
  EXPECT_EQ(named->get_if<A::AddSheet>()->name, "Plan B");
  // Each call makes its own sheet id, even with the same list of names.
  EXPECT_NE(named->get_if<A::AddSheet>()->new_sheet_id, blank->get_if<A::AddSheet>()->new_sheet_id);

  const auto reply = action_of(reply_comment_handler("s", "c", 1)(" thanks "));
  ASSERT_TRUE(reply && reply->get_if<A::ReplyComment>());
  // Replies always get the author "You", a trimmed body and a 36-character id.
  EXPECT_EQ(reply->get_if<A::ReplyComment>()->author, "You");
  EXPECT_EQ(reply->get_if<A::ReplyComment>()->body, "thanks");
  EXPECT_EQ(reply->get_if<A::ReplyComment>()->reply_id.size(), 36u);
}

TEST(Handlers, ValueArgumentAndOperationHandlers) {
  // An absent value counts as the empty text.
  auto h = value_argument_handler([](std::string_view t) { return EncodedAction{"k", std::string(t)}; });
  EXPECT_EQ(h(ActionArgs{}).payload, "");
  EXPECT_EQ(h(ActionArgs{}.set("value", "x")).payload, "x");

  // Go to cell keeps the text as given.
  EXPECT_EQ(go_to_cell_operation()(" b12 "),
            (EncodedAction{"tabrin.operation", R"({"GoToCell":{"reference":" b12 "}})"}));

  // Paths are trimmed; blank or absent gives the file chooser (null path).
  const auto export_xlsx = interchange_action_handler(TabrinOperation::ExportXlsx{});
  EXPECT_EQ(export_xlsx(ActionArgs{}.set("path", "  /tmp/a.xlsx ")).payload,
            R"({"ExportXlsx":{"path":"/tmp/a.xlsx"}})");
  EXPECT_EQ(export_xlsx(ActionArgs{}.set("path", "   ")).payload, R"({"ExportXlsx":{"path":null}})");
  EXPECT_EQ(export_xlsx(ActionArgs{}).payload, R"({"ExportXlsx":{"path":null}})");
  EXPECT_EQ(export_xlsx(ActionArgs{}).kind, "tabrin.operation");
}

TEST(Handlers, DecoderAndEncodedOperations) {
  ActionRegistry registry;
  int applied = 0;
  const ApplyAction count = [&](automerge::Document&, const TabrinAction&) {
    ++applied;
    return std::expected<void, ActionError>{};
  };
  register_actions(registry, count);
  // Registering twice leaves the registry with a single entry.
  register_actions(registry, count);
  EXPECT_EQ(registry.size(), 1u);

  // "{}" (what an unencodable action is published with) and other non-actions are Decode errors.
  for (const std::string payload : {"{}", "[]", "{\"Refused\":5}", "not json"}) {
    auto d = registry.decode({"tabrin.action", payload});
    ASSERT_FALSE(d.has_value()) << payload;
    EXPECT_TRUE(d.error().is_decode());
    EXPECT_EQ(std::get<ActionError::Decode>(d.error().value).type_id, "tabrin.action");
  }
  auto ok = registry.decode(encode_action(A::AddSheet{"N", "id"}));
  ASSERT_TRUE(ok.has_value());
  automerge::Document doc;
  EXPECT_TRUE((*ok)->apply(doc).has_value());
  EXPECT_EQ(applied, 1);
  // The empty action payload is exactly the "{}" that the loop above shows failing to decode.
  EXPECT_EQ(empty_action_payload(), (EncodedAction{"tabrin.action", "{}"}));

  // The kind decides: the same payload under the action kind is NotAnOperation. Under the
  // operation kind it decodes, and an unknown operation name gives a string error.
  EXPECT_EQ(operation_from_encoded({"tabrin.action", "\"ToggleFormulaView\""}), FromEncoded{NotAnOperation{}});
  EXPECT_EQ(operation_from_encoded({"tabrin.operation", "\"ToggleFormulaView\""}),
            FromEncoded{TabrinOperation{TabrinOperation::ToggleFormulaView{}}});
  EXPECT_TRUE(std::holds_alternative<std::string>(operation_from_encoded({"tabrin.operation", "\"Nope\""})));
}

}  // namespace
}  // namespace tabrin::actions
