/*
 * Builds each error's status text. Decode and Encode get a prefixed sentence, while a refusal
 * shows its message unchanged.
 */
#include "vorn_actions/action_error.hpp"

namespace vorn_actions {

std::string ActionError::display() const {
  if (const auto* d = std::get_if<Decode>(&value)) {
    return "could not decode " + d->type_id + " payload: " + d->source;
  }
  if (const auto* e = std::get_if<Encode>(&value)) return "could not encode action: " + e->message;
  return std::get<Refused>(value).message;
}

}  // namespace vorn_actions
