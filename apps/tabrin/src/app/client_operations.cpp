/*
 * ClientOperations passes decoding, starting, cancelling and the file chooser straight to free
 * functions that share its `state_`, and it runs the host's side of an import or export itself.
 * take_path_request moves a pending request into `host_operation` and yields its path. complete
 * then turns the host's outcome into the held completion for that invocation. take_go_ahead
 * reports whether a go-ahead names the operation now running. complete does nothing unless
 * take_path_request first set `host_operation`.
 */
#include "app/client_operations.hpp"

#include <variant>

namespace tabrin::app {
namespace {

// The path of an import or export request (absent when the client left it out).
std::optional<std::string> request_path(const actions::TabrinOperation& operation) {
  std::optional<std::string> path;
  std::visit(
      [&](const auto& v) {
        // Only the alternatives of the operation that have a `path` member copy it; every other
        // alternative leaves the result empty.
        if constexpr (requires { v.path; }) path = v.path;
      },
      operation.value);
  return path;
}

}  // namespace

vorn_ui::operation::DecodeResult ClientOperations::decode(OperationHost& host,
                                                          vorn_actions::OperationKind requested,
                                                          const vorn_actions::EncodedAction& encoded) {
  return decode_operation(state_, host, requested, encoded);
}

vorn_ui::operation::StartResult ClientOperations::start(OperationHost& host, const InvocationId& id,
                                                        vorn_actions::OperationKind requested,
                                                        const vorn_actions::EncodedAction& encoded) {
  return start_operation(state_, host, id, requested, encoded);
}

std::optional<Completion> ClientOperations::cancel(OperationHost& host, const InvocationId& id, bool cancel) {
  return cancel_operation(state_, host, id, cancel);
}

common::Result<void> ClientOperations::choose(OperationHost& host, Direction direction,
                                              InterchangeFormat format) {
  return open_chooser(state_, host, direction, format, std::nullopt);
}

std::optional<ChosenPath> ClientOperations::take_chosen_path(OperationHost& host) {
  return poll_chooser(state_, host);
}

std::optional<ChosenPath> ClientOperations::take_path_request() {
  // The pending request is taken at most once: it is moved out and reset, so a second call returns
  // nothing.
  if (!state_.pending_request) return std::nullopt;
  PendingOperationRequest request = std::move(*state_.pending_request);
  state_.pending_request.reset();
  const auto io = interchange_of(request.operation);
  // A request that is neither import nor export is dropped here, and `host_operation` is left as
  // it was.
  if (!io) return std::nullopt;
  // Remembers which invocation the host is now running, so complete can report against it.
  state_.host_operation = request.id;
  // A request without a path yields an empty path.
  return ChosenPath{io->first, io->second, request_path(request.operation).value_or(""), request.id};
}

void ClientOperations::complete(common::Result<std::string> outcome) {
  // With no host operation running, as after a second call, the outcome is ignored.
  if (!state_.host_operation) return;
  const InvocationId id = *state_.host_operation;
  state_.host_operation.reset();
  if (outcome) {
    state_.held_completion = Completion{id, Completion::Outcome::Succeeded, {}, std::move(*outcome)};
  } else {
    // A failure is reported with the fixed code "tabrin.io_failed" and the error's message; a
    // success carries no code and keeps the outcome text.
    state_.held_completion =
        Completion{id, Completion::Outcome::Failed, "tabrin.io_failed", std::move(outcome.error().message)};
  }
}

bool ClientOperations::take_go_ahead() {
  // The go-ahead is consumed on every call, even when it names some other invocation.
  const std::optional<InvocationId> go_ahead = std::exchange(state_.go_ahead, std::nullopt);
  return go_ahead && state_.host_operation == go_ahead;
}

void ClientOperations::set_reveal(std::string sheet_id, std::optional<model::CellPos> cell) {
  // A new reveal replaces any reveal still pending.
  reveal_ = PendingReveal{std::move(sheet_id), cell};
}

}  // namespace tabrin::app
