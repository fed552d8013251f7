// The runtime's state lent to widgets: it owns the Automerge document.
#pragma once

#include "automerge/document.hpp"

namespace vorn_ui::state {

class State {
 public:
  // A fresh, empty document with a random actor.
  State() = default;
  // Adopts a document (a loaded one, say).
  explicit State(automerge::Document doc) : doc_(std::move(doc)) {}
  State(State&&) noexcept = default;
  State& operator=(State&&) noexcept = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  automerge::Document& doc() { return doc_; }
  const automerge::Document& doc() const { return doc_; }

 private:
  automerge::Document doc_;
};

}  // namespace vorn_ui::state

namespace vorn_ui {
using state::State;
}
