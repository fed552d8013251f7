// The real program in a real (virtual) X display with its own data directory: cells typed with the
// keyboard are saved in the background, survive a SIGKILL, and show again on the next start. The
// saved file is read by the reference Automerge implementation too. Skips only when no X server
// can be started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "doc/reader.hpp"
#include "child_process.hpp"
#include "harness.hpp"
#include "x_capture.hpp"
#include "vorn_ui/offscreen.hpp"

extern char** environ;

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::find_program;
using testing::run;
using testing::spawn;
using testing::stop;
using testing::VirtualDisplay;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xdotool_ = find_program("xdotool");
    if (!xdotool_) GTEST_SKIP() << "xdotool is not installed";
    display_ = VirtualDisplay::start();
    if (!display_) GTEST_SKIP() << "no X server could be started";
    root_ = fs::temp_directory_path() / ("tabrin-window-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "config");
    file_ = root_ / "data" / "vorn" / "tabrin" / "workbook.automerge";
  }

  void TearDown() override {
    stop(program_, SIGKILL);
    if (display_) stop(display_->pid, SIGTERM);
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::vector<std::string> env() const {
    return {"DISPLAY=" + display_->name, "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(), "ASAN_OPTIONS=detect_leaks=0"};
  }

  std::optional<std::string> xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_->string());
    return run(args, env());
  }

  // The program's visible window, 0 when there is none (yet).
  unsigned long find_window() {
    const auto found = xdotool({"search", "--onlyvisible", "--name", "^Tabrin$"});
    if (!found || found->empty()) return 0;
    // The last one listed is the newest (SDL may replace its first window while setting up).
    const std::size_t end = found->find_last_not_of('\n');
    const std::size_t start = found->find_last_of('\n', end);
    return std::stoul(found->substr(start == std::string::npos ? 0 : start + 1));
  }

  // Starts the program and waits for its window; the window's id.
  unsigned long start_program() {
    program_ = spawn({TABRIN_EXE}, env());
    EXPECT_GT(program_, 0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline && find_window() == 0) std::this_thread::sleep_for(100ms);
    // SDL may replace its first window while it sets up; the one left after that is the window.
    std::this_thread::sleep_for(3s);
    return find_window();
  }

  std::optional<automerge::Document> saved_document() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto doc = automerge::Document::load(bytes);
    if (!doc) return std::nullopt;
    return std::move(*doc);
  }

  std::optional<VirtualDisplay> display_;
  std::optional<fs::path> xdotool_;
  fs::path root_;
  fs::path file_;
  pid_t program_ = -1;
};

