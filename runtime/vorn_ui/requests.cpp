/*
 * Carries out palette requests and tracks the long-running ones. carry_out guards
 * carry_out_unguarded. That function first resolves a search hit into a concrete request through
 * resolve_hit. It then sends Document requests through the action executor, View requests to the
 * root widget's decode_operation, and all others to start_operation under a freshly drawn
 * invocation id. Ids of started operations stay in running_ until a completion for them comes
 * back, either from poll, which asks without cancelling, or from cancel. An empty optional in the
 * result means nothing is left running for the request.
 */
#include "vorn_ui/requests.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vorn_actions/executor.hpp"
#include "vorn_ui/guard.hpp"
#include "vorn_ui/launch.hpp"

namespace vorn_ui::requests {

// Seeded from std::random_device, so invocation ids do not follow the same sequence in each
// process.
RequestRunner::RequestRunner() : rng_(std::random_device{}()) {}

Result<std::optional<operation::InvocationId>> RequestRunner::carry_out(
    const widget::command_palette::PaletteRequest& request, widget::Widget& root, state::State& state,
    const app::App& app) {
  // A request that throws is dropped whole (its open ops discarded) and answered with the failure,
  // which the widget also shows; the window goes on.
  try {
    return carry_out_unguarded(request, root, state, app);
  } catch (...) {
    // The exception is captured once so it can both be recovered from and turned into the error
    // text.
    const auto failure = std::current_exception();
    guard::recover(root, &state, failure);
    return make_error(guard::failure_text(failure));
  }
}

Result<std::optional<operation::InvocationId>> RequestRunner::carry_out_unguarded(
    const widget::command_palette::PaletteRequest& request, widget::Widget& root, state::State& state,
    const app::App& app) {
  using vorn_actions::OperationKind;
  if (request.resolve) {
    auto resolved = resolve_hit(request, root, state.doc());
    if (!resolved) return std::unexpected(resolved.error());
    // Goes back through the guarded carry_out, so a throw while carrying out the resolved request
    // is recovered in the same way.
    return carry_out(*resolved, root, state, app);
  }
  if (request.kind == OperationKind::Document) {
    vorn_actions::ActionContext context;
    context.label = request.label;
    context.application = vorn_actions::ApplicationRef{std::string(app.app_id()), launch::window_title(app.app_id())};
    context.target = request.resource;
    // Runs on the runner's own local transport as the document's actor; an executor failure
    // reaches the caller as its display() text.
    auto done = vorn_actions::executor::dispatch_encoded(state.doc(), app.action_registry(), request.encoded, transport_,
                                                         state.doc().actor(), std::move(context));
    if (!done) return make_error(done.error().display());
    // Document actions finish within the dispatch, so no invocation id is handed back.
    return std::nullopt;
  }

  // The root must list the encoded kind among its operation kinds; for example, with kinds {"a",
  // "b"} a request of kind "c" fails here before any widget sees it.
  auto kinds = root.operation_kinds();
  if (std::find(kinds.begin(), kinds.end(), request.encoded.kind) == kinds.end())
    return make_error("no handler for operations of kind " + request.encoded.kind);
  // Shared by the View and the long-running paths; it names the request by its label.
  auto not_handled = [&] { return make_error("\"" + request.label + "\" was not handled"); };

  if (request.kind == OperationKind::View) {
    auto result = root.decode_operation(state, request.kind, request.encoded);
    if (auto* failed = std::get_if<operation::Failed>(&result)) return make_error(failed->message);
    // Any result other than Failed or NotHandled counts as done at once.
    if (std::holds_alternative<operation::NotHandled>(result)) return not_handled();
    return std::nullopt;
  }

  operation::InvocationId id;
  // Each byte of the id takes the low eight bits of one 64-bit draw.
  for (auto& b : id) b = static_cast<std::uint8_t>(rng_());
  auto result = root.start_operation(state, id, request.kind, request.encoded);
  if (auto* failed = std::get_if<operation::Failed>(&result)) return make_error(failed->message);
  if (std::holds_alternative<operation::NotHandled>(result)) return not_handled();
  // A result that is not Started needs no tracking, so no id is returned.
  if (!std::holds_alternative<operation::Started>(result)) return std::nullopt;
  running_.push_back(id);
  return id;
}

// Re-reads what a search hit pointed at. It needs the resource by id, then the action by id on
// that resource, then a fixed input. The request it builds takes its label and operation kind from
// the current action spec rather than from the hit.
Result<widget::command_palette::PaletteRequest> resolve_hit(const widget::command_palette::PaletteRequest& request,
                                                           const widget::Widget& root, automerge::Document& doc) {
  // What the hit named may have gone since the search found it.
  auto resource = root.resource_by_id(doc, request.address.resource_id);
  if (!resource) return make_error(fmt::format("\"{}\" no longer exists", request.label));
  const auto spec = std::find_if(resource->actions.begin(), resource->actions.end(),
                                 [&](const vorn_actions::ActionSpec& s) { return s.id == request.address.action_id; });
  if (spec == resource->actions.end())
    return make_error(fmt::format("\"{}\" can no longer be opened", request.label));
  const auto* fixed = std::get_if<vorn_actions::FixedInput>(&spec->input);
  // Only actions whose input is fixed can run from a single choice; any other input kind is
  // refused.
  if (!fixed) return make_error(fmt::format("\"{}\" needs more than a choice to open", request.label));
  widget::command_palette::PaletteRequest out;
  out.label = spec->label;
  out.address = request.address;
  out.resource = vorn_actions::ResourceRef{resource->kind, resource->id, resource->label};
  out.kind = spec->operation_kind;
  out.encoded = fixed->payload();
  return out;
}

bool RequestRunner::is_running(const operation::InvocationId& id) const {
  return std::find(running_.begin(), running_.end(), id) != running_.end();
}

std::optional<operation::Completion> RequestRunner::cancel(const operation::InvocationId& id, widget::Widget& root) {
  auto at = std::find(running_.begin(), running_.end(), id);
  if (at == running_.end()) return std::nullopt;
  // Passing true asks the root to cancel. The id is dropped only if a completion comes back;
  // otherwise it stays in running_, and a later poll collects it.
  auto completion = root.cancel_operation(id, true);
  if (completion) running_.erase(at);
  return completion;
}

std::vector<operation::Completion> RequestRunner::poll(widget::Widget& root) {
  std::vector<operation::Completion> done;
  // Passing false asks for a completion without cancelling. erase_if removes exactly the ids that
  // yielded one, in a single pass.
  std::erase_if(running_, [&](const operation::InvocationId& id) {
    auto completion = root.cancel_operation(id, false);
    if (!completion) return false;
    done.push_back(std::move(*completion));
    return true;
  });
  return done;
}

}  // namespace vorn_ui::requests
