// The real program under a virtual X display: the whole sheet selected from the name box, a cell
// added with Control+click, then "Format as currency" from the command palette. The program does
// not hang or end; it shows the refusal in its status pill (compared with the pill the same code
// paints offscreen) and goes on taking and saving edits. Skips only when no X server can be started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "doc/reader.hpp"
#include "harness.hpp"
#include "vorn_ui/offscreen.hpp"
#include "x_capture.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::find_program;
using testing::run;
using testing::spawn;
using testing::stop;
using testing::VirtualDisplay;

constexpr const char* kRefusal = "Selection is too large to format";

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

bool light(const std::array<int, 3>& p) { return p[0] + p[1] + p[2] > 3 * 160; }

class LargeSelectionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    xdotool_ = find_program("xdotool");
    if (!xdotool_) GTEST_SKIP() << "xdotool is not installed";
    display_ = VirtualDisplay::start();
    if (!display_) GTEST_SKIP() << "no X server could be started";
    root_ = fs::temp_directory_path() / ("tabrin-large-selection-" + std::to_string(::getpid()));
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

  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_->string());
    return run(args, env()).has_value();
  }

  unsigned long find_window() {
    const auto found = run({xdotool_->string(), "search", "--onlyvisible", "--name", "^Tabrin$"}, env());
    if (!found || found->empty()) return 0;
    const std::size_t end = found->find_last_not_of('\n');
    const std::size_t start = found->find_last_of('\n', end);
    return std::stoul(found->substr(start == std::string::npos ? 0 : start + 1));
  }

  bool alive() const {
    int status = 0;
    return program_ > 0 && ::waitpid(program_, &status, WNOHANG) == 0;
  }

  std::optional<doc::SheetData> saved_sheet() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto doc = automerge::Document::load(bytes);
    if (!doc) return std::nullopt;
    return doc::read_sheet(*doc, 0, model::Currency::USD);
  }

  std::optional<VirtualDisplay> display_;
  std::optional<fs::path> xdotool_;
  fs::path root_;
  fs::path file_;
  pid_t program_ = -1;
};

// The status pill as the program paints it with `line` on a blank sheet in a 1280 × 800 window:
// its box (found by its dark ground) and which of its pixels are light (the text).
struct ExpectedPill {
  Box box;
  std::vector<bool> text;  // row by row inside the box
};

ExpectedPill expected_pill(const std::string& line) {
  testing::Harness h = testing::Harness::sample();
  h.app->add_sheet(h.doc());  // a blank sheet, as the program opens with no workbook file
  h.frame();
  h.app->set_status(line);
  h.app->grid().select_cell(0, 0);
  const vorn_ui::Scene scene = h.frame();
  vorn_ui::OffscreenRenderer renderer(1280, 800);
  EXPECT_TRUE(renderer.render_resilient(scene, h.theme.colors.window));
  auto at = [&](int x, int y) {
    const auto p = renderer.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    return std::array<int, 3>{static_cast<int>(p.r * 255 + 0.5f), static_cast<int>(p.g * 255 + 0.5f),
                              static_cast<int>(p.b * 255 + 0.5f)};
  };
  // The pill sits at the bottom right of the cell area; nothing else there is dark on a blank sheet.
  Box box{1280, 800, 0, 0};
  for (int y = 400; y < 780; ++y)
    for (int x = 640; x < 1280; ++x)
      if (const auto p = at(x, y); p[0] < 90 && p[1] < 90 && p[2] < 90) {
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
      }
  ExpectedPill pill{box, {}};
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) pill.text.push_back(light(at(x, y)));
  return pill;
}

// How many pixels of the window's pill differ from the expected one in being text or not.
std::size_t text_mismatch(const Pixels& shown, const ExpectedPill& pill) {
  std::size_t differing = 0, i = 0;
  for (int y = pill.box.top; y < pill.box.bottom; ++y)
    for (int x = pill.box.left; x < pill.box.right; ++x, ++i)
      if (light(shown.at(x, y)) != pill.text[i]) ++differing;
  return differing;
}

TEST_F(LargeSelectionWindow, WholeSheetFormatFromThePaletteIsRefusedAndTheWindowAnswers) {
  const ExpectedPill pill = expected_pill(kRefusal);
  ASSERT_GT(pill.box.right - pill.box.left, 100) << "the expected pill was not found";
  std::size_t text_pixels = 0;
  for (const bool t : pill.text) text_pixels += t;
  ASSERT_GT(text_pixels, 100u);

  program_ = spawn({TABRIN_EXE}, env());
  ASSERT_GT(program_, 0);
  unsigned long window = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       window == 0 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms))
    window = find_window();
  ASSERT_NE(window, 0u) << "the window did not appear";
  std::this_thread::sleep_for(3s);  // the workbook opens in the background
  window = find_window();  // SDL may replace its first window while setting up
  ASSERT_NE(window, 0u);
  const std::string id = std::to_string(window);
  bool focused = false;
  for (int i = 0; i < 50 && !focused; ++i) {
    focused = xdotool({"windowfocus", id});
    if (!focused) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(focused);
  std::this_thread::sleep_for(2s);  // let the window see its focus before the first key

  // The whole sheet from the name box, a cell added with Control+click, then the palette.
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+g"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "A1:XFD1048576"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(xdotool({"mousemove", "--window", id, "640", "400"}));
  ASSERT_TRUE(xdotool({"keydown", "ctrl"}));
  std::this_thread::sleep_for(500ms);  // the window sees Control held before the press
  ASSERT_TRUE(xdotool({"click", "1"}));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(xdotool({"keyup", "ctrl"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+k"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "Format as currency"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  // The pointer over the pill keeps it shown for as long as the test needs to look.
  ASSERT_TRUE(xdotool({"mousemove", "--window", id, std::to_string(pill.box.right - 4),
                       std::to_string(pill.box.top - 8)}));

  std::size_t differing = pill.text.size();
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       differing > text_pixels / 20 && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(200ms)) {
    ASSERT_TRUE(alive()) << "the program ended";
    if (const auto shown = grab_window(display_->name, window)) differing = text_mismatch(*shown, pill);
  }
  EXPECT_LE(differing, text_pixels / 20) << "the status pill does not read \"" << kRefusal << "\"";
  if (differing > text_pixels / 20) {
    if (const auto shown = grab_window(display_->name, window)) {
      std::ofstream ppm(fs::temp_directory_path() / "large-selection-window.ppm", std::ios::binary);
      ppm << "P6\n" << shown->width << " " << shown->height << "\n255\n";
      for (const auto& p : shown->rgb)
        for (const int c : p) ppm.put(static_cast<char>(c));
    }
  }

  // The window still answers: an edit typed now is saved, and no format reached the document.
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+g"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "C3"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "7"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  std::optional<doc::SheetData> sheet;
  bool saved = false;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !saved && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    sheet = saved_sheet();
    if (!sheet) continue;
    const auto c3 = sheet->raw.find(doc::CellCoord{2, 2});
    saved = c3 != sheet->raw.end() && c3->second == "7";
  }
  ASSERT_TRUE(saved) << "the edit made after the refusal was not saved";
  EXPECT_TRUE(sheet->formats.empty()) << sheet->formats.size() << " formats, the first at column "
                                      << sheet->formats.begin()->first.col << ", row "
                                      << sheet->formats.begin()->first.row;
  EXPECT_TRUE(alive());
}

}  // namespace
}  // namespace tabrin::app
