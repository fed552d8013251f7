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
#include "harness.hpp"
#include "tabrin_window.hpp"
#include "testkit/peers.hpp"
#include "testkit/process.hpp"
#include "testkit/temp_dir.hpp"
#include "vorn_ui/offscreen.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TabrinWindowTest;

using WindowTest = TabrinWindowTest;

TEST_F(WindowTest, TypedCellsAreSavedAndComeBackAfterSigkill) {
  // The window takes keys once its workbook has opened; open_window() waits for that.
  ASSERT_NO_FATAL_FAILURE(open_window("first.log"));
  // The cells are typed at absolute places, through the name box.
  ASSERT_TRUE(keys({"ctrl+g", "=B3", "Return", "=42", "Return", "ctrl+g", "=B4", "Return", "==B3*2", "Return"}));
  const auto holds_both = [](automerge::Document& doc) {
    const auto sheet = doc::read_sheet(doc, 0, model::Currency::USD);
    const auto b3 = sheet.raw.find(doc::CellCoord{1, 2});
    const auto b4 = sheet.raw.find(doc::CellCoord{1, 3});
    return b3 != sheet.raw.end() && b3->second == "42" && b4 != sheet.raw.end() && b4->second == "=B3*2";
  };
  // Wait for the background save to hold both cells.
  ASSERT_TRUE(saved_when(holds_both)) << "the typed cells were not saved to " << workbook_file() << "; " << log("first.log");
  finish(program_, SIGKILL);
  program_ = -1;

  // The reference implementation reads the same file (its absence fails this test, CI or not).
  if (const auto missing = testkit::missing_automerge_oracle()) {
    ADD_FAILURE() << *missing << ": the saved file could not be checked with the reference Automerge";
  } else {
    const auto json = testkit::run({"node", (testkit::automerge_oracle_dir() / "show.mjs").string(), "json",
                                    workbook_file().string()});
    ASSERT_TRUE(json) << "the reference Automerge could not read the saved file";
    EXPECT_NE(json->find(R"("1,2":{"raw":"42"})"), std::string::npos) << *json;
    EXPECT_NE(json->find(R"("1,3":{"raw":"=B3*2"})"), std::string::npos) << *json;
    EXPECT_NE(json->find(R"("name":"Sheet1")"), std::string::npos) << *json;
  }

  // Start again: the window shows 42 in B3 and 84 in B4. What it shows is compared, pixel for
  // pixel, with the same workbook painted offscreen by the same code.
  ASSERT_NO_FATAL_FAILURE(open_window("second.log"));
  auto doc = saved_document();
  ASSERT_TRUE(doc);
  testing::Harness expected = testing::Harness::with_document(std::move(*doc));
  EXPECT_DOUBLE_EQ(expected.number("B3"), 42);
  EXPECT_DOUBLE_EQ(expected.number("B4"), 84);
  const vorn_ui::Scene scene = expected.frame();
  vorn_ui::OffscreenRenderer renderer(1280, 800);
  ASSERT_TRUE(renderer.render_resilient(scene, expected.theme.colors.window));

  // Captures are taken until both cells show as painted, or time is up.
  const auto& grid = expected.app->grid();
  std::string mismatch = "no capture";
  testkit::wait_until(
      [&] {
        const auto shown = capture(program_);
        if (!shown) {
          mismatch = "the window could not be captured";
          return false;
        }
        if (shown->width != 1280 || shown->height != 800) {
          mismatch = "the window is " + std::to_string(shown->width) + " x " + std::to_string(shown->height);
          return false;
        }
        mismatch.clear();
        for (const auto& [col, row] : {std::pair{1u, 2u}, std::pair{1u, 3u}}) {
          const vorn_ui::Rect cell = grid.cell_rect(col, row);
          if (testing::ink(*shown, cell) <= 10) mismatch += "no text in row " + std::to_string(row + 1) + "; ";
          if (const int differing = testing::differing_pixels(*shown, renderer, cell, 2); differing != 0)
            mismatch += "row " + std::to_string(row + 1) + " differs from the expected painting in " +
                        std::to_string(differing) + " pixels; ";
        }
        return mismatch.empty();
      },
      120s);
  EXPECT_EQ(mismatch, "");
}

TEST(WindowMode, WithoutADisplayTheProgramSaysSoOnOneLineAndFails) {
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const testkit::TempDir dir("tabrin-nodisplay");
  const pid_t pid = testkit::spawn({TABRIN_EXE},
                          {"-DISPLAY", "-WAYLAND_DISPLAY", "-SDL_VIDEODRIVER", "XDG_DATA_HOME=" + dir.path().string(),
                           // A session without a display still has its runtime directory.
                           "XDG_RUNTIME_DIR=" + dir.path().string(),
                           "ASAN_OPTIONS=detect_leaks=0"},
                          {.err = err[1]});
  ::close(err[1]);
  if (pid <= 0) ::close(err[0]);
  ASSERT_GT(pid, 0);
  // A program that found no display must end at once; one that keeps running is stopped (and
  // fails below, having been killed).
  std::string text = testkit::read_until_eof(err[0], 30s);
  ::close(err[0]);
  const int code = testkit::wait_exit(pid, 30s);
  ASSERT_GE(code, 0) << "the program kept running without a display";
  EXPECT_NE(code, 0);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_NE(text.find("no display"), std::string::npos) << text;
}

}  // namespace
}  // namespace tabrin::app
