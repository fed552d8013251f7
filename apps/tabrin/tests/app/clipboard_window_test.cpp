// The real program in a virtual X display shares the clipboard with other X programs: cells
// copied in it arrive in xclip as tab- and line-separated text, and text that xclip owns pastes
// into cells; cells cut on one sheet move to another. Skips only when no X server (or xdotool,
// xclip) is available.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automerge/document.hpp"
#include "child_process.hpp"
#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "harness.hpp"
#include "model/cell_ref.hpp"
#include "vorn_ui/offscreen.hpp"
#include "x_capture.hpp"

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

class ClipboardWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xdotool_ = find_program("xdotool");
    xclip_ = find_program("xclip");
    if (!xdotool_ || !xclip_ || !find_program("Xvfb")) GTEST_SKIP() << "Xvfb, xdotool or xclip is not installed";
    auto display = VirtualDisplay::start();
    if (!display) GTEST_SKIP() << "no X server could be started";
    xvfb_ = display->pid;
    display_ = display->name;
    root_ = fs::temp_directory_path() / ("tabrin-clipboard-window-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "config");
  }

  void TearDown() override {
    stop(xclip_owner_, SIGTERM);
    stop(program_, SIGKILL);
    stop(xvfb_, SIGTERM);
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::vector<std::string> env() const {
    return {"DISPLAY=" + display_, "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(), "ASAN_OPTIONS=detect_leaks=0"};
  }

  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_->string());
    return run(args, env()).has_value();
  }

  // Keys one by one: names of keys (xdotool's) or, with a leading "=", text to type.
  bool keys(const std::vector<std::string>& sequence) {
    for (const auto& k : sequence) {
      const bool ok = k.front() == '=' ? xdotool({"type", "--delay", "60", k.substr(1)})
                                       : xdotool({"key", "--delay", "60", k});
      if (!ok) return false;
    }
    return true;
  }

  // Selects a cell or range through the name box.
  bool go_to(const std::string& ref) { return keys({"ctrl+g", "=" + ref, "Return"}); }

  unsigned long start_program() {
    program_ = spawn({TABRIN_EXE}, env());
    EXPECT_GT(program_, 0);
    return start_program_window();
  }

  // The program's visible window, waiting up to a minute for it.
  unsigned long start_program_window() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto found = run({xdotool_->string(), "search", "--onlyvisible", "--name", "^Tabrin$"}, env());
          found && !found->empty())
        return std::stoul(*found);
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }

  std::optional<std::string> clipboard() {
    return run({xclip_->string(), "-o", "-selection", "clipboard"}, env());
  }

  // xclip takes the clipboard with this text and serves it until it is stopped.
  bool own_clipboard(const std::string& text) {
    int in[2];
    // Close-on-exec, so that xclip holds no write end of its own input and sees its end.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    xclip_owner_ = spawn({xclip_->string(), "-i", "-quiet", "-selection", "clipboard"}, env(),
                         {.in = in[0], .err = testing::kDiscard});
    ::close(in[0]);
    const bool written = ::write(in[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(in[1]);
    // Wait until the clipboard answers with it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (clipboard() == text) return written;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  fs::path workbook_file() const { return root_ / "data" / "vorn" / "tabrin" / "workbook.automerge"; }

  // Waits until the saved workbook satisfies `done`.
  bool wait_for_saved_workbook(const std::function<bool(automerge::Document&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(workbook_file(), std::ios::binary);
      if (in) {
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        if (auto doc = automerge::Document::load(bytes)) {
          if (done(*doc)) return true;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Waits until the saved workbook's first sheet satisfies `done`.
  bool wait_for_saved(const std::function<bool(const doc::SheetData&)>& done) {
    return wait_for_saved_workbook(
        [&](automerge::Document& doc) { return done(doc::read_sheet(doc, 0, model::Currency::USD)); });
  }

  static std::string raw(const doc::SheetData& sheet, std::uint32_t col, std::uint32_t row) {
    const auto it = sheet.raw.find(doc::CellCoord{col, row});
    return it == sheet.raw.end() ? std::string() : it->second;
  }

  std::optional<fs::path> xdotool_, xclip_;
  std::string display_;
  fs::path root_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
  pid_t xclip_owner_ = -1;
};

TEST_F(ClipboardWindowTest, CopiedCellsReachXclipAndXclipTextPastesIntoCells) {
  ASSERT_NE(start_program(), 0u) << "the window did not appear";
  // The workbook opens in the background; the window that shows it is looked up again after a
  // moment (the first one found may be replaced while the program starts).
  std::this_thread::sleep_for(3s);
  const unsigned long window = start_program_window();
  ASSERT_NE(window, 0u);
  bool focused = false;
  for (int i = 0; i < 50 && !focused; ++i) {
    focused = xdotool({"windowfocus", std::to_string(window)});
    if (!focused) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(focused) << "the window could not take the keyboard focus";

  // A1:B2 holds 1, x / 2, =A2*3 (shown as 6).
  ASSERT_TRUE(go_to("A1"));
  ASSERT_TRUE(keys({"=1", "Return", "=2", "Return"}));
  ASSERT_TRUE(go_to("B1"));
  ASSERT_TRUE(keys({"=x", "Return", "==A2*3", "Return"}));
  ASSERT_TRUE(go_to("A1:B2"));
  ASSERT_TRUE(keys({"ctrl+c"}));
  std::optional<std::string> copied;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline && copied != "1\tx\n2\t6") {
    copied = clipboard();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(copied, "1\tx\n2\t6");

  // Text another program owns pastes as typed input.
  ASSERT_TRUE(own_clipboard("7\t8\n9\t=D5+E5\n"));
  ASSERT_TRUE(go_to("D5"));
  ASSERT_TRUE(keys({"ctrl+v"}));
  const bool saved = wait_for_saved([](const doc::SheetData& sheet) {
    return raw(sheet, 3, 4) == "7" && raw(sheet, 4, 4) == "8" && raw(sheet, 3, 5) == "9" &&
           raw(sheet, 4, 5) == "=D5+E5";
  });
  EXPECT_TRUE(saved) << "the pasted cells were not saved";
  EXPECT_TRUE(wait_for_saved([](const doc::SheetData& sheet) { return raw(sheet, 3, 6).empty(); }))
      << "the final line feed wrote no third row";
}

// Whether `rect` of the window looks as the same rectangle painted offscreen (a few levels of
// rounding apart), with some text in it.
bool looks_as_painted(const Pixels& shown, const vorn_ui::OffscreenRenderer& expected, const vorn_ui::Rect& rect) {
  int dark = 0;
  for (int y = static_cast<int>(rect.top) + 2; y < static_cast<int>(rect.bottom) - 1; ++y) {
    for (int x = static_cast<int>(rect.left) + 2; x < static_cast<int>(rect.right) - 1; ++x) {
      const auto got = shown.at(x, y);
      const auto want = expected.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const std::array<float, 3> w{want.r, want.g, want.b};
      for (int k = 0; k < 3; ++k)
        if (std::abs(got[k] - static_cast<int>(w[k] * 255 + 0.5f)) > 3) return false;
      if (got[0] + got[1] + got[2] < 3 * 128) ++dark;
    }
  }
  return dark > 10;
}

TEST_F(ClipboardWindowTest, CellsCutOnOneSheetMoveToTheSheetTheyArePastedOn) {
  // A workbook of two sheets: Sheet1 A1:A3 holds a heading, 1 and =A2*10 (as a percentage);
  // Second holds its own cells at A2:A3.
  automerge::Document seed;
  const std::size_t first = doc::add_default_sheet(seed, "Sheet1").value();
  const std::size_t second = doc::add_default_sheet(seed, "Second").value();
  EXPECT_TRUE(doc::set_cell_raw(seed, first, 0, 0, "Heading"));
  EXPECT_TRUE(doc::set_cell_raw(seed, first, 0, 1, "1"));
  EXPECT_TRUE(doc::set_cell_raw(seed, first, 0, 2, "=A2*10"));
  EXPECT_TRUE(doc::set_cell_format(seed, first, 0, 2, model::CellFormat::percent()));
  EXPECT_TRUE(doc::set_cell_raw(seed, second, 0, 1, "keep"));
  EXPECT_TRUE(doc::set_cell_raw(seed, second, 0, 2, "these"));
  fs::create_directories(workbook_file().parent_path());
  {
    const auto bytes = seed.save();
    std::ofstream(workbook_file(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Where the second sheet's tab and its D10 are, and how the tab looks once the workbook is
  // open, from the same workbook laid out and painted offscreen.
  testing::Harness expected = testing::Harness::with_document(std::move(*automerge::Document::load(seed.save())));
  ASSERT_EQ(expected.app->shell_layout().tabs.size(), 2u);
  const vorn_ui::Rect tab = expected.app->shell_layout().tabs.at(1).rect;
  vorn_ui::OffscreenRenderer painted(1280, 800);
  ASSERT_TRUE(painted.render_resilient(expected.frame(), expected.theme.colors.window));
  expected.app->switch_sheet(expected.doc(), second);
  expected.frame();
  const vorn_ui::Rect d10 = expected.app->grid().cell_rect(3, 9);

  ASSERT_NE(start_program(), 0u) << "the window did not appear";
  // The window is ready once the same window is found again and shows the second tab.
  unsigned long window = 0;
  bool ready = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    window = start_program_window();
    const auto shown = window ? grab_window(display_, window) : std::nullopt;
    ready = shown && shown->width == 1280 && shown->height == 800 && looks_as_painted(*shown, painted, tab);
    if (!ready) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(ready) << "the window never showed the workbook's second tab";
  const std::string id = std::to_string(window);
  bool focused = false;
  for (int i = 0; i < 50 && !focused; ++i) {
    focused = xdotool({"windowfocus", id});
    if (!focused) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(focused) << "the window could not take the keyboard focus";

  const auto click = [&](const vorn_ui::Rect& r) {
    const auto x = std::to_string(static_cast<int>((r.left + r.right) / 2));
    const auto y = std::to_string(static_cast<int>((r.top + r.bottom) / 2));
    return xdotool({"mousemove", "--window", id, x, y}) && xdotool({"click", "1"});
  };
  ASSERT_TRUE(go_to("A2:A3"));
  ASSERT_TRUE(keys({"ctrl+x"}));
  ASSERT_TRUE(click(tab));
  ASSERT_TRUE(click(d10));
  ASSERT_TRUE(keys({"ctrl+v"}));

  const auto cell = [](automerge::Document& doc, std::size_t sheet, std::string_view ref) {
    const auto pos = model::parse_cell_ref(ref);
    return doc::cell_raw(doc, sheet, pos->col, pos->row).value_or("");
  };
  std::string seen;
  const bool moved = wait_for_saved_workbook([&](automerge::Document& doc) {
    seen.clear();
    for (const auto& [sheet, ref] : {std::pair{first, "A1"}, std::pair{first, "A2"}, std::pair{first, "A3"},
                                     std::pair{second, "A2"}, std::pair{second, "A3"}, std::pair{second, "D10"},
                                     std::pair{second, "D11"}})
      seen += fmt::format("{}!{}={} ", sheet == first ? "Sheet1" : "Second", ref, cell(doc, sheet, ref));
    const auto formats = doc::read_sheet(doc, second, model::Currency::USD).formats;
    const auto d11 = formats.find(doc::CellCoord{3, 10});
    return seen ==
               "Sheet1!A1=Heading Sheet1!A2= Sheet1!A3= Second!A2=keep Second!A3=these Second!D10=1 "
               "Second!D11==A2*10 " &&
           d11 != formats.end() && d11->second == model::CellFormat::percent();
  });
  EXPECT_TRUE(moved) << "the saved workbook holds " << seen;
}

}  // namespace
}  // namespace tabrin::app
