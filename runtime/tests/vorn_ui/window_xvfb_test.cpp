// Opens the demo window on a private X server and types into it with xdotool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "process_util.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  return false;
}

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls the log until `done` holds for its lines or the time is up; returns the last lines read.
template <class Pred>
std::vector<std::string> wait_for_log(const fs::path& log, Pred done, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> lines;
  while (std::chrono::steady_clock::now() < deadline) {
    lines = read_lines(log);
    if (done(lines)) break;
    std::this_thread::sleep_for(50ms);
  }
  return lines;
}

std::vector<std::string> key_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> keys;
  for (const auto& l : lines)
    if (l.starts_with("key ")) keys.push_back(l);
  return keys;
}

class XvfbWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb")) GTEST_SKIP() << "no X server can be started: Xvfb is not installed (scripts/setup installs it)";
    if (!on_path("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    // Xvfb picks a free display itself and writes its number to descriptor 3 once it is ready.
    auto server = test_process::spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                      {}, 3);
    if (!server) GTEST_SKIP() << "no X server can be started: Xvfb did not run";
    xvfb_ = server->pid;
    auto number = test_process::read_line(server->out_fd, 30s);
    ::close(server->out_fd);
    if (!number || number->empty()) GTEST_SKIP() << "no X server can be started: Xvfb gave no display number";
    display_ = ":" + *number;
    dir_ = fs::temp_directory_path() / ("vorn_ui_xvfb_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  void TearDown() override {
    if (demo_ > 0) {
      ::kill(demo_, SIGTERM);
      test_process::wait_for(demo_, 20s);
    }
    if (demo_out_ >= 0) ::close(demo_out_);
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      test_process::wait_for(xvfb_, 20s);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  test_process::Run xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return test_process::run(args, {"DISPLAY=" + display_}, 60s);
  }

  pid_t xvfb_ = -1;
  pid_t demo_ = -1;
  int demo_out_ = -1;
  std::string display_;
  fs::path dir_;
};

TEST_F(XvfbWindow, TypedKeysArriveAsTheWidgetExpects) {
  fs::path log = dir_ / "events.log";
  auto demo = test_process::spawn({VORN_UI_DEMO_PATH}, {"DISPLAY=" + display_, "VORN_UI_DEMO_EVENT_LOG=" + log.string(),
                                                        "SDL_VIDEODRIVER=x11"});
  ASSERT_TRUE(demo.has_value());
  demo_ = demo->pid;
  demo_out_ = demo->out_fd;  // kept open: a closed pipe would end the demo when it writes

  auto is_ready = [](const std::vector<std::string>& l) { return std::find(l.begin(), l.end(), "ready") != l.end(); };
  ASSERT_TRUE(is_ready(wait_for_log(log, is_ready, 60s))) << "the demo window never painted";

  auto found = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Vorndemo$"});
  ASSERT_EQ(found.exit_code, 0) << found.output;
  std::string window = found.output.substr(0, found.output.find('\n'));
  auto focus = xdotool({"windowfocus", "--sync", window});
  ASSERT_EQ(focus.exit_code, 0) << focus.output;
  // Let the window see its focus before the first key.
  wait_for_log(log, [](const auto&) { return false; }, 1s);

  ASSERT_EQ(xdotool({"type", "--delay", "80", "42"}).exit_code, 0);
  ASSERT_EQ(xdotool({"key", "--delay", "80", "Return", "ctrl+c", "shift+Right"}).exit_code, 0);

  const std::vector<std::string> expected = {
      "key char \"4\" mods 0x0",
      "key char \"2\" mods 0x0",
      "key named 14 mods 0x0",
      "key char \"c\" mods 0x20",
      "key named 19 mods 0x4",
  };
  wait_for_log(log, [&](const auto& l) { return key_lines(l).size() >= expected.size(); }, 60s);
  // A moment more to catch anything extra that should not be there.
  wait_for_log(log, [](const auto&) { return false; }, 1s);
  EXPECT_EQ(key_lines(read_lines(log)), expected);

  // The registry callback ran before the factory.
  EXPECT_EQ(read_lines(log).front(), "registered kinds 1");

  // Update runs on every tick, with or without input: far more updates than events arrive.
  auto has_line = [](std::string line) {
    return [line](const std::vector<std::string>& l) { return std::find(l.begin(), l.end(), line) != l.end(); };
  };
  EXPECT_TRUE(has_line("updates 300")(wait_for_log(log, has_line("updates 300"), 60s)));
}

