// The fixture of the window tests: a private X server, a private folder with the data, config,
// home and runtime directories a program reads, and the programs the test starts on that display.
// Windows are looked up again whenever they are used, since SDL may replace the window it showed
// first while it sets up; nothing waits a fixed time.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testkit/peers.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/wait.hpp"
#include "testkit/x_display.hpp"

namespace tabrin::testkit {

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The display, folders and sanitizer settings every program of the test runs with, and `extra_env_`.
  std::vector<std::string> env() const;
  std::string display() const { return x_ ? x_->name() : std::string(); }
  const std::filesystem::path& root() const { return root_->path(); }
  std::filesystem::path data_home() const { return root() / "data"; }
  std::filesystem::path runtime_dir() const { return root() / "run"; }
  std::filesystem::path home() const { return root() / "home"; }

  // Starts `args` on the display with env() (and `env` on top); its output goes to `log` under the
  // folder when one is named. Stopped (SIGKILL) at the end of the test unless stopped before.
  pid_t start(const std::vector<std::string>& args, const std::string& log = {}, const std::vector<std::string>& env = {});
  // Stops a program started with start(): `signal`, then SIGKILL after `grace`; its exit code or -signal.
  int finish(pid_t pid, int signal, std::chrono::milliseconds grace = std::chrono::seconds(60));
  std::string log(const std::string& name) const;

  // The newest viewable window titled `title` of `pid`, looked up now; 0 when there is none.
  unsigned long window(pid_t pid) const;
  // Waits for it to appear; 0 when it did not in time (or the program ended).
  unsigned long wait_window(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // Focuses the program's current window (looked up again each try) until it holds the focus.
  bool focus(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The program's current window's pixels; none when it has no window now.
  std::optional<Pixels> capture(pid_t pid) const;

  // Runs xdotool on the display; whether it exited with 0.
  bool xdotool(std::vector<std::string> args) const;
  std::optional<std::string> xdotool_output(std::vector<std::string> args) const;
  // Moves the pointer to (x, y) of the program's current window and clicks `button` there, once.
  bool click(pid_t pid, int x, int y, int button = 1);

  std::string title_ = "Tabrin";            // the window title the lookups match
  std::vector<std::string> extra_env_;      // set before SetUp() runs, or in the test before start()
  std::vector<std::string> peers_ = {"xdotool"};  // programs besides Xvfb the test needs
  int screen_width_ = 1400;
  int screen_height_ = 900;

 private:
  std::optional<XServer> x_;
  std::unique_ptr<TempDir> root_;
  std::vector<pid_t> programs_;
};

}  // namespace tabrin::testkit
