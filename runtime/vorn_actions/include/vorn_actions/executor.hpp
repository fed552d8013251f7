// In-process dispatch: the action is validated and applied on the calling thread, on the lent
// document, exactly once, before the call returns. Callers rely on this to read the document's
// state right after the call.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "vorn_actions/action_context.hpp"
#include "vorn_actions/encoded_action.hpp"
#include "vorn_actions/registry.hpp"
#include "vorn_actions/transport.hpp"
#include "vorn_actions/typed_action.hpp"

namespace vorn_actions::executor {

// What a successful dispatch reports back.
struct Dispatched {
  EncodedAction action;
  ActionContext context;
};

// An action is applied whole or not at all: where the document keeps an open transaction, what
// was written before the action is committed first, an applied action is committed as a change
// of its own, and when the action's handler refuses it or throws, the ops it wrote before it
// stopped are discarded before the refusal or the exception goes on to the caller. A handler may
// meet a failing write halfway through; the refusal still leaves the document as it was.
template <class Doc>
std::expected<Dispatched, ActionError> dispatch_by_with_context(
    Doc& doc, TypedAction<Doc>& action, EncodedAction encoded, ActionTransport& transport,
    std::vector<std::uint8_t> actor, ActionContext context) {
  constexpr bool transactional = requires(Doc& d) {
    d.commit();
    d.rollback();
  };
  if constexpr (transactional) (void)doc.commit();
  std::expected<void, ActionError> applied;
  try {
    applied = action.apply(doc);
  } catch (...) {
    if constexpr (transactional) (void)doc.rollback();
    throw;
  }
  if (!applied) {
    if constexpr (transactional) {
      auto undone = doc.rollback();
      // Should even the discarding fail, the refusal says so rather than claim nothing changed.
      if constexpr (requires { undone.error().message; }) {
        auto* refused = std::get_if<ActionError::Refused>(&applied.error().value);
        if (!undone && refused)
          refused->message += "; its partial edits could not be undone: " + undone.error().message;
      }
    }
    return std::unexpected(std::move(applied.error()));
  }
  if constexpr (transactional) (void)doc.commit();
  if (!action.is_transient()) transport.replicate(encoded, actor);
  return Dispatched{std::move(encoded), std::move(context)};
}

// The road for actions that arrive encoded: decode through the registry, then dispatch.
template <class Doc>
std::expected<Dispatched, ActionError> dispatch_encoded(Doc& doc,
                                                        const DecoderRegistry<Doc>& registry,
                                                        EncodedAction encoded,
                                                        ActionTransport& transport,
                                                        std::vector<std::uint8_t> actor,
                                                        ActionContext context) {
  auto decoded = registry.decode(encoded);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return dispatch_by_with_context(doc, **decoded, std::move(encoded), transport, std::move(actor),
                                  std::move(context));
}

}  // namespace vorn_actions::executor