TEST_F(XvfbWindow, PointerButtonsAndWheelArrive) {
  fs::path log = dir_ / "pointer.log";
  auto demo = test_process::spawn({VORN_UI_DEMO_PATH}, {"DISPLAY=" + display_, "VORN_UI_DEMO_EVENT_LOG=" + log.string(),
                                                        "SDL_VIDEODRIVER=x11"});
  ASSERT_TRUE(demo.has_value());
  demo_ = demo->pid;
  demo_out_ = demo->out_fd;  // kept open: a closed pipe would end the demo when it writes
  auto is_ready = [](const std::vector<std::string>& l) { return std::find(l.begin(), l.end(), "ready") != l.end(); };
  ASSERT_TRUE(is_ready(wait_for_log(log, is_ready, 60s))) << "the demo window never painted";
  auto found = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Vorndemo$"});
  ASSERT_EQ(found.exit_code, 0) << found.output;
  std::string window = found.output.substr(0, found.output.find('\n'));
  ASSERT_EQ(xdotool({"mousemove", "--sync", "--window", window, "100", "120"}).exit_code, 0);
  ASSERT_EQ(xdotool({"click", "--delay", "80", "1"}).exit_code, 0);
  ASSERT_EQ(xdotool({"click", "--delay", "80", "3"}).exit_code, 0);
  ASSERT_EQ(xdotool({"click", "--delay", "80", "5"}).exit_code, 0);
  ASSERT_EQ(xdotool({"click", "--delay", "80", "4"}).exit_code, 0);

  const std::vector<std::string> expected = {
      "button 0 pressed at 100,120 mods 0x0", "button 0 released at 100,120 mods 0x0",
      "button 1 pressed at 100,120 mods 0x0", "button 1 released at 100,120 mods 0x0",
      "wheel lines 0,-1",                     "wheel lines 0,1",
  };
  auto pointer_lines = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.starts_with("button ") || l.starts_with("wheel ")) out.push_back(l);
    return out;
  };
  wait_for_log(log, [&](const auto& l) { return pointer_lines(l).size() >= expected.size(); }, 60s);
  wait_for_log(log, [](const auto&) { return false; }, 1s);
  auto lines = read_lines(log);
  EXPECT_EQ(pointer_lines(lines), expected);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "move 100,120"), lines.end());
}

TEST_F(XvfbWindow, FailuresOnTheWindowThreadAreShownAndUndone) {
  // The demo widget throws on demand from an event, an update and a paint, each after writing to
  // the document: the window reports each failure to the widget, drops the half-made write, and
  // goes on taking keys, updating and painting.
  fs::path log = dir_ / "faults.log";
  auto demo = test_process::spawn({VORN_UI_DEMO_PATH}, {"DISPLAY=" + display_, "VORN_UI_DEMO_EVENT_LOG=" + log.string(),
                                                        "SDL_VIDEODRIVER=x11"});
  ASSERT_TRUE(demo.has_value());
  demo_ = demo->pid;
  demo_out_ = demo->out_fd;
  auto has_line = [](std::string line) {
    return [line](const std::vector<std::string>& l) { return std::find(l.begin(), l.end(), line) != l.end(); };
  };
  ASSERT_TRUE(has_line("ready")(wait_for_log(log, has_line("ready"), 60s))) << "the demo window never painted";
  auto found = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Vorndemo$"});
  ASSERT_EQ(found.exit_code, 0) << found.output;
  std::string window = found.output.substr(0, found.output.find('\n'));
  ASSERT_EQ(xdotool({"windowfocus", "--sync", window}).exit_code, 0);
  wait_for_log(log, [](const auto&) { return false; }, 1s);

  const struct {
    const char* key;
    const char* failure;
  } faults[] = {
      {"!", "failure Something went wrong: demo fault in an event"},
      {"u", "failure Something went wrong: demo fault in update"},
      {"p", "failure Something went wrong: demo fault in paint"},
  };
  auto count_of = [](const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  };
  auto at_least = [&](std::string line, std::size_t n) {
    return [=](const std::vector<std::string>& l) { return count_of(l, line) >= n; };
  };
  for (std::size_t i = 0; i < std::size(faults); ++i) {
    ASSERT_EQ(xdotool({"type", "--delay", "80", faults[i].key}).exit_code, 0);
    ASSERT_TRUE(has_line(faults[i].failure)(wait_for_log(log, has_line(faults[i].failure), 60s))) << faults[i].key;
    // The window is alive: it paints again, and the document holds nothing of the failed call.
    ASSERT_TRUE(at_least("painted after failure", i + 1)(wait_for_log(log, at_least("painted after failure", i + 1), 60s)))
        << faults[i].key;
    ASSERT_EQ(xdotool({"type", "--delay", "80", "?"}).exit_code, 0);
    const std::string clean = "document changes 0 pending 0";
    ASSERT_TRUE(at_least(clean, i + 1)(wait_for_log(log, at_least(clean, i + 1), 60s))) << faults[i].key;
  }
  // Nothing but the three failures was reported, and updates go on.
  const auto lines = read_lines(log);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("failure "); }),
            3);
  EXPECT_TRUE(has_line("updates 300")(wait_for_log(log, has_line("updates 300"), 60s)));
  EXPECT_EQ(::kill(demo_, 0), 0);
}

}  // namespace
