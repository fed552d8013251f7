/*
 * Runs TabrinActions through the action framework's executor on a local transport.
 * dispatch_typed_action encodes the action under its kind and hands it to
 * dispatch_encoded_typed_action. That function takes the heads from before the change, wraps the
 * action and its apply function as a TypedTabrinAction, dispatches it, then reports and records.
 * apply_each builds an ApplyAction that applies several parts as one dispatched action.
 */
#include "actions/dispatch.hpp"

#include "vorn_actions/encoded_action.hpp"
#include "vorn_actions/executor.hpp"
#include "vorn_actions/transport.hpp"

namespace tabrin::actions {

std::expected<void, vorn_actions::ActionError> TypedTabrinAction::apply(automerge::Document& doc) {
  // An empty apply function yields a refusal instead of std::bad_function_call being thrown.
  if (!apply_) {
    return std::unexpected(vorn_actions::ActionError::refused("no action handler is installed"));
  }
  return apply_(doc, action_);
}

ApplyAction apply_each(std::vector<TabrinAction> parts, ApplyAction apply) {
  return [parts = std::move(parts), apply = std::move(apply)](
             automerge::Document& doc, const TabrinAction&) -> std::expected<void, vorn_actions::ActionError> {
    // Parts are applied in order and the first failure is returned unchanged, so the parts after
    // it are never attempted.
    for (const auto& part : parts) {
      if (auto applied = apply(doc, part); !applied) return applied;
    }
    return {};
  };
}

std::expected<void, vorn_actions::ActionError> dispatch_typed_action(
    DispatchRecord& record, automerge::Document& doc, std::string_view kind,
    const TabrinAction& action, vorn_actions::ActionContext context, const ApplyAction& apply,
    const BoundDispatchHooks& hooks) {
  auto encoded = vorn_actions::EncodedAction::encode(kind, action);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  return dispatch_encoded_typed_action(record, doc, std::move(*encoded), action, std::move(context), apply, hooks);
}

std::expected<void, vorn_actions::ActionError> dispatch_encoded_typed_action(
    DispatchRecord& record, automerge::Document& doc, vorn_actions::EncodedAction encoded, TabrinAction action,
    vorn_actions::ActionContext context, const ApplyAction& apply, const BoundDispatchHooks& hooks) {
  // When the hook supplies heads, they serve both as the record's "before" and as the base of the
  // report; otherwise the document's current heads are used for the record only.
  const std::optional<Heads> runtime_heads = hooks.typed_action_before(doc);
  Heads before = runtime_heads ? *runtime_heads : doc.heads();
  std::vector<std::uint8_t> actor(doc.actor().begin(), doc.actor().end());

  TypedTabrinAction typed(std::move(action), apply);
  vorn_actions::LocalTransport transport;
  auto dispatched = vorn_actions::executor::dispatch_by_with_context(
      doc, typed, std::move(encoded), transport, std::move(actor), std::move(context));
  if (!dispatched) return std::unexpected(std::move(dispatched.error()));

  // A report is made only when the hook supplied heads, and it covers the span from those heads to
  // the heads after the change.
  if (runtime_heads) hooks.report_typed_action(doc, *runtime_heads, doc.heads());
  // An existing record is never overwritten, so it keeps the heads from before the earliest action
  // dispatched since the runtime took it; a failed dispatch returns earlier and leaves it
  // untouched.
  if (!record) record = std::move(before);
  return {};
}

}  // namespace tabrin::actions
