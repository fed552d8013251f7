// What stands between the action framework and the program's action and operation values: the
// encoders, the specification constructors every published action is made with, the handlers
// those specifications carry (framework arguments in, encoded action out), the decoder the
// program registers for "tabrin.action" payloads, and the reading of encoded operations.
//
// Handlers and the decoder read only what they captured and their arguments, so the framework
// may call them from any thread, any number of times.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "actions/action.hpp"
#include "actions/dispatch.hpp"
#include "actions/operation.hpp"
#include "vorn_actions/action_spec.hpp"
#include "vorn_actions/encoded_action.hpp"
#include "vorn_actions/registry.hpp"

namespace tabrin::actions {

using vorn_actions::ActionArgs;
using vorn_actions::ActionSpec;
using vorn_actions::EncodedAction;
using vorn_actions::OperationKind;

inline constexpr std::string_view kOperationKind = "tabrin.operation";

// ---- Encoding ----

// `action` under "tabrin.action"; an action that cannot be encoded gives empty_action_payload().
EncodedAction encode_action(const TabrinAction& action);
// Kind "tabrin.action", payload "{}": what the decoder refuses.
EncodedAction empty_action_payload();
// An operation under "tabrin.operation". Operations hold only texts the caller gave; a text that
// is not UTF-8 still encodes (with U+FFFD in its place), so this never fails.
EncodedAction encode_operation(const TabrinOperation& operation);

// A payload that the decoder turns into an action refused with `message`: how a text handler
// refuses an argument it cannot read, so that nothing is applied and the client sees why.
EncodedAction refusal_payload(std::string_view message);
// The message of a refusal payload (under "tabrin.action" for the second form); absent for any
// other payload.
std::optional<std::string> refusal_message(std::string_view payload);
std::optional<std::string> refusal_message(const EncodedAction& encoded);

// The operation kind of an operation value: Effect for import and export, View for the rest.
OperationKind operation_kind_of(const TabrinOperation& operation);

// ---- Specification constructors ----

// The five one-byte settings of a specification: document and effect ones, view ones.
inline constexpr std::array<std::uint8_t, 5> kDocumentSettings{0, 2, 0, 1, 3};
inline constexpr std::array<std::uint8_t, 5> kViewSettings{0, 0, 0, 0, 1};

// A text handler: the argument's text in, an encoded action out.
using TextHandler = std::function<EncodedAction(std::string_view)>;

[[nodiscard]] std::expected<ActionSpec, vorn_actions::ActionError> fixed_action_spec(
    std::string id, std::string label, std::string_view payload_kind, const TabrinAction& action);
[[nodiscard]] std::expected<ActionSpec, vorn_actions::ActionError> fixed_operation_spec(
    std::string id, std::string label, std::string_view payload_kind, OperationKind kind,
    const TabrinOperation& operation);
ActionSpec fixed_payload_spec(std::string id, std::string label, EncodedAction payload);
// One text parameter "value" labelled `param_label`; the handler reads it (absent counts as
// empty) and hands it to `text_handler`. `payload_kind` and `kind` are set for operations.
ActionSpec text_argument_spec(std::string id, std::string label, std::string param_label,
                              std::string placeholder, TextHandler text_handler,
                              std::optional<std::string> payload_kind = std::nullopt,
                              OperationKind kind = OperationKind::Document);
// One optional "path" parameter; the handler builds the import or export `operation` with the
// path given (absent when blank).
ActionSpec path_operation_spec(std::string id, std::string label, const TabrinOperation& operation,
                               OperationKind kind);
// A document action under "tabrin.action", first setting 1, destructive when `id` is "delete";
// an action that cannot be encoded is published with the payload "{}".
ActionSpec document_action_spec(std::string id, std::string label, const TabrinAction& action);
ActionSpec operation_action_spec(std::string id, std::string label, OperationKind kind,
                                 const TabrinOperation& operation);
// A document action whose payload is written only when the action is run: `make` builds the
// action from what it captured, giving the same action on every call. The specification is
// otherwise that of document_action_spec.
ActionSpec deferred_action_spec(std::string id, std::string label,
                                std::function<TabrinAction()> make);

// ---- Handlers ----

vorn_actions::ActionHandler fixed_action_handler(EncodedAction encoded);
vorn_actions::ActionHandler value_argument_handler(TextHandler text_handler);
// A new sheet with the typed name; without one, the first "Sheet{n}" none of `sheet_names` uses.
TextHandler new_sheet_handler(std::vector<std::string> sheet_names);
TextHandler rename_sheet_handler(std::string sheet_id, std::uint64_t sheet);
TextHandler insert_row_handler(std::string sheet_id, std::uint64_t sheet);
TextHandler insert_column_handler(std::string sheet_id, std::uint64_t sheet);
TextHandler edit_comment_handler(std::string sheet_id, std::string comment_id, std::uint64_t sheet);
TextHandler reply_comment_handler(std::string sheet_id, std::string comment_id, std::uint64_t sheet);
TextHandler edit_chart_handler(std::string sheet_id, std::string chart_id, std::uint64_t sheet);
// GoToCell with the text as given, under "tabrin.operation".
TextHandler go_to_cell_operation();
vorn_actions::ActionHandler interchange_action_handler(TabrinOperation operation);
// The import or export `operation` with `path` trimmed, absent when blank.
TabrinOperation interchange_operation(const TabrinOperation& operation,
                                      std::optional<std::string_view> path);

// The one-based row number a text names (digits, an optional leading "+", at least 1, at most
// 2^32 - 1); absent for anything else.
std::optional<std::uint32_t> read_row_number(std::string_view text);

// ---- Decoding ----

using ActionRegistry = vorn_actions::DecoderRegistry<automerge::Document>;

// The typed action for a "tabrin.action" payload, applied through `apply` exactly as a dispatch
// from the program is; Decode with `kind` and the reader's error for anything else.
ActionRegistry::Decoded decode_action_payload(std::string_view kind, std::string_view payload,
                                              const ApplyAction& apply);
// Inserts (or replaces) the decoder for `kind`.
void register_action_decoder(ActionRegistry& registry, std::string_view kind, ApplyAction apply);
// The decoder under "tabrin.action".
void register_actions(ActionRegistry& registry, ApplyAction apply);

// An encoded operation read back: not an operation (another kind), the reader's error text, or
// the operation.
struct NotAnOperation {
  friend bool operator==(const NotAnOperation&, const NotAnOperation&) = default;
};
using FromEncoded = std::variant<NotAnOperation, std::string, TabrinOperation>;
FromEncoded operation_from_encoded(const EncodedAction& encoded);
bool kind_is_not_operation(std::string_view kind);

}  // namespace tabrin::actions
