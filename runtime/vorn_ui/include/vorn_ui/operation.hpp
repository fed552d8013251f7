// The operation protocol between the runtime and its root widget: requests that do not edit the
// document, handed over at once (decode) or run over time and settled later (start, then cancel or
// collect), and the completion record of a finished long-running request. Also the control
// activation kinds and bindings the runtime asks widgets for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace vorn_ui::operation {

// Chosen by the runtime for each long-running request; compared byte for byte.
using InvocationId = std::array<std::uint8_t, 16>;

struct NotHandled {
  friend bool operator==(const NotHandled&, const NotHandled&) = default;
};
struct Handled {
  friend bool operator==(const Handled&, const Handled&) = default;
};
struct Started {
  friend bool operator==(const Started&, const Started&) = default;
};
// Finished at once, with no outputs and no value.
struct CompletedNow {
  friend bool operator==(const CompletedNow&, const CompletedNow&) = default;
};
struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};

using DecodeResult = std::variant<NotHandled, Handled, Failed>;
using StartResult = std::variant<NotHandled, Started, CompletedNow, Failed>;

struct Completion {
  enum class Outcome : std::uint8_t { Succeeded, Failed, Cancelled };
  InvocationId id{};
  Outcome outcome = Outcome::Succeeded;
  std::string code;     // failures only, such as "tabrin.io_failed"
  std::string message;  // failures and cancellations; what a success's user should know, if anything
  friend bool operator==(const Completion&, const Completion&) = default;
};

}  // namespace vorn_ui::operation

namespace vorn_ui::controls {

// How a client (an assistive technology, say) activates a control.
enum class ActivationRequest : std::uint8_t { Activate = 0, Focus = 1, Increment = 2, Decrement = 3 };

// A control that, while shown, stands for an action of the widget.
struct ControlBinding {
  std::string control_id;
  std::string action_id;
  std::string label;  // what the control shows, for those who cannot see it
  friend bool operator==(const ControlBinding&, const ControlBinding&) = default;
};

}  // namespace vorn_ui::controls
