// The edits that reached the document through the action registry (other clients, the command
// palette) rather than through the window's own dispatch, each as the quit report names it. The
// registry's handler notes an edit once it is applied; the application takes them on its next
// frame, so that a save that fails leaves none of them out of what quitting reports.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tabrin::app {

class EditJournal {
 public:
  void applied(std::string what) {
    const std::lock_guard lock(mutex_);
    edits_.push_back(std::move(what));
  }
  // The edits noted since the last take, oldest first.
  std::vector<std::string> take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(edits_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> edits_;
};

}  // namespace tabrin::app