TEST_F(WindowTest, TypedCellsAreSavedAndComeBackAfterSigkill) {
  const unsigned long window = start_program();
  ASSERT_NE(window, 0u) << "the window did not appear";
  const std::string id = std::to_string(window);
  // Without a window manager the window takes the focus once it is mapped.
  bool focused = false;
  for (int i = 0; i < 50 && !focused; ++i) {
    focused = xdotool({"windowfocus", id}).has_value();
    if (!focused) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(focused);
  // Keys reach the grid only once the workbook has opened in the background, which the sanitised
  // build under a parallel test run may not have done yet: the cells are typed at absolute places
  // (through the name box), so typing again after keys were dropped gives the same workbook.
  const auto type_cells = [&] {
    ASSERT_TRUE(xdotool({"key", "ctrl+g"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "60", "B3"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "60", "42"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+g"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "60", "B4"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "60", "=B3*2"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
  };
  // Wait for the background save to hold both cells.
  bool saved = false;
  for (int attempt = 0; attempt < 4 && !saved; ++attempt) {
    type_cells();
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!saved && std::chrono::steady_clock::now() < deadline) {
      if (auto doc = saved_document()) {
        const auto sheet = doc::read_sheet(*doc, 0, model::Currency::USD);
        const auto b3 = sheet.raw.find(doc::CellCoord{1, 2});
        const auto b4 = sheet.raw.find(doc::CellCoord{1, 3});
        saved = b3 != sheet.raw.end() && b3->second == "42" && b4 != sheet.raw.end() && b4->second == "=B3*2";
      }
      if (!saved) std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_TRUE(saved) << "the typed cells were not saved to " << file_;
  stop(program_, SIGKILL);
  program_ = -1;

  // The reference implementation reads the same file.
  if (const auto node = find_program("node")) {
    const auto json = run({node->string(), std::string(TABRIN_SOURCE_DIR) + "/automerge/tools/oracle/show.mjs",
                           "json", file_.string()});
    ASSERT_TRUE(json) << "the reference Automerge could not read the saved file";
    EXPECT_NE(json->find(R"("1,2":{"raw":"42"})"), std::string::npos) << *json;
    EXPECT_NE(json->find(R"("1,3":{"raw":"=B3*2"})"), std::string::npos) << *json;
    EXPECT_NE(json->find(R"("name":"Sheet1")"), std::string::npos) << *json;
  } else {
    ADD_FAILURE() << "node is not installed: the saved file could not be checked with the reference Automerge";
  }

  // Start again: the window shows 42 in B3 and 84 in B4. What it shows is compared, pixel for
  // pixel, with the same workbook painted offscreen by the same code.
  const unsigned long again = start_program();
  ASSERT_NE(again, 0u);
  auto doc = saved_document();
  ASSERT_TRUE(doc);
  testing::Harness expected = testing::Harness::with_document(std::move(*doc));
  EXPECT_DOUBLE_EQ(expected.number("B3"), 42);
  EXPECT_DOUBLE_EQ(expected.number("B4"), 84);
  const vorn_ui::Scene scene = expected.frame();
  vorn_ui::OffscreenRenderer renderer(1280, 800);
  ASSERT_TRUE(renderer.render_resilient(scene, expected.theme.colors.window));

  // The workbook opens in the background: captures are taken until both cells show, or time is up.
  const auto& grid = expected.app->grid();
  std::string mismatch = "no capture";
  const auto shown_by = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < shown_by) {
    const auto shown = grab_window(display_->name, again);
    if (!shown) {
      mismatch = "the window could not be captured";
      std::this_thread::sleep_for(200ms);
      continue;
    }
    ASSERT_EQ(shown->width, 1280);
    ASSERT_EQ(shown->height, 800);
    mismatch.clear();
    for (const auto& [col, row] : {std::pair{1u, 2u}, std::pair{1u, 3u}}) {
      const vorn_ui::Rect cell = grid.cell_rect(col, row);
      int ink = 0, differing = 0;
      for (int y = static_cast<int>(cell.top) + 2; y < static_cast<int>(cell.bottom) - 1; ++y) {
        for (int x = static_cast<int>(cell.left) + 2; x < static_cast<int>(cell.right) - 1; ++x) {
          const auto got = shown->at(x, y);
          const auto want = renderer.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
          const std::array<int, 3> w{static_cast<int>(want.r * 255 + 0.5f), static_cast<int>(want.g * 255 + 0.5f),
                                     static_cast<int>(want.b * 255 + 0.5f)};
          if (got[0] + got[1] + got[2] < 3 * 128) ++ink;
          for (int k = 0; k < 3; ++k)
            if (std::abs(got[k] - w[k]) > 3) {
              ++differing;
              break;
            }
        }
      }
      if (ink <= 10) mismatch += "no text in row " + std::to_string(row + 1) + "; ";
      if (differing != 0)
        mismatch += "row " + std::to_string(row + 1) + " differs from the expected painting in " +
                    std::to_string(differing) + " pixels; ";
    }
    if (mismatch.empty()) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(mismatch, "");
}

TEST(WindowMode, WithoutADisplayTheProgramSaysSoOnOneLineAndFails) {
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const auto dir = fs::temp_directory_path() / ("tabrin-nodisplay-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  const pid_t pid = spawn({TABRIN_EXE},
                          {"-DISPLAY", "-WAYLAND_DISPLAY", "-SDL_VIDEODRIVER", "XDG_DATA_HOME=" + dir.string(),
                           // A session without a display still has its runtime directory.
                           "XDG_RUNTIME_DIR=" + dir.string(),
                           "ASAN_OPTIONS=detect_leaks=0"},
                          {.err = err[1]});
  ::close(err[1]);
  if (pid <= 0) ::close(err[0]);
  ASSERT_GT(pid, 0);
  // A program that found no display must end at once; one that keeps running is stopped (and
  // fails below, having been killed).
  std::thread watchdog([pid] {
    for (int i = 0; i < 300; ++i) {
      if (::kill(pid, 0) != 0) return;
      std::this_thread::sleep_for(100ms);
    }
    ::kill(pid, SIGKILL);
  });
  std::string text;
  char buffer[1024];
  ssize_t n;
  while ((n = ::read(err[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  watchdog.join();
  ASSERT_TRUE(WIFEXITED(status)) << "the program kept running without a display";
  EXPECT_NE(WEXITSTATUS(status), 0);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_NE(text.find("no display"), std::string::npos) << text;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tabrin::app
