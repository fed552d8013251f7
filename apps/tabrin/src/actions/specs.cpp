/*
 * Builds the action specifications offered to clients and turns their JSON payloads back into
 * runnable actions. A payload is an EncodedAction, a kind plus text. Each constructor starts from
 * base_spec, which picks settings from the operation kind, then attaches a handler that returns
 * fixed bytes, encodes from a captured factory when run, or builds bytes from text the user typed.
 * A refusal is itself a payload, a one-member object under "Refused", so a handler that rejects
 * input still returns bytes, and the decoder turns those bytes into an action that fails with the
 * message. register_actions installs the decoder for the action kind.
 */
#include "actions/specs.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "actions/uuid.hpp"
#include "model/cell_ref.hpp"
#include "model/sheet_name.hpp"
#include "model/text.hpp"
#include "vorn_actions/resource.hpp"

namespace tabrin::actions {
namespace {

using vorn_actions::ActionError;

// The one member name of a refusal payload: refusal_payload writes it, and both refusal_message
// overloads look for it.
constexpr std::string_view kRefusedMember = "Refused";

// Returns an owning copy of the text with surrounding Unicode space removed.
std::string trimmed(std::string_view text) { return std::string(model::trim_unicode_space(text)); }

// Never returns: the message goes to stderr and the process aborts, for failures that would break
// an invariant the callers rely on.
[[noreturn]] void impossible(std::string_view message) {
  std::fputs(std::string(message).append("\n").c_str(), stderr);
  std::abort();
}

// An action that is refused with a fixed message whatever the document holds.
class RefusedAction final : public vorn_actions::TypedAction<automerge::Document> {
 public:
  explicit RefusedAction(std::string message) : message_(std::move(message)) {}
  std::string debug_text() const override { return fmt::format("Refused {{ message: \"{}\" }}", message_); }
  // Ignores the document and always fails with the stored message, so running a refusal never
  // changes anything.
  std::expected<void, ActionError> apply(automerge::Document&) override {
    return std::unexpected(ActionError::refused(message_));
  }

