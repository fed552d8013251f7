/*
 * Chooses between the interactive window and a one-frame screenshot, based on the command line.
 * parse_command_line gives WindowMode when there are no arguments, ShotMode with an output path
 * and an optional scene and size, or UsageError. run_or_exit prints usage and returns
 * kUsageExitCode on an error, renders the shot with the clock fixed and a local clipboard, or
 * hands over to run_window. Screenshot sides are bounded by offscreen::kMaxImageSide, the same
 * limit the offscreen renderer checks.
 */
#include "vorn_ui/launch.hpp"

#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "vorn_ui/clock.hpp"
#include "vorn_ui/offscreen.hpp"
#include "vorn_ui/text_selection.hpp"

namespace vorn_ui::launch {
namespace {

// More than five characters fail before parsing. from_chars must consume the whole text, so "12a"
// fails; zero and sides past kMaxImageSide are refused.
std::optional<std::uint32_t> parse_side(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value == 0 || value > offscreen::kMaxImageSide) return std::nullopt;
  return value;
}

// Splits at the first 'x': "800x600" gives (800, 600), while "800x600x2" fails because "600x2" is
// not all digits.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_size(std::string_view text) {
  auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto w = parse_side(text.substr(0, x));
  auto h = parse_side(text.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

}  // namespace

// Only the scale comes from the request; everything else stays as in the light theme.
Theme shot_theme(const ShotRequest& request) {
  Theme theme = Theme::light();
  theme.scale = request.scale;
  return theme;
}

Invocation parse_command_line(std::span<const std::string> args) {
  if (args.empty()) return WindowMode{};
  // Any first argument other than "--shot" gives a usage error with an empty message, so only the
  // usage text is printed.
  if (args[0] != "--shot") return UsageError{};
  ShotRequest request;
  // The output must be present, non-empty and not look like a flag, so "--shot --scene x" fails.
  if (args.size() < 2 || args[1].empty() || args[1].starts_with("--"))
    return UsageError{"--shot needs an output file"};
  request.output = std::filesystem::path(args[1]);
  // After the output, the arguments come in flag-value pairs. An unknown flag ends parsing with no
  // message, and each flag may appear at most once.
  for (std::size_t i = 2; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    if (flag != "--scene" && flag != "--size") return UsageError{};
    if (i + 1 >= args.size()) return UsageError{flag + " needs a value"};
    const std::string& value = args[i + 1];
    if (flag == "--scene") {
      if (request.scene) return UsageError{"--scene given twice"};
      request.scene = value;
    } else {
      if (request.size) return UsageError{"--size given twice"};
      auto size = parse_size(value);
      if (!size)
        return UsageError{"--size wants WIDTHxHEIGHT in pixels, each 1 to " +
                          std::to_string(offscreen::kMaxImageSide) + ", not \"" + value + "\""};
      request.size = size;
    }
  }
  request.theme = shot_theme(request);
  return ShotMode{std::move(request)};
}

// The first line is the bare program (window mode) and the second the screenshot form; the scene
// list is added only when the description names scenes.
std::string usage_text(std::string_view program, const LaunchDescription& description) {
  std::string text = "usage: " + std::string(program) + "\n       " + std::string(program) +
                     " --shot OUT.png [--scene NAME] [--size WxH]\n";
  if (!description.shot_scenes.empty()) {
    text += "scenes:";
    for (const auto& s : description.shot_scenes) text += " " + s;
    text += "\n";
  }
  return text;
}

// Keeps the part after the last dot and capitalises it: "a.b.sheets" gives "Sheets". An empty id,
// or one ending in a dot, gives "Application".
std::string window_title(std::string_view app_id) {
  auto dot = app_id.rfind('.');
  std::string title(dot == std::string_view::npos ? app_id : app_id.substr(dot + 1));
  if (!title.empty()) title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  return title.empty() ? std::string("Application") : title;
}

int run_or_exit(const LaunchDescription& description, int argc, const char* const* argv) {
  // A write past the file-size limit (RLIMIT_FSIZE) raises SIGXFSZ, whose default action ends the
  // process mid-save. Ignored, the write fails with EFBIG instead, and the writer reports it like
  // a full disk (its temporary file removed, the window still running).
  std::signal(SIGXFSZ, SIG_IGN);
  // Messages use only the name after the last '/'; a missing argv[0] gives "app".
  std::string_view program = argc > 0 && argv[0] ? std::string_view(argv[0]) : std::string_view("app");
  if (auto slash = program.rfind('/'); slash != std::string_view::npos) program = program.substr(slash + 1);
  std::vector<std::string> args;
  // A null argument becomes an empty string, which then fails as a shot output.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");

  Invocation invocation = parse_command_line(args);
  // The program-prefixed message is printed only when it is non-empty; the usage text is always
  // printed.
  if (auto* usage = std::get_if<UsageError>(&invocation)) {
    if (!usage->message.empty()) std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
                                              usage->message.c_str());
    std::fputs(usage_text(program, description).c_str(), stderr);
    return kUsageExitCode;
  }
  if (auto* shot = std::get_if<ShotMode>(&invocation)) {
    // A program without render_shot exits with 1, not the usage code, because the command line
    // itself parsed.
    if (!description.render_shot) {
      std::fputs("this program has no screenshot mode\n", stderr);
      return 1;
    }
    // A shot is one frame at a fixed instant, with a clipboard of its own.
    clock::fix_now(clock::shot_instant());
    text_selection::use_local_clipboard(true);
    Result<void> result = description.render_shot(shot->request);
    // The clock is released before the result is checked, so a failed shot also leaves it free.
    clock::release_now();
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().message.c_str());
      return 1;
    }
    return 0;
  }
  return run_window(description);
}

}  // namespace vorn_ui::launch
