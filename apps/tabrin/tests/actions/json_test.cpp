/*
 * Checks the JSON text form of TabrinAction and TabrinOperation. Every variant must serialize and
 * decode back to an equal value, and fixed values must produce byte-exact texts. Alternative
 * inputs (reordered members, the array form, unknown members, escapes) must decode to the expected
 * value. Malformed payloads are matched against their full error messages, including line and
 * column. The nesting limit and the handling of invalid UTF-8 by serialize and serialize_exact are
 * also pinned down. A last test passes both types through vorn_actions::EncodedAction::encode,
 * which stores the serialized text under a caller-given kind string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/action.hpp"
#include "actions/operation.hpp"

namespace tabrin::actions {
namespace {

using A = TabrinAction;
using O = TabrinOperation;

// Fixed sheet identifier shared by most cases. The golden texts spell it out literally, so
// changing it means editing those strings too.
const std::string kSheet = "9b2e5c1a-7d3f-4e6b-8a90-1c2d3e4f5a6b";

// One value of every variant, with optional fields both present and absent somewhere.
std::vector<TabrinAction> every_action() {
  // Boundary values are deliberate. 4294967295u is the largest u32 and 18446744073709551615ull the
  // largest u64, so the round trip shows neither width is narrowed. The strings carry a quote, a
  // backslash, a newline, a tab and non-ASCII text to exercise escaping. SetSheetColor and
  // SetDocSettings each appear twice, so both the null and the present form of their optionals are
  // covered.
  return {
      A::ImportSheets{{{"Data", kSheet, {{0, 0, "1", std::nullopt}, {1, 2, "=A1", "number"}}},
                       {"Empty", "other", {}}}},
      A::SetCell{0, kSheet, 1, 2, "42", std::nullopt},
      A::SetFormat{1, kSheet, 16383, 1048575, "currency:EUR"},
      A::SetCells{2, kSheet, {{0, 0, "a\"b\\c\n", "general"}, {4294967295u, 0, "", std::nullopt}}},
      A::SetFormats{3, kSheet, {{0, 1, "percent"}}},
      A::AddSheet{"Sheet2", "new-id"},
      A::InsertSheet{18446744073709551615ull, std::nullopt, std::string("after"), "Ins", "nid"},
      A::DeleteSheet{7, kSheet},
      A::RenameSheet{8, kSheet, "Ünïcødé 表"},
      A::MoveSheet{9, kSheet, 0, std::string("b"), std::nullopt},
      A::DuplicateSheet{10, kSheet, "copy"},
      A::SetSheetColor{11, kSheet, std::nullopt},
      A::SetSheetColor{11, kSheet, 4294967295u},
      A::InsertRow{12, kSheet, 5},
      A::DeleteRow{13, kSheet, 0},
      A::InsertColumn{14, kSheet, 26},
      A::DeleteColumn{15, kSheet, 3},
      A::SetDocSettings{model::Currency::INR, model::DateFormat::Long, model::TimeFormat::H12},
      A::SetDocSettings{std::nullopt, std::nullopt, std::nullopt},
      A::PutChart{17, kSheet, "chart", "Sales", "line", 0, 0, 1, 9},
      A::DeleteChart{18, kSheet, "chart"},
      A::PutComment{19, kSheet, "c", 1, 2, 3, 4, "You", "Body\ttext"},
      A::ReplyComment{20, kSheet, "c", "r", "You", "reply"},
      A::EditComment{21, kSheet, "c", "edited"},
      A::DeleteComment{22, kSheet, "c"},
      A::SetCommentResolved{23, kSheet, "c", true},
  };
}

// The import and export variants mix absent, present and empty paths. ExportOds with "" checks
// that an empty string round-trips as a string and is not folded into null, since the optional's
// equality tells the two apart.
std::vector<TabrinOperation> every_operation() {
  return {O::ImportCsv{std::nullopt}, O::ImportXlsx{std::string("/tmp/a.xlsx")},
          O::ImportOds{std::nullopt},  O::ExportCsv{std::string("x")},
          O::ExportXlsx{std::nullopt}, O::ExportOds{std::string("")},
          O::OpenCommandPalette{},     O::GoToCell{"B12"},
          O::ToggleFormulaView{},      O::RevealSheet{kSheet},
          O::RevealCell{kSheet, 1, 2}};
}

TEST(ActionJson, EveryVariantRoundTrips) {
  // One flag per alternative, indexed by value.index(). A flag still false after the loop means
  // every_action() holds no value of that variant, and kActionNames[i] names it in the failure, so
  // a new variant without a sample fails here.
  std::vector<bool> covered(TabrinAction::variant_count);
  for (const auto& action : every_action()) {
    covered[action.value.index()] = true;
    const std::string text = action.serialize();
    auto back = TabrinAction::deserialize(text);
    // ASSERT_TRUE returns from the test on failure, which keeps *back and back-> below from
    // reading an empty result. The message shows both the text and the decoder's error.
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message;
    EXPECT_EQ(*back, action) << text;
    // Serializing the decoded value must give the same bytes again. The output form is therefore
    // canonical: a second round cannot drift in member order, null handling or escaping.
    EXPECT_EQ(back->serialize(), text);
  }
  for (std::size_t i = 0; i < covered.size(); ++i) EXPECT_TRUE(covered[i]) << kActionNames[i];
}

// Same coverage scheme over TabrinOperation, with kOperationNames naming any variant missing from
// every_operation().
TEST(OperationJson, EveryVariantRoundTrips) {
  std::vector<bool> covered(TabrinOperation::variant_count);
  for (const auto& op : every_operation()) {
    covered[op.value.index()] = true;
    const std::string text = op.serialize();
    auto back = TabrinOperation::deserialize(text);
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message;
    EXPECT_EQ(*back, op) << text;
  }
  for (std::size_t i = 0; i < covered.size(); ++i) EXPECT_TRUE(covered[i]) << kOperationNames[i];
}

// Pins the exact bytes serialize() emits. Members come in declaration order with no white space,
// absent optionals are written as null rather than left out, and enumerations appear as their
// names, so DateFormat::Iso becomes "ISO". Lists of records become arrays of objects.
TEST(ActionJson, GoldenTexts) {
  struct Case {
    TabrinAction action;
    std::string text;
  };
  // Each case pairs a value with the only text it may produce. The last case shows that '/' and
  // the byte 0x7f pass through unescaped: only bytes below 0x20, the quote and the backslash are
  // escaped.
  const Case cases[] = {
      {A::SetCell{0, kSheet, 1, 2, "42", std::nullopt},
       R"({"SetCell":{"sheet":0,"sheet_id":"9b2e5c1a-7d3f-4e6b-8a90-1c2d3e4f5a6b","col":1,"row":2,"raw":"42","fmt":null}})"},
      {A::InsertSheet{2, std::nullopt, std::string("a"), "N", "id"},
       R"({"InsertSheet":{"at":2,"before_sheet_id":null,"after_sheet_id":"a","name":"N","new_sheet_id":"id"}})"},
      {A::SetDocSettings{model::Currency::EUR, model::DateFormat::Iso, std::nullopt},
       R"({"SetDocSettings":{"currency":"EUR","date_format":"ISO","time_format":null}})"},
      {A::SetCells{0, "s", {{0, 1, "x", std::nullopt}}},
       R"({"SetCells":{"sheet":0,"sheet_id":"s","cells":[{"col":0,"row":1,"raw":"x","fmt":null}]}})"},
      {A::SetSheetColor{1, "s", 3u}, R"({"SetSheetColor":{"idx":1,"sheet_id":"s","color":3}})"},
      {A::SetCommentResolved{0, "s", "c", false},
       R"({"SetCommentResolved":{"sheet":0,"sheet_id":"s","comment_id":"c","resolved":false}})"},
      // Control characters use the short escapes where JSON has them, else \u00XX in lower case.
      {A::AddSheet{std::string("a\x01\x1f\b\f\n\r\t\"\\/\x7f", 12), "id"},
       "{\"AddSheet\":{\"name\":\"a\\u0001\\u001f\\b\\f\\n\\r\\t\\\"\\\\/\x7f\",\"new_sheet_id\":\"id\"}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.action.serialize(), c.text);
}

// Unit operations serialize as a bare string holding the variant name, while struct variants use a
// one-member object. ExportOds shows that a struct whose only field is absent still writes the
// object with "path":null rather than collapsing to a bare name.
TEST(OperationJson, GoldenTexts) {
  EXPECT_EQ(TabrinOperation(O::RevealCell{kSheet, 1, 2}).serialize(),
            R"({"RevealCell":{"sheet_id":"9b2e5c1a-7d3f-4e6b-8a90-1c2d3e4f5a6b","col":1,"row":2}})");
  EXPECT_EQ(TabrinOperation(O::OpenCommandPalette{}).serialize(), R"("OpenCommandPalette")");
  EXPECT_EQ(TabrinOperation(O::ToggleFormulaView{}).serialize(), R"("ToggleFormulaView")");
  EXPECT_EQ(TabrinOperation(O::ExportOds{std::nullopt}).serialize(), R"({"ExportOds":{"path":null}})");
}

// Decoding accepts more than encoding emits. Every text in accepted must yield exactly example,
// whose fmt is absent, so leaving fmt out and writing null decode alike.
TEST(ActionJson, AcceptedAlternativeForms) {
  const TabrinAction example = A::SetCell{0, kSheet, 1, 2, "42", std::nullopt};
  // In the third text the unknown member note appears twice and still decodes. Duplicate detection
  // therefore applies only to known fields, as the duplicate col case in the malformed test shows.
  const std::string accepted[] = {
      // members in another order, white space around tokens, fmt left out
      R"( { "SetCell" : { "raw":"42", "row":2, "col":1, "sheet_id":"9b2e5c1a-7d3f-4e6b-8a90-1c2d3e4f5a6b", "sheet":0 } } )",
      // array form
      R"({"SetCell":[0,"9b2e5c1a-7d3f-4e6b-8a90-1c2d3e4f5a6b",1,2,"42",null]})",
      // unknown members are skipped whatever they hold
      R"({"SetCell":{"note":{"deep":[1,2.5e3,{"x":null}]},"sheet":0,"sheet_id":"9b2e5c1a-7d3f-4e6b-8a90-1c2d3e4f5a6b","col":1,"row":2,"raw":"42","fmt":null,"note":true}})",
      // escapes in keys and values decode
      R"({"SetCell":{"sh\u0065et":0,"sheet_id":"9b2e5c1a-7d3f-4e6b-8a90-1c2d3e4f5a6b","col":1,"row":2,"raw":"\u0034\u0032"}})",
  };
  for (const auto& text : accepted) {
    auto got = TabrinAction::deserialize(text);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error().message;
    EXPECT_EQ(*got, example) << text;
  }
  // Records inside lists accept the array form too; a 64-bit sheet position takes 2^32.
  auto cells = TabrinAction::deserialize(
      R"({"SetCells":{"sheet":4294967296,"sheet_id":"s","cells":[[0,1,"x",null],{"col":2,"row":3,"raw":"y","fmt":"text"}]}})");
  ASSERT_TRUE(cells.has_value()) << cells.error().message;
  // 4294967296ull is one past the u32 maximum. The u32 fields reject it (see the InsertRow cases
  // in the malformed test), but the u64 sheet position keeps it intact.
  EXPECT_EQ(*cells, TabrinAction(A::SetCells{4294967296ull, "s",
                                             {{0, 1, "x", std::nullopt}, {2, 3, "y", "text"}}}));
  // Enumerations as a one-member object holding null.
  auto settings = TabrinAction::deserialize(
      R"({"SetDocSettings":{"currency":{"GBP":null},"date_format":"US","time_format":{"H24":null}}})");
  ASSERT_TRUE(settings.has_value()) << settings.error().message;
  // Currency and time_format use the object form, while date_format uses the bare name "US", so
  // the two forms can be mixed within one record.
  EXPECT_EQ(*settings, TabrinAction(A::SetDocSettings{model::Currency::GBP, model::DateFormat::Us,
                                                      model::TimeFormat::H24}));
  // Non-ASCII text and a surrogate pair escape.
  auto text = TabrinAction::deserialize(R"({"AddSheet":{"name":"€ \ud83d\ude00","new_sheet_id":"i"}})");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(std::get<A::AddSheet>(text->value).name, "€ \xF0\x9F\x98\x80");
}

TEST(OperationJson, AcceptedAlternativeForms) {
  // Unit variants accept the bare string or an object holding null. ImportCsv, whose one field is
  // optional, accepts an empty object, an explicit null or a one-element array holding null, and
  // all give an absent path.
  const std::pair<std::string, TabrinOperation> cases[] = {
      {R"("ToggleFormulaView")", O::ToggleFormulaView{}},
      {R"({"ToggleFormulaView":null})", O::ToggleFormulaView{}},
      {R"({"OpenCommandPalette" : null })", O::OpenCommandPalette{}},
      {R"({"ImportCsv":{}})", O::ImportCsv{std::nullopt}},
      {R"({"ImportCsv":{"path":null}})", O::ImportCsv{std::nullopt}},
      {R"({"ImportCsv":[null]})", O::ImportCsv{std::nullopt}},
      {R"({"RevealCell":["s",1,2]})", O::RevealCell{"s", 1, 2}},
  };
  for (const auto& [text, op] : cases) {
    auto got = TabrinOperation::deserialize(text);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error().message;
    EXPECT_EQ(*got, op) << text;
  }
}

// Each case fixes the whole message, so rewording any decoder message breaks this test. Columns
// count bytes from 1 on the current line. In `...}} x` the stray x is byte 42, so the error is at
// column 42. With `"sheet":01` the number ends after 0 and the 1 at column 24 is unexpected. A
// second variant after the first is refused at its comma, column 40, so one text carries exactly
// one action.
TEST(ActionJson, MalformedPayloadsGiveExactErrors) {
  const std::string sid = R"("sheet_id":"s")";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"SetCell":[0,"s",1,2,"42"]})",
       "invalid length 5, expected struct variant TabrinAction::SetCell with 6 elements"},
      {R"({"ImportSheets":[]})",
       "invalid length 0, expected struct variant TabrinAction::ImportSheets with 1 element"},
      {R"({"SetCells":{"sheet":0,"sheet_id":"s","cells":[[0,1,"x"]]}})",
       "invalid length 3, expected struct CellWrite with 4 elements"},
      {R"({"SetCell":{"sheet":0,"sheet_id":"s","col":1,"col":1,"row":2,"raw":""}})",
       "duplicate field `col`"},
      {R"({"SetCell":{"sheet":0,"sheet_id":"s","col":1,"row":2}})", "missing field `raw`"},
      {R"({"SetCell":{"raw":""}})", "missing field `sheet`"},
      {R"({"SetCells":{"sheet":0,"sheet_id":"s","cells":[{"col":0,"row":0}]}})",
       "missing field `raw`"},
      {R"({"ImportSheets":{"sheets":[{"name":"a","cells":[]}]}})", "missing field `sheet_id`"},
      {R"({"InsertRow":{"sheet":0,"sheet_id":"s","at":4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"InsertRow":{"sheet":0,"sheet_id":"s","at":-1}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"InsertRow":{"sheet":0,"sheet_id":"s","at":1.0}})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"InsertRow":{"sheet":0,"sheet_id":"s","at":1e2}})",
       "invalid type: floating point `1e2`, expected u32"},
      {R"({"InsertRow":{"sheet":0,"sheet_id":"s","at":"1"}})",
       "invalid type: string \"1\", expected u32"},
      {R"({"InsertRow":{"sheet":18446744073709551616,"sheet_id":"s","at":1}})",
       "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"DeleteSheet":{"idx":-0,"sheet_id":"s"}})", "invalid value: integer `-0`, expected u64"},
      {R"({"AddSheet":{"name":5,"new_sheet_id":"i"}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"SetSheetColor":{"idx":0,"sheet_id":"s","color":true}})",
       "invalid type: boolean `true`, expected u32"},
      {R"({"SetCommentResolved":{"sheet":0,"sheet_id":"s","comment_id":"c","resolved":null}})",
       "invalid type: null, expected a boolean"},
      {R"({"SetCells":{"sheet":0,"sheet_id":"s","cells":{}}})",
       "invalid type: map, expected a sequence"},
      {R"({"SetCell":"x"})", "invalid type: string \"x\", expected struct variant TabrinAction::SetCell"},
      {R"({"SetCell":null})", "invalid type: null, expected struct variant TabrinAction::SetCell"},
      {R"({"SetCells":{"sheet":0,"sheet_id":"s","cells":[7]}})",
       "invalid type: integer `7`, expected struct CellWrite"},
      {R"("SetCell")", "invalid type: unit variant, expected struct variant"},
      {R"({"SetDocSettings":{"currency":"usd"}})",
       "unknown variant `usd`, expected one of `USD`, `EUR`, `GBP`, `JPY`, `CHF`, `CAD`, `AUD`, `CNY`, `INR`"},
      {R"({"SetDocSettings":{"date_format":{"ISO":1}}})", "invalid type: integer `1`, expected unit"},
      {R"({"Bogus":{}})",
       "unknown variant `Bogus`, expected one of `ImportSheets`, `SetCell`, `SetFormat`, `SetCells`, "
       "`SetFormats`, `AddSheet`, `InsertSheet`, `DeleteSheet`, `RenameSheet`, `MoveSheet`, "
       "`DuplicateSheet`, `SetSheetColor`, `InsertRow`, `DeleteRow`, `InsertColumn`, "
       "`DeleteColumn`, `SetDocSettings`, `PutChart`, `DeleteChart`, `PutComment`, "
       "`ReplyComment`, `EditComment`, `DeleteComment`, `SetCommentResolved`"},
      {R"("setCell")",
       "unknown variant `setCell`, expected one of `ImportSheets`, `SetCell`, `SetFormat`, "
       "`SetCells`, `SetFormats`, `AddSheet`, `InsertSheet`, `DeleteSheet`, `RenameSheet`, "
       "`MoveSheet`, `DuplicateSheet`, `SetSheetColor`, `InsertRow`, `DeleteRow`, "
       "`InsertColumn`, `DeleteColumn`, `SetDocSettings`, `PutChart`, `DeleteChart`, "
       "`PutComment`, `ReplyComment`, `EditComment`, `DeleteComment`, `SetCommentResolved`"},
      {"42", "invalid type: integer `42`, expected enum TabrinAction"},
      {"[]", "invalid type: sequence, expected enum TabrinAction"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "expected a variant name at line 1 column 2"},
      {R"({"DeleteSheet":{"idx":0,"sheet_id":"s"},"DeleteSheet":{"idx":0,"sheet_id":"s"}})",
       "expected `}` after the variant's value at line 1 column 40"},
      {R"({"DeleteSheet":{"idx":0,"sheet_id":"s"}} x)", "trailing characters at line 1 column 42"},
      {R"({"DeleteSheet":{"idx":0,"sheet_id":"s"})", "EOF while parsing a value at line 1 column 39"},
      {R"({"DeleteSheet":[0,"s",1]})", "trailing elements, expected struct variant TabrinAction::DeleteSheet with 2 elements"},
      {R"({"AddSheet":{"name":"\ud800","new_sheet_id":"i"}})",
       "unexpected end of hex escape at line 1 column 28"},
      {R"({"AddSheet":{"name":"\udc00","new_sheet_id":"i"}})",
       "lone trailing surrogate in hex escape at line 1 column 28"},
      {R"({"AddSheet":{"name":"\q","new_sheet_id":"i"}})", "invalid escape at line 1 column 24"},
      {"{\"AddSheet\":{\"name\":\"a\nb\",\"new_sheet_id\":\"i\"}}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\"AddSheet\":{\"name\":\"\xC3\x28\",\"new_sheet_id\":\"i\"}}",
       "invalid UTF-8 in string at line 1 column 25"},
      {"{\"AddSheet\":{\"name\":\"\xED\xA0\x80\",\"new_sheet_id\":\"i\"}}",
       "invalid UTF-8 in string at line 1 column 26"},
      {"{\"A\xFF\":{}}", "invalid UTF-8 in string at line 1 column 6"},
      {R"({"InsertRow":{"sheet":01,"sheet_id":"s","at":1}})", "expected `,` or `}` at line 1 column 24"},
  };
  for (const auto& [text, message] : cases) {
    auto got = TabrinAction::deserialize(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().message, message) << text;
  }
}

// Operations share the same messages. Unit variants reject a non-null payload, struct variants
// reject the bare-name form, and the array form checks its length.
TEST(OperationJson, MalformedPayloadsGiveExactErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"ToggleFormulaView":{}})", "invalid type: map, expected unit"},
      {R"({"RevealCell":["s",1]})",
       "invalid length 2, expected struct variant TabrinOperation::RevealCell with 3 elements"},
      {R"({"ImportCsv":[]})",
       "invalid length 0, expected struct variant TabrinOperation::ImportCsv with 1 element"},
      {R"({"GoToCell":{}})", "missing field `reference`"},
      {R"("RevealSheet")", "invalid type: unit variant, expected struct variant"},
      {R"({"ImportCsv":{"path":"a","path":"b"}})", "duplicate field `path`"},
      {R"("Nope")",
       "unknown variant `Nope`, expected one of `ImportCsv`, `ImportXlsx`, `ImportOds`, "
       "`ExportCsv`, `ExportXlsx`, `ExportOds`, `OpenCommandPalette`, `GoToCell`, "
       "`ToggleFormulaView`, `RevealSheet`, `RevealCell`"},
  };
  for (const auto& [text, message] : cases) {
    auto got = TabrinOperation::deserialize(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().message, message) << text;
  }
}

// The limit counts every open array or object. nested(125) gives 2 + 125 = 127 containers and
// decodes, while nested(126) gives 128 and fails.
TEST(ActionJson, NestingDepthIsLimitedTo127Containers) {
  // The top object and the field object are two levels; an unknown member adds the rest.
  auto nested = [](int levels) {
    std::string inner = std::string(static_cast<std::size_t>(levels), '[') +
                        std::string(static_cast<std::size_t>(levels), ']');
    return R"({"DeleteSheet":{"idx":0,"sheet_id":"s","x":)" + inner + "}}";
  };
  EXPECT_TRUE(TabrinAction::deserialize(nested(125)).has_value());
  auto deep = TabrinAction::deserialize(nested(126));
  ASSERT_FALSE(deep.has_value());
  // rfind with position 0 only tests that the message starts with the phrase, leaving the position
  // suffix that follows it free.
  EXPECT_EQ(deep.error().message.rfind("recursion limit exceeded", 0), 0u) << deep.error().message;
  // Far deeper input fails the same way without exhausting the stack.
  EXPECT_FALSE(TabrinAction::deserialize(nested(100000)).has_value());
}

// On valid text serialize() and serialize_exact() give the same bytes, as the last check shows. On
// invalid UTF-8 the first substitutes a replacement character and the second returns an error.
TEST(ActionJson, InvalidUtf8TextsAreNeverWrittenAsIs) {
  const TabrinAction bad = A::AddSheet{"ok\xC3(", "id"};
  // serialize() never fails: the bad byte becomes U+FFFD and the output reads back.
  const std::string text = bad.serialize();
  // \xC3 opens a two-byte sequence, but '(' is not a continuation byte. Only \xC3 is replaced, by
  // EF BF BD (U+FFFD), and '(' is kept, so the output is valid UTF-8 and decodes.
  EXPECT_EQ(text, "{\"AddSheet\":{\"name\":\"ok\xEF\xBF\xBD(\",\"new_sheet_id\":\"id\"}}");
  EXPECT_TRUE(TabrinAction::deserialize(text).has_value());
  // The exact form refuses instead of altering the text.
  auto exact = bad.serialize_exact();
  ASSERT_FALSE(exact.has_value());
  EXPECT_EQ(exact.error().message, "a text of the action is not valid UTF-8");
  EXPECT_EQ(TabrinAction(A::AddSheet{"ok", "id"}).serialize_exact().value(),
            TabrinAction(A::AddSheet{"ok", "id"}).serialize());
}

}  // namespace
}  // namespace tabrin::actions

#include "vorn_actions/encoded_action.hpp"

namespace tabrin::actions {
namespace {

// encode stores the serialized text under the given kind, and the payload equals the golden form.
// An invalid byte in an operation text makes encode fail with ActionError::encode carrying the
// operation's message, rather than writing a substituted character into the payload.
TEST(EncodedPayloads, ActionsAndOperationsEncodeUnderTheirKind) {
  auto action = vorn_actions::EncodedAction::encode("tabrin.action",
                                                    TabrinAction(A::DeleteSheet{0, "s"}));
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->kind, "tabrin.action");
  EXPECT_EQ(action->payload, R"({"DeleteSheet":{"idx":0,"sheet_id":"s"}})");

  auto op = vorn_actions::EncodedAction::encode("tabrin.operation",
                                                TabrinOperation(O::GoToCell{"B12"}));
  ASSERT_TRUE(op.has_value());
  EXPECT_EQ(*op, (vorn_actions::EncodedAction{"tabrin.operation", R"({"GoToCell":{"reference":"B12"}})"}));

  auto bad = vorn_actions::EncodedAction::encode("tabrin.operation",
                                                 TabrinOperation(O::ImportCsv{std::string("\xFF")}));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), vorn_actions::ActionError::encode("a text of the operation is not valid UTF-8"));
}

}  // namespace
}  // namespace tabrin::actions
