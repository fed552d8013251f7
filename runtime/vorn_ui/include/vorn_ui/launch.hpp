// Starting an application: the launch description, the command line and the two modes.
//
//   PROGRAM                                            opens the window
//   PROGRAM --shot OUT.png [--scene NAME] [--size WxH] renders one frame to a PNG file
//
// Anything else prints the usage text on standard error and ends with exit code 2.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vorn_ui/app.hpp"
#include "vorn_ui/error.hpp"
#include "vorn_ui/persist.hpp"
#include "vorn_ui/theme.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn_ui::launch {

inline constexpr std::uint32_t kDefaultWindowWidth = 1280;
inline constexpr std::uint32_t kDefaultWindowHeight = 800;
inline constexpr int kUsageExitCode = 2;

struct ShotRequest {
  std::optional<std::filesystem::path> output;
  std::optional<std::string> scene;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // width, height
  Theme theme = Theme::light();
  double scale = 1.0;
};

// The theme shots are rendered in: the light theme at the request's scale.
Theme shot_theme(const ShotRequest& request);

using WidgetFactory = std::function<std::unique_ptr<widget::Widget>()>;
using ShotCallback = std::function<Result<void>(const ShotRequest&)>;
using RegistryCallback = std::function<void(app::App&)>;
using WindowSizeCallback = std::function<std::pair<std::uint32_t, std::uint32_t>()>;
using OptionCallback = std::function<bool()>;
using PersistOpener = Result<std::filesystem::path> (*)(std::string_view);

struct LaunchDescription {
  // Reverse-DNS, lower case; its last part, capitalised, is the window title.
  std::string app_id;
  // Accepted for compatibility; this runtime gives them no meaning.
  std::array<std::vector<std::string>, 4> extra_lists;
  // Scene names offered to --scene (listed in the usage text). Other names are passed on as given.
  std::vector<std::string> shot_scenes;
  WidgetFactory create_app;
  ShotCallback render_shot;
  RegistryCallback register_actions;
  WindowSizeCallback default_window_size;
  // Accepted for compatibility; not consulted.
  OptionCallback launch_option_enabled;
  PersistOpener persist_open = nullptr;
  // Accepted for compatibility; not consulted.
  std::array<std::uint8_t, 4> flags{};
};

// What the command line asks for.
struct WindowMode {};
struct ShotMode {
  ShotRequest request;
};
struct UsageError {
  std::string message;  // empty when the arguments were simply not understood
};
using Invocation = std::variant<WindowMode, ShotMode, UsageError>;

// `args` excludes the program name.
Invocation parse_command_line(std::span<const std::string> args);
std::string usage_text(std::string_view program, const LaunchDescription& description);
std::string window_title(std::string_view app_id);

// Reads the command line, runs the window or the screenshot, and returns the exit code:
// 0 on success, 1 on a failure (with its message on standard error), 2 on a usage error.
// SIGXFSZ is ignored from here on, so that a write past the file-size limit fails with EFBIG.
int run_or_exit(const LaunchDescription& description, int argc, const char* const* argv);

// Window mode on its own (used by run_or_exit).
int run_window(const LaunchDescription& description);

}  // namespace vorn_ui::launch
