// The runtime's state lent to widgets: it owns the Automerge document.
#pragma once

#include <memory>

namespace automerge {
class Document;
}

namespace vorn_ui::state {

class State {
 public:
  // A fresh, empty document.
  State();
  ~State();
  State(State&&) noexcept;
  State& operator=(State&&) noexcept;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool has_document() const { return doc_ != nullptr; }
  automerge::Document& doc() { return *doc_; }
  const automerge::Document& doc() const { return *doc_; }

 private:
  struct DocumentDeleter {
    void operator()(automerge::Document* doc) const;
  };
  std::unique_ptr<automerge::Document, DocumentDeleter> doc_;
};

}  // namespace vorn_ui::state

namespace vorn_ui {
using state::State;
}
