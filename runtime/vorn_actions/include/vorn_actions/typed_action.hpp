// The interface through which the framework uses an application's action value. `Doc` is the
// document the application lends to the action for the length of one dispatch; the framework
// itself never looks inside it.
#pragma once

#include <expected>
#include <string>

#include "vorn_actions/action_error.hpp"

namespace vorn_actions {

template <class Doc>
class TypedAction {
 public:
  virtual ~TypedAction() = default;
  // A diagnostic text naming the action and its fields.
  virtual std::string debug_text() const = 0;
  // Checks the action against the document and, when it passes, applies it. A refusal leaves
  // the document unchanged.
  virtual std::expected<void, ActionError> apply(Doc& doc) = 0;
  // Whether the action only changes transient view state (never recorded as an edit).
  virtual bool is_transient() const { return false; }
};

}  // namespace vorn_actions
