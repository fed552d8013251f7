// Whether the workbook is open. Until it is, the live document is not yet the workbook: an edit
// from a client would give it a history of its own, and the file being loaded could then only be
// imported into it as new sheets, leaving the file's settings, tab colours, charts, comments and
// sheet identities behind. So document actions that arrive from outside the window before the
// workbook opens are refused. The application opens the gate; the action decoder, which the
// runtime may call on any thread, reads it.
#pragma once

#include <atomic>
#include <string_view>

namespace tabrin::app {

inline constexpr std::string_view kWorkbookStillOpening = "The workbook is still opening";

class WorkbookGate {
 public:
  bool is_open() const { return open_.load(std::memory_order_acquire); }
  void open() { open_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> open_{false};
};

}  // namespace tabrin::app
