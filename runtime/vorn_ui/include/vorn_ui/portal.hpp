// The desktop's file chooser, through the XDG desktop portal on the session bus. A request is sent
// from a named thread of its own; its answer arrives later on a receiver the caller polls without
// waiting.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorn_ui::portal {

class FileFilter {
 public:
  explicit FileFilter(std::string label) : label_(std::move(label)) {}
  FileFilter&& glob(std::string pattern) && {
    patterns_.push_back(std::move(pattern));
    return std::move(*this);
  }
  const std::string& label() const { return label_; }
  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  std::string label_;
  std::vector<std::string> patterns_;
};

namespace answer {
struct Pending {};       // no answer yet
struct Disconnected {};  // the request ended without answering
struct Chosen {
  std::filesystem::path path;
};
struct Cancelled {};
struct Failed {
  std::string message;
};
}  // namespace answer
using PickAnswer = std::variant<answer::Pending, answer::Disconnected, answer::Chosen, answer::Cancelled, answer::Failed>;

namespace detail {
struct Slot {
  std::mutex mutex;
  std::optional<PickAnswer> answer;
  bool finished = false;
};
}  // namespace detail

// The receiving end of one request. try_receive never waits; once it has given an answer other
// than Pending, later calls give Disconnected.
class PickReceiver {
 public:
  explicit PickReceiver(std::shared_ptr<detail::Slot> slot) : slot_(std::move(slot)) {}
  PickAnswer try_receive();

 private:
  std::shared_ptr<detail::Slot> slot_;
};

class PickRequest {
 public:
  static PickRequest open(std::string title, std::string accept_label);
  static PickRequest save(std::string title, std::string accept_label, std::string suggested_name);
  PickRequest&& thread_name(std::string name) &&;
  PickRequest&& filter(FileFilter filter) &&;
  // Adds an "All files" filter after the others.
  PickRequest&& all_files() &&;
  // Starts the request on its own thread. A thread that cannot start answers Failed at once; a
  // request that fails on its thread in any way, thrown failures included, answers Failed too.
  PickReceiver send() &&;
  // The same, asking through `ask` in place of the desktop portal (tests).
  using Asker = PickAnswer (*)(const PickRequest&);
  PickReceiver send_with(Asker ask) &&;

  // The portal options this request sends (for tests and diagnostics).
  bool saving() const { return saving_; }
  const std::string& title() const { return title_; }
  const std::string& accept_label() const { return accept_label_; }
  const std::optional<std::string>& suggested_name() const { return suggested_; }
  const std::vector<FileFilter>& filters() const { return filters_; }

 private:
  // `ask` null: the desktop portal, with the runtime's path prompt when the portal is unreachable.
  PickReceiver start(Asker ask) &&;

  bool saving_ = false;
  std::string title_;
  std::string accept_label_;
  std::optional<std::string> suggested_;
  std::string thread_name_ = "vorn-portal";
  std::vector<FileFilter> filters_;
};

// A request the desktop's file chooser could not take (no session bus, no portal service), held
// for the runtime's own path prompt. Answering it settles the request's receiver as the portal
// would have; a waiting request dropped unanswered settles it as Cancelled.
class WaitingPick {
 public:
  WaitingPick(PickRequest request, std::string reason, std::shared_ptr<detail::Slot> slot);
  WaitingPick(WaitingPick&&) noexcept = default;
  WaitingPick& operator=(WaitingPick&&) noexcept = default;
  ~WaitingPick();
  const PickRequest& request() const { return request_; }
  // Why the portal could not be used.
  const std::string& reason() const { return reason_; }
  void answer(PickAnswer answer);

 private:
  PickRequest request_;
  std::string reason_;
  std::shared_ptr<detail::Slot> slot_;
};

// While on (the window turns it on for its lifetime), a request that cannot reach the portal
// waits for the runtime's prompt instead of answering Failed.
void set_prompt_fallback(bool on);
bool prompt_fallback();
// The oldest request waiting for the prompt, if any.
std::optional<WaitingPick> take_waiting_pick();

// "file:///a%20b" → "/a b"; none for other schemes or bad escapes.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

}  // namespace vorn_ui::portal
