// An action as it crosses the framework: a payload kind naming its decoder and the payload bytes.
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "vorn_actions/action_error.hpp"

namespace vorn_actions {

// A value that can write itself as payload text, or say why it cannot.
template <class T>
concept PayloadValue = requires(const T& v) {
  { v.serialize_exact() } -> std::same_as<common::Result<std::string>>;
};

struct EncodedAction {
  std::string kind;
  std::string payload;

  // The value's payload under a copy of `kind`; a writer failure becomes ActionError::Encode.
  template <PayloadValue T>
  static std::expected<EncodedAction, ActionError> encode(std::string_view kind, const T& value) {
    auto text = value.serialize_exact();
    if (!text) return std::unexpected(ActionError::encode(std::move(text.error().message)));
    return EncodedAction{std::string(kind), std::move(*text)};
  }

  friend bool operator==(const EncodedAction&, const EncodedAction&) = default;
};

}  // namespace vorn_actions
