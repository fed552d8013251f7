// The error every action dispatch, decoder and encoder reports. Its display text is what the
// shell puts into status messages; a refusal displays exactly its message.
#pragma once

#include <string>
#include <variant>

namespace vorn_actions {

struct ActionError {
  // The payload of kind `type_id` could not be read; `source` is the reader's message.
  struct Decode {
    std::string type_id;
    std::string source;
    friend bool operator==(const Decode&, const Decode&) = default;
  };
  // The action could not be written as a payload.
  struct Encode {
    std::string message;
    friend bool operator==(const Encode&, const Encode&) = default;
  };
  // The action's handler refused it; nothing was changed.
  struct Refused {
    std::string message;
    friend bool operator==(const Refused&, const Refused&) = default;
  };

  std::variant<Decode, Encode, Refused> value;

  static ActionError decode(std::string type_id, std::string source) {
    return ActionError{Decode{std::move(type_id), std::move(source)}};
  }
  static ActionError encode(std::string message) { return ActionError{Encode{std::move(message)}}; }
  static ActionError refused(std::string message) {
    return ActionError{Refused{std::move(message)}};
  }

  bool is_decode() const { return std::holds_alternative<Decode>(value); }
  bool is_encode() const { return std::holds_alternative<Encode>(value); }
  bool is_refused() const { return std::holds_alternative<Refused>(value); }

  // Refused: the message itself. Decode: "could not decode {type_id} payload: {source}".
  // Encode: "could not encode action: {message}".
  std::string display() const;

  friend bool operator==(const ActionError&, const ActionError&) = default;
};

}  // namespace vorn_actions
