// Helpers over resource trees and specifications.
#pragma once

#include <string_view>
#include <vector>

#include "vorn_actions/action_context.hpp"
#include "vorn_actions/action_spec.hpp"

namespace vorn_actions::resource {

struct FlatAction {
  ResourceRef resource;
  ActionSpec spec;
  ActionAddress address;
};

// Every action of the tree with its resource: a resource's own actions in order, then those of
// its children depth first.
std::vector<FlatAction> flatten(const Resource& root);

// The input for a specification with these parameters: a text prompt for the first parameter
// (optional unless its flag is 1), or, without parameters, the handler's payload fixed up front.
ActionInput derive_input(const std::vector<ActionParam>& params, const ActionHandler& handler,
                         std::string_view placeholder);

// An operation's encoded payload carried under the operation kind `kind`, whatever kind the
// handler put on it.
EncodedAction enforce_operation_type(EncodedAction encoded, std::string_view kind);

}  // namespace vorn_actions::resource