 private:
  std::string message_;
};

}  // namespace

// Parses without exceptions, so malformed text yields a discarded value. Only an object with
// exactly one member, "Refused", holding a string counts: {"Refused":"x"} gives "x", while
// {"Refused":3} or {"Refused":"x","a":1} gives nullopt.
std::optional<std::string> refusal_message(std::string_view payload) {
  const auto json = nlohmann::json::parse(payload, nullptr, false);
  if (json.is_discarded() || !json.is_object() || json.size() != 1) return std::nullopt;
  const auto it = json.find(kRefusedMember);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> refusal_message(const EncodedAction& encoded) {
  // Looked at for every request a client makes: a payload that does not start like a refusal is
  // not read at all.
  if (encoded.kind != kActionKind || !encoded.payload.starts_with("{\"Refused\":")) return std::nullopt;
  // The prefix matches the compact form refusal_payload writes, which has no space after the
  // colon; a payload with whitespace before the member name is passed over even though the full
  // parse would accept it.
  return refusal_message(encoded.payload);
}

namespace {

// View kinds get kViewSettings and every other kind kDocumentSettings; callers then set the input
// and handler.
ActionSpec base_spec(std::string id, std::string label, OperationKind kind) {
  ActionSpec spec;
  spec.id = std::move(id);
  spec.label = std::move(label);
  spec.operation_kind = kind;
  spec.settings = kind == OperationKind::View ? kViewSettings : kDocumentSettings;
  return spec;
}

}  // namespace

// Never fails: when encoding errors, the kind is kept and the payload becomes "{}", so a spec can
// still be published.
EncodedAction encode_action(const TabrinAction& action) {
  auto encoded = EncodedAction::encode(kActionKind, action);
  if (!encoded) return empty_action_payload();
  return std::move(*encoded);
}

EncodedAction empty_action_payload() { return EncodedAction{std::string(kActionKind), "{}"}; }

// Uses the lenient serialize, which cannot fail; text that is not valid UTF-8 is replaced by the
// writer, not reported.
EncodedAction encode_operation(const TabrinOperation& operation) {
  return EncodedAction{std::string(kOperationKind), operation.serialize()};
}

// The replace error handler writes invalid UTF-8 in the message as replacement characters instead
// of throwing, and indent -1 gives the compact {"Refused":...} form whose prefix the EncodedAction
// overload checks.
EncodedAction refusal_payload(std::string_view message) {
  nlohmann::json json;
  json[std::string(kRefusedMember)] = std::string(message);
  return EncodedAction{std::string(kActionKind),
                       json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

// Decided by position in the variant: the first six alternatives count as effects and the rest as
// views, so reordering the alternatives changes the result.
OperationKind operation_kind_of(const TabrinOperation& operation) {
  return operation.value.index() < 6 ? OperationKind::Effect : OperationKind::View;
}

// ---- Specification constructors ----

std::expected<ActionSpec, ActionError> fixed_action_spec(std::string id, std::string label,
                                                         std::string_view payload_kind,
                                                         const TabrinAction& action) {
  // Unlike document_action_spec, an encoding error is handed back to the caller rather than
  // replaced by a fallback payload.
  auto encoded = EncodedAction::encode(payload_kind, action);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  return fixed_payload_spec(std::move(id), std::move(label), std::move(*encoded));
}

std::expected<ActionSpec, ActionError> fixed_operation_spec(std::string id, std::string label,
                                                            std::string_view payload_kind,
                                                            OperationKind kind,
                                                            const TabrinOperation& operation) {
  // The same encoded bytes go to both the input, which shows them, and the handler, which returns
  // them; payload_kind is set here but not in fixed_payload_spec, where callers set it themselves.
  auto encoded = EncodedAction::encode(payload_kind, operation);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  ActionSpec spec = base_spec(std::move(id), std::move(label), kind);
  spec.payload_kind = std::string(payload_kind);
  spec.input = vorn_actions::FixedInput{*encoded, {}};
  spec.handler = fixed_action_handler(std::move(*encoded));
  return spec;
}

// Always a Document kind with no payload_kind; the handler returns `payload` unchanged on every
// call.
ActionSpec fixed_payload_spec(std::string id, std::string label, EncodedAction payload) {
  ActionSpec spec = base_spec(std::move(id), std::move(label), OperationKind::Document);
  spec.input = vorn_actions::FixedInput{payload, {}};
  spec.handler = fixed_action_handler(std::move(payload));
  return spec;
}

ActionSpec text_argument_spec(std::string id, std::string label, std::string param_label,
                              std::string placeholder, TextHandler text_handler,
                              std::optional<std::string> payload_kind, OperationKind kind) {
  ActionSpec spec = base_spec(std::move(id), std::move(label), kind);
  spec.params.push_back({"value", param_label, 1});
  spec.payload_kind = std::move(payload_kind);
  spec.handler = value_argument_handler(std::move(text_handler));
  // The handler must be assigned before this line, because the prompt takes its own copy of
  // spec.handler; built earlier, the prompt would hold an empty handler.
  spec.input = vorn_actions::TextPromptInput{"value", std::move(param_label), std::move(placeholder),
                                             false, spec.handler};
  return spec;
}

ActionSpec path_operation_spec(std::string id, std::string label, const TabrinOperation& operation,
                               OperationKind kind) {
  ActionSpec spec = base_spec(std::move(id), std::move(label), kind);
  spec.params.push_back({"path", "Direct spreadsheet path", 0});
  spec.payload_kind = std::string(kOperationKind);
  spec.handler = interchange_action_handler(operation);
  // derive_input reads both params and handler, so both have to be set before it is called.
  spec.input = vorn_actions::resource::derive_input(spec.params, spec.handler,
                                                    "path (omit to use the system file picker)");
  spec.execution(vorn_actions::Execution{6, 0}).returns(vorn_actions::Returns{8});
  return spec;
}

ActionSpec document_action_spec(std::string id, std::string label, const TabrinAction& action) {
  const bool destructive = id == "delete";
  auto made = fixed_action_spec(id, label, kActionKind, action);
  ActionSpec spec = made ? std::move(*made)
                         : fixed_payload_spec(std::move(id), std::move(label), empty_action_payload());
  // Marks the spec as a document action, as deferred_action_spec does too.
  spec.settings[0] = 1;
  if (destructive) spec.destructive();
  return spec;
}

ActionSpec operation_action_spec(std::string id, std::string label, OperationKind kind,
                                 const TabrinOperation& operation) {
  auto spec = fixed_operation_spec(std::move(id), std::move(label), kOperationKind, kind, operation);
  // fixed_operation_spec fails only when encoding fails, which is treated as a broken invariant
  // and aborts.
  if (!spec) impossible("TabrinOperation is always serializable");
  return std::move(*spec);
}

ActionSpec deferred_action_spec(std::string id, std::string label,
                                std::function<TabrinAction()> make) {
  ActionSpec spec = base_spec(std::move(id), std::move(label), OperationKind::Document);
  // The factory is shared so that copies of the input and of the handler use one instance; it runs
  // again each time the payload is asked for, not once here.
  auto shared = std::make_shared<const std::function<TabrinAction()>>(std::move(make));
  auto payload = [shared] { return encode_action((*shared)()); };
  // No fixed bytes: the input carries only the generator, so nothing is encoded until the action
  // is run.
  spec.input = vorn_actions::FixedInput{{}, payload};
  spec.handler = [payload](const ActionArgs&) { return payload(); };
  spec.settings[0] = 1;
  return spec;
}

// ---- Handlers ----

vorn_actions::ActionHandler fixed_action_handler(EncodedAction encoded) {
  // Ignores the arguments and returns the same bytes on every call.
  return [encoded = std::move(encoded)](const ActionArgs&) { return encoded; };
}

vorn_actions::ActionHandler value_argument_handler(TextHandler text_handler) {
  auto shared = std::make_shared<const TextHandler>(std::move(text_handler));
  return [shared](const ActionArgs& args) {
    // A missing "value" reads as empty text, leaving the text handler to decide what empty means.
    const std::string text = args.text("value").value_or(std::string());
    return (*shared)(text);
  };
}

TextHandler new_sheet_handler(std::vector<std::string> sheet_names) {
  return [sheet_names = std::move(sheet_names)](std::string_view text) {
    std::string name = trimmed(text);
    // The free name is chosen among the names captured when the handler was made, so sheets added
    // later are not seen.
    if (name.empty()) name = model::first_free_sheet_name(sheet_names);
    return encode_action(TabrinAction::add_sheet(std::move(name)));
  };
}

TextHandler rename_sheet_handler(std::string sheet_id, std::uint64_t sheet) {
  return [sheet_id = std::move(sheet_id), sheet](std::string_view text) {
    return encode_action(TabrinAction::RenameSheet{sheet, sheet_id, trimmed(text)});
  };
}

// An optional leading '+' is dropped, then anything has_non_digit rejects is refused. The overflow
// check runs after each digit: "4294967295" fits, "4294967296" gives nullopt, "0" gives nullopt,
// and "+007" gives 7.
std::optional<std::uint32_t> read_row_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || model::has_non_digit(text)) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

TextHandler insert_row_handler(std::string sheet_id, std::uint64_t sheet) {
  return [sheet_id = std::move(sheet_id), sheet](std::string_view text) {
    const std::string t = trimmed(text);
    const auto n = read_row_number(t);
    if (!n) return refusal_payload(fmt::format("'{}' is not a row number (1, 2, 3, ...)", t));
    // The typed row is 1-based and the action index 0-based: "3" inserts at index 2.
    // read_row_number never returns 0, so the subtraction cannot wrap.
    return encode_action(TabrinAction::InsertRow{sheet, sheet_id, *n - 1});
  };
}

TextHandler insert_column_handler(std::string sheet_id, std::uint64_t sheet) {
  return [sheet_id = std::move(sheet_id), sheet](std::string_view text) {
    const std::string t = trimmed(text);
    const auto col = model::column_index(t);
    if (!col) return refusal_payload(fmt::format("'{}' is not a column letter (A, B, C, ...)", t));
    // column_index's result goes to the action as it stands, with no adjustment like the row
    // handler's.
    return encode_action(TabrinAction::InsertColumn{sheet, sheet_id, *col});
  };
}

TextHandler edit_comment_handler(std::string sheet_id, std::string comment_id, std::uint64_t sheet) {
  return [sheet_id = std::move(sheet_id), comment_id = std::move(comment_id),
          sheet](std::string_view text) {
    return encode_action(TabrinAction::edit_comment(sheet, sheet_id, comment_id, trimmed(text)));
  };
}

TextHandler reply_comment_handler(std::string sheet_id, std::string comment_id,
                                  std::uint64_t sheet) {
  return [sheet_id = std::move(sheet_id), comment_id = std::move(comment_id),
          sheet](std::string_view text) {
    return encode_action(
        TabrinAction::reply_comment(sheet, sheet_id, comment_id, "You", trimmed(text)));
  };
}

TextHandler edit_chart_handler(std::string sheet_id, std::string chart_id, std::uint64_t sheet) {
  return [sheet_id = std::move(sheet_id), chart_id = std::move(chart_id),
          sheet](std::string_view text) {
    auto action = TabrinAction::edit_chart_from_text(sheet, sheet_id, chart_id, text);
    if (!action) {
      // Validation refuses this chart with its own message, which is how the user learns
      // that the text did not read; the chart stays as it was.
      action = TabrinAction::PutChart{sheet, sheet_id, chart_id, "", "invalid", 1, 1, 0, 0};
    }
    return encode_action(*action);
  };
}

TextHandler go_to_cell_operation() {
  return [](std::string_view text) {
    // The text goes in untrimmed; reading it as a cell reference is left to the operation.
    return vorn_actions::resource::enforce_operation_type(
        encode_operation(TabrinOperation::GoToCell{std::string(text)}), kOperationKind);
  };
}

TabrinOperation interchange_operation(const TabrinOperation& operation,
                                      std::optional<std::string_view> path) {
  // A missing or all-space path becomes nullopt, so the operation falls back to its own behaviour
  // without a path.
  std::optional<std::string> p;
  if (path) {
    std::string t = trimmed(*path);
    if (!t.empty()) p = std::move(t);
  }
  // Works on a copy, so the operation captured by interchange_action_handler is left unchanged
  // between calls.
  TabrinOperation out = operation;
  std::visit(
      [&](auto& v) {
        // Only alternatives that have a path member are changed; the rest pass through as they
        // are.
        if constexpr (requires { v.path; }) v.path = p;
      },
      out.value);
  return out;
}

vorn_actions::ActionHandler interchange_action_handler(TabrinOperation operation) {
  return [operation = std::move(operation)](const ActionArgs& args) {
    const auto path = args.text("path");
    std::optional<std::string_view> view;
    if (path) view = *path;
    return vorn_actions::resource::enforce_operation_type(
        encode_operation(interchange_operation(operation, view)), kOperationKind);
  };
}

// ---- Decoding ----

ActionRegistry::Decoded decode_action_payload(std::string_view kind, std::string_view payload,
                                              const ApplyAction& apply) {
  // A payload is first read as an action; only if that fails is the refusal form tried, so a valid
  // action that happens to look like a refusal still runs as an action.
  auto action = TabrinAction::deserialize(payload);
  if (!action) {
    if (auto message = refusal_message(payload)) {
      return std::make_unique<RefusedAction>(std::move(*message));
    }
    // The error names the payload kind and carries the action parser's message, not any refusal
    // parse error.
    return std::unexpected(ActionError::decode(std::string(kind), std::move(action.error().message)));
  }
  return std::make_unique<TypedTabrinAction>(std::move(*action), apply);
}

void register_action_decoder(ActionRegistry& registry, std::string_view kind, ApplyAction apply) {
  registry.insert(std::string(kind),
                  [kind = std::string(kind), apply = std::move(apply)](std::string_view payload) {
                    return decode_action_payload(kind, payload, apply);
                  });
}

void register_actions(ActionRegistry& registry, ApplyAction apply) {
  register_action_decoder(registry, kActionKind, std::move(apply));
}

bool kind_is_not_operation(std::string_view kind) { return kind != kOperationKind; }

// Three outcomes: NotAnOperation for any other kind, the parser's error message for bad bytes, or
// the decoded operation.
FromEncoded operation_from_encoded(const EncodedAction& encoded) {
  if (kind_is_not_operation(encoded.kind)) return NotAnOperation{};
  auto op = TabrinOperation::deserialize(encoded.payload);
  if (!op) return std::move(op.error().message);
  return std::move(*op);
}

}  // namespace tabrin::actions
