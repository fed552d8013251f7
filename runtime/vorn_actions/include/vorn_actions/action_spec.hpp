// What an application publishes to clients of the framework: resources (things with an
// identifier and a label) carrying action specifications (what can be done to them, with which
// parameters, producing which payload).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn_actions/encoded_action.hpp"

namespace vorn_actions {

// How a request is carried out: as a document edit, as an effect outside the document (files),
// or as a change of view. Numbered 0, 1, 2.
enum class OperationKind : std::uint8_t { Document = 0, Effect = 1, View = 2 };

// "Document", "Effect", "View".
std::string_view operation_kind_text(OperationKind kind);

// Named text arguments given to a specification's handler.
class ActionArgs {
 public:
  ActionArgs() = default;
  ActionArgs& set(std::string name, std::string value) {
    values_[std::move(name)] = std::move(value);
    return *this;
  }
  // The text given for `name`, absent when none was given.
  std::optional<std::string> text(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

using ActionHandler = std::function<EncodedAction(const ActionArgs&)>;

struct ActionParam {
  std::string name;
  std::string label;
  std::uint8_t flag = 0;  // 1: the text a prompt asks for; 0: an optional argument
  friend bool operator==(const ActionParam&, const ActionParam&) = default;
};

// How a client collects what the handler needs.
struct FixedInput {
  EncodedAction action;  // no arguments: the payload is known up front
  // When set, the payload is written only when the action is run (for payloads too large to
  // build for every listing); it gives the same payload on every call.
  std::function<EncodedAction()> deferred = {};
  // The payload a client runs: the deferred one when there is one, else `action`.
  EncodedAction payload() const { return deferred ? deferred() : action; }
};
struct TextPromptInput {
  std::string param;        // the argument name the text is given under
  std::string label;        // the prompt's label
  std::string placeholder;  // shown while the text is empty
  bool optional = false;    // an empty answer is allowed and gives no argument
  ActionHandler handler;
};
using ActionInput = std::variant<FixedInput, TextPromptInput>;

// The execution and return settings a specification may override; `variant` is the form's
// number in the framework's list and `value` its one-byte field.
struct Execution {
  std::uint8_t variant = 0;
  std::uint8_t value = 0;
  friend bool operator==(const Execution&, const Execution&) = default;
};
struct Returns {
  std::uint8_t variant = 0;
  friend bool operator==(const Returns&, const Returns&) = default;
};

struct ActionSpec {
  std::string id;
  std::string label;
  std::vector<ActionParam> params;
  std::optional<std::string> payload_kind;
  ActionInput input;
  ActionHandler handler;
  OperationKind operation_kind = OperationKind::Document;
  std::array<std::uint8_t, 5> settings{};
  std::uint8_t extra = 0;
  bool is_destructive = false;
  std::optional<Execution> execution_setting;
  std::optional<Returns> returns_setting;

  ActionSpec& destructive() {
    is_destructive = true;
    return *this;
  }
  ActionSpec& execution(Execution e) {
    execution_setting = e;
    return *this;
  }
  ActionSpec& returns(Returns r) {
    returns_setting = r;
    return *this;
  }
};

struct Resource {
  std::string kind;
  std::string id;
  std::string label;
  std::vector<ActionSpec> actions;
  std::vector<Resource> children;

  Resource() = default;
  Resource(std::string kind_, std::string id_, std::string label_)
      : kind(std::move(kind_)), id(std::move(id_)), label(std::move(label_)) {}

  Resource& with_action(ActionSpec spec) {
    actions.push_back(std::move(spec));
    return *this;
  }
  Resource& with_child(Resource child) {
    children.push_back(std::move(child));
    return *this;
  }
};

// One action of one resource, named so that a client can ask for it later. The text form keeps
// the two identifiers apart even when they hold ':' or any other character.
struct ActionAddress {
  std::string resource_id;
  std::string action_id;

  ActionAddress() = default;
  ActionAddress(std::string resource, std::string action)
      : resource_id(std::move(resource)), action_id(std::move(action)) {}

  // "{resource}#{action}" with '%' and '#' inside either part written as %25 and %23.
  std::string encode() const;
  // The address of a text made by encode(); absent for any other text.
  static std::optional<ActionAddress> decode(std::string_view text);

  friend bool operator==(const ActionAddress&, const ActionAddress&) = default;
};

}  // namespace vorn_actions
