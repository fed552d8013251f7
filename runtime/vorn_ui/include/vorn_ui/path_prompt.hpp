// The runtime's own file prompt, offered in place of the desktop's file chooser when that cannot
// be reached: one text field for a path, the request's file filters shown beneath it, Tab
// completion of existing paths, and a clear message for a path that cannot be used. For an
// export the suggested name is prefilled; an existing file is replaced only after a second Enter.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn_ui/event.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/portal.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/text_render.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn_ui::widget::path_prompt {

// What Tab makes of a typed path: the completed text, and the names that are still possible when
// more than one is (folders end in '/').
struct PathCompletion {
  std::string text;
  std::vector<std::string> candidates;
  friend bool operator==(const PathCompletion&, const PathCompletion&) = default;
};

// `typed` is read as the prompt reads it ("~/" is the home folder, a relative path is relative to
// `base`); the completion keeps the typed form. Nothing to complete gives the text unchanged and
// no candidates.
PathCompletion complete_path(std::string_view typed, const std::filesystem::path& base,
                             const std::filesystem::path& home);

// The file a typed path names, or why it cannot be used: for an import an existing regular file,
// for an export a new or existing file in an existing folder.
std::expected<std::filesystem::path, std::string> check_path(std::string_view typed, bool saving,
                                                             const std::filesystem::path& base,
                                                             const std::filesystem::path& home);

class PathPrompt {
 public:
  static constexpr double kWidth = 620.0;

  // `base` is where relative paths start and what the field is prefilled with.
  PathPrompt(portal::PickRequest request, std::string reason, std::filesystem::path base,
             std::filesystem::path home);

  // Keys only; every key is the prompt's while it is shown.
  bool handle_event(const Event& event, Modifiers mods);
  void draw(Scene& scene, const TextRenderer& text, const Theme& theme, Size window);

  // Tab.
  void complete();
  // Enter: the chosen path, or a message and the prompt stays.
  void submit();
  void cancel();
  void set_text(std::string text);

  const std::string& text() const { return field_.text(); }
  const std::string& message() const { return message_; }
  const portal::PickRequest& request() const { return request_; }
  // The filters as shown: "CSV (*.csv) · All files (*)".
  std::string filters_text() const;
  // Chosen or Cancelled, once the user has decided.
  std::optional<portal::PickAnswer> take_answer() { return std::exchange(answer_, std::nullopt); }

 private:
  portal::PickRequest request_;
  std::string reason_;
  std::filesystem::path base_;
  std::filesystem::path home_;
  detail::FieldEditor field_;
  std::string message_;
  bool message_is_error_ = false;
  // An existing file the user was warned about; Enter on the same text replaces it.
  std::optional<std::string> confirm_replace_;
  std::optional<portal::PickAnswer> answer_;
};

}  // namespace vorn_ui::widget::path_prompt

namespace vorn_ui {
using widget::path_prompt::PathPrompt;
}  // namespace vorn_ui

namespace vorn_ui::widget::path_prompt {

// The window's side of the fallback: while it lives, file chooser requests that cannot reach the
// portal wait for it, and it shows them one at a time over everything else, taking every input
// event while one is shown.
class PromptHost {
 public:
  PromptHost();
  ~PromptHost();
  PromptHost(const PromptHost&) = delete;
  PromptHost& operator=(const PromptHost&) = delete;

  // Once a frame: settles the shown request when the user has decided and shows the next waiting
  // one. True when what is shown changed.
  bool poll();
  bool active() const { return prompt_.has_value(); }
  const std::optional<PathPrompt>& prompt() const { return prompt_; }
  // False when no prompt is shown (the event is someone else's).
  bool handle_event(const Event& event, Modifiers mods);
  void draw(Scene& scene, const TextRenderer& text, const Theme& theme, Size window);

 private:
  std::optional<portal::WaitingPick> waiting_;
  std::optional<PathPrompt> prompt_;
};

}  // namespace vorn_ui::widget::path_prompt
