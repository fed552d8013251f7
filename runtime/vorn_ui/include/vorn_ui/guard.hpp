// The window's thread never ends because of one failing call: whatever a widget call throws is
// caught here, the ops it left open in the document are discarded, and the widget is told.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "vorn_ui/state.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn_ui::guard {

// "Something went wrong: {what}" for what a call threw.
std::string failure_text(const std::exception_ptr& failure);

// After a call threw: discards the document's open transaction (what the call had half written)
// and reports `failure` to the widget. Never throws.
void recover(widget::Widget& root, state::State* state, const std::exception_ptr& failure) noexcept;

// Runs `body`; what it throws ends in recover. Returns whether `body` finished.
template <class Body>
bool run(widget::Widget& root, state::State* state, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (...) {
    recover(root, state, std::current_exception());
    return false;
  }
}

}  // namespace vorn_ui::guard
