// Opens the demo window on a private X server and types into it with xdotool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testkit/process.hpp"
#include "testkit/wait.hpp"
#include "testkit/window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits until `done` holds for the log's lines or the time is up; returns the last lines read.
template <class Pred>
std::vector<std::string> wait_for_log(const fs::path& log, Pred done, std::chrono::seconds timeout) {
  std::vector<std::string> lines;
  tabrin::testkit::wait_until([&] { return done(lines = read_lines(log)); }, timeout);
  return lines;
}

std::vector<std::string> key_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> keys;
  for (const auto& l : lines)
    if (l.starts_with("key ")) keys.push_back(l);
  return keys;
}

// The lines before `sentinel`: once the sentinel key has been logged, everything typed before it
// has been, so nothing further can arrive among them.
std::vector<std::string> before(const std::vector<std::string>& lines, const std::string& sentinel) {
  const auto end = std::find(lines.begin(), lines.end(), sentinel);
  return {lines.begin(), end};
}
const std::string kSentinel = "key char \"z\" mods 0x0";

// The lines after `marker`.
std::vector<std::string> after(const std::vector<std::string>& lines, const std::string& marker) {
  const auto found = std::find(lines.begin(), lines.end(), marker);
  return {found == lines.end() ? lines.end() : found + 1, lines.end()};
}
const std::string kReady = "key char \"y\" mods 0x0";

auto has_line(std::string line) {
  return [line](const std::vector<std::string>& l) { return std::find(l.begin(), l.end(), line) != l.end(); };
}

class XvfbWindow : public tabrin::testkit::WindowFixture {
 protected:
  void SetUp() override {
    title_ = "Vorndemo";
    screen_width_ = 1024;
    screen_height_ = 768;
    WindowFixture::SetUp();
  }

  // Starts the demo logging to `log` and waits for its first paint and its window.
  void start_demo(const fs::path& log) {
    demo_ = start({VORN_UI_DEMO_PATH}, "demo.out", {"VORN_UI_DEMO_EVENT_LOG=" + log.string(), "SDL_VIDEODRIVER=x11"});
    ASSERT_GT(demo_, 0);
    ASSERT_TRUE(has_line("ready")(wait_for_log(log, has_line("ready"), 120s))) << "the demo window never painted";
    ASSERT_NE(wait_window(demo_), 0u) << "the demo window is not shown";
  }

  bool xdo(std::vector<std::string> args) { return xdotool(std::move(args)); }

  pid_t demo_ = -1;
};

TEST_F(XvfbWindow, TypedKeysArriveAsTheWidgetExpects) {
  const fs::path log = root() / "events.log";
  ASSERT_NO_FATAL_FAILURE(start_demo(log));
  ASSERT_TRUE(focus(demo_));
  // The window reads the keyboard's modifiers when it takes the focus; until a first key has
  // arrived it may take them while the keys below still hold Shift or Control down.
  ASSERT_TRUE(xdo({"type", "y"}));
  ASSERT_TRUE(has_line(kReady)(wait_for_log(log, has_line(kReady), 120s)));

  ASSERT_TRUE(xdo({"type", "--delay", "80", "42"}));
  ASSERT_TRUE(xdo({"key", "--delay", "80", "Return", "ctrl+c", "shift+Right"}));

  const std::vector<std::string> expected = {
      "key char \"4\" mods 0x0",
      "key char \"2\" mods 0x0",
      "key named 14 mods 0x0",
      "key char \"c\" mods 0x20",
      "key named 19 mods 0x4",
  };
  ASSERT_TRUE(xdo({"type", "z"}));
  ASSERT_TRUE(has_line(kSentinel)(wait_for_log(log, has_line(kSentinel), 120s)));
  EXPECT_EQ(key_lines(before(after(read_lines(log), kReady), kSentinel)), expected);

  // The registry callback ran before the factory.
  EXPECT_EQ(read_lines(log).front(), "registered kinds 1");

  // Update runs on every tick, with or without input: far more updates than events arrive.
  EXPECT_TRUE(has_line("updates 300")(wait_for_log(log, has_line("updates 300"), 120s)));
}

TEST_F(XvfbWindow, PointerButtonsAndWheelArrive) {
  const fs::path log = root() / "pointer.log";
  ASSERT_NO_FATAL_FAILURE(start_demo(log));
  ASSERT_TRUE(focus(demo_));
  const std::string window = std::to_string(this->window(demo_));
  ASSERT_TRUE(xdo({"mousemove", "--sync", "--window", window, "100", "120"}));
  ASSERT_TRUE(xdo({"click", "--delay", "80", "1"}));
  ASSERT_TRUE(xdo({"click", "--delay", "80", "3"}));
  ASSERT_TRUE(xdo({"click", "--delay", "80", "5"}));
  ASSERT_TRUE(xdo({"click", "--delay", "80", "4"}));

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
  ASSERT_TRUE(xdo({"type", "z"}));
  ASSERT_TRUE(has_line(kSentinel)(wait_for_log(log, has_line(kSentinel), 120s)));
  const auto lines = before(read_lines(log), kSentinel);
  EXPECT_EQ(pointer_lines(lines), expected);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "move 100,120"), lines.end());
}

TEST_F(XvfbWindow, FailuresOnTheWindowThreadAreShownAndUndone) {
  // The demo widget throws on demand from an event, an update and a paint, each after writing to
  // the document: the window reports each failure to the widget, drops the half-made write, and
  // goes on taking keys, updating and painting.
  const fs::path log = root() / "faults.log";
  ASSERT_NO_FATAL_FAILURE(start_demo(log));
  ASSERT_TRUE(focus(demo_));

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
    ASSERT_TRUE(xdo({"type", "--delay", "80", faults[i].key}));
    ASSERT_TRUE(has_line(faults[i].failure)(wait_for_log(log, has_line(faults[i].failure), 120s))) << faults[i].key;
    // The window is alive: it paints again, and the document holds nothing of the failed call.
    ASSERT_TRUE(at_least("painted after failure", i + 1)(wait_for_log(log, at_least("painted after failure", i + 1), 120s)))
        << faults[i].key;
    ASSERT_TRUE(xdo({"type", "--delay", "80", "?"}));
    const std::string clean = "document changes 0 pending 0";
    ASSERT_TRUE(at_least(clean, i + 1)(wait_for_log(log, at_least(clean, i + 1), 120s))) << faults[i].key;
  }
  // Nothing but the three failures was reported, and updates go on.
  const auto lines = read_lines(log);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("failure "); }),
            3);
  EXPECT_TRUE(has_line("updates 300")(wait_for_log(log, has_line("updates 300"), 120s)));
  EXPECT_FALSE(tabrin::testkit::ended(demo_));
}

}  // namespace
