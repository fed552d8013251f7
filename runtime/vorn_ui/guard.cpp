/*
 * Turns a caught failure into a message and reports it: recover undoes the document's pending
 * edits when a state is given, prints the message to stderr and hands it to the root widget,
 * letting no exception escape.
 */
#include "vorn_ui/guard.hpp"

#include <cstdio>
#include <new>

namespace vorn_ui::guard {

std::string failure_text(const std::exception_ptr& failure) {
  std::string what = "unknown error";
  try {
    // A null pointer is not rethrown, so the text stays "unknown error".
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  return "Something went wrong: " + what;
}

void recover(widget::Widget& root, state::State* state, const std::exception_ptr& failure) noexcept {
  try {
    if (state) {
      if (auto undone = state->doc().rollback(); !undone)
        std::fprintf(stderr, "the failed call's edits could not be undone: %s\n", undone.error().message.c_str());
    }
    const std::string text = failure_text(failure);
    std::fprintf(stderr, "%s\n", text.c_str());
    root.report_failure(text);
  } catch (const std::bad_alloc&) {
    std::fputs("Something went wrong, and memory ran out while reporting it\n", stderr);
  } catch (...) {
    std::fputs("Something went wrong, and reporting it failed\n", stderr);
  }
}

}  // namespace vorn_ui::guard
