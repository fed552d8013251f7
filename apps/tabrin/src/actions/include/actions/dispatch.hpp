// The one road by which the program's own edits reach the workbook document: describe, encode,
// let the runtime note the heads it wants reported against, apply through the action framework
// on this thread, report, and keep the dispatch record.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "actions/action.hpp"
#include "automerge/document.hpp"
#include "vorn_actions/action_context.hpp"
#include "vorn_actions/action_error.hpp"
#include "vorn_actions/bound_dispatch.hpp"
#include "vorn_actions/encoded_action.hpp"
#include "vorn_actions/typed_action.hpp"

namespace tabrin::actions {

using Heads = std::vector<automerge::ChangeHash>;

// The change heads from before the first action dispatched since the runtime last took the
// record; absent when nothing was dispatched since.
using DispatchRecord = std::optional<Heads>;

// Validates the action against the document and applies it, or refuses it leaving the document
// unchanged. The document code provides it (doc::apply_action).
using ApplyAction =
    std::function<std::expected<void, vorn_actions::ActionError>(automerge::Document&,
                                                                 const TabrinAction&)>;

// Applies each of `parts` in turn with `apply`, ignoring the action it is handed: one step of the
// user that no single action may carry (more cells than one action may write), dispatched as one
// action. A part refused while applied stops it with that refusal; the executor then discards the
// open change, so the parts before it are taken back with it.
ApplyAction apply_each(std::vector<TabrinAction> parts, ApplyAction apply);

using BoundDispatchHooks = vorn_actions::bound_dispatch::Hooks<automerge::Document, Heads>;

// A TabrinAction as the framework's typed action.
class TypedTabrinAction final : public vorn_actions::TypedAction<automerge::Document> {
 public:
  TypedTabrinAction(TabrinAction action, ApplyAction apply)
      : action_(std::move(action)), apply_(std::move(apply)) {}

  std::string debug_text() const override { return action_.debug_text(); }
  [[nodiscard]] std::expected<void, vorn_actions::ActionError> apply(automerge::Document& doc) override;
  bool is_transient() const override { return false; }

  const TabrinAction& action() const { return action_; }

 private:
  TabrinAction action_;
  ApplyAction apply_;
};

inline constexpr std::string_view kActionKind = "tabrin.action";

// Dispatches `action` under payload kind `kind` with `context`. On success, reports to the
// hooks (when `typed_action_before` gave heads) and fills `record` when it is absent. An encode
// failure or a refusal returns the error with no report and the record unchanged.
[[nodiscard]] std::expected<void, vorn_actions::ActionError> dispatch_typed_action(
    DispatchRecord& record, automerge::Document& doc, std::string_view kind, const TabrinAction& action,
    vorn_actions::ActionContext context, const ApplyAction& apply, const BoundDispatchHooks& hooks = {});

// The same with the action already encoded (a large action encoded on a worker thread); the
// action is moved into the dispatch rather than copied.
std::expected<void, vorn_actions::ActionError> dispatch_encoded_typed_action(
    DispatchRecord& record, automerge::Document& doc, vorn_actions::EncodedAction encoded, TabrinAction action,
    vorn_actions::ActionContext context, const ApplyAction& apply, const BoundDispatchHooks& hooks = {});

}  // namespace tabrin::actions
