// The real program read by a real assistive-technology client (pyatspi, atspi_client.py) under a
// virtual X display, with a private session bus from which the accessibility bus and its registry
// are started on demand: the client finds the application and its window, reads toolbar buttons,
// the formula bar, the worksheet and its cells, hears the focus move and a cell's text change as
// keys are pressed, and adds a sheet by invoking a button's action. Skips only when Xvfb, xdotool,
// dbus-daemon or pyatspi is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "doc/reader.hpp"
#include "interchange_files.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using testing::find_program;
using testing::read_all;
using testing::run;
using testing::spawn;
using testing::stop;
using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* kPython = "/usr/bin/python3";  // the system's, which has pyatspi

class AtspiWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto xvfb = find_program("Xvfb");
    xdotool_ = find_program("xdotool");
    const auto dbus = find_program("dbus-daemon");
    if (!xvfb || !xdotool_ || !dbus)
      GTEST_SKIP() << "Xvfb, xdotool or dbus-daemon is missing (scripts/setup)";
    if (!run({kPython, "-c", "import pyatspi"})) GTEST_SKIP() << "pyatspi is missing (scripts/setup)";
    std::string pattern = (fs::temp_directory_path() / "tabrin-atspi-window-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    for (const char* d : {"data", "config", "home", "run"}) fs::create_directories(root_ / d);
    fs::permissions(root_ / "run", fs::perms::owner_all);
    auto display = testing::VirtualDisplay::start();
    if (!display) GTEST_SKIP() << "Xvfb did not start";
    xvfb_ = display->pid;
    display_ = display->name;

    // A private session bus; it starts the accessibility bus's launcher when the window asks.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    bus_ = spawn({dbus->string(), "--session", "--nofork", "--nopidfile", "--print-address"}, base_env(),
                 {.out = out[1], .err = testing::kDiscard});
    ::close(out[1]);
    ASSERT_GT(bus_, 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (bus_address_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      bus_address_.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ASSERT_NE(bus_address_.find('\n'), std::string::npos) << "the session bus did not start";
    bus_address_.erase(bus_address_.find('\n'));

    const int log = ::open((root_ / "tabrin.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    program_ = spawn({TABRIN_EXE}, env(), {.out = log, .err = log});
    ::close(log);
    ASSERT_GT(program_, 0);
    const auto shown = std::chrono::steady_clock::now() + 60s;
    while ((window_ = find_window()) == 0 && std::chrono::steady_clock::now() < shown)
      std::this_thread::sleep_for(100ms);
    ASSERT_NE(window_, 0u) << "the window did not appear; " << read_all(root_ / "tabrin.log");
    for (int i = 0; i < 50; ++i) {  // settled once the same window is listed twice in a row
      std::this_thread::sleep_for(500ms);
      const unsigned long again = find_window();
      if (again == 0) continue;
      if (again == window_) break;
      window_ = again;
    }
    bool focused = false;
    for (int i = 0; i < 150 && !focused; ++i) {
      focused = run({xdotool_->string(), "windowfocus", std::to_string(window_)}, env()).has_value();
      if (focused) break;
      std::this_thread::sleep_for(200ms);
      // The window listed may since have been replaced by SDL's final one.
      if (const unsigned long again = find_window(); again != 0) window_ = again;
    }
    ASSERT_TRUE(focused) << "the window could not be focused; " << read_all(root_ / "tabrin.log");
  }

  void TearDown() override {
    if (program_ > 0) stop(program_, SIGTERM);
    if (bus_ > 0) stop(bus_, SIGTERM);
    if (xvfb_ > 0) stop(xvfb_, SIGTERM);
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::vector<std::string> base_env() const {
    return {"DISPLAY=" + display_,
            "HOME=" + (root_ / "home").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "-AT_SPI_BUS_ADDRESS",
            "-NO_AT_BRIDGE",
            "-DBUS_SESSION_BUS_ADDRESS"};
  }
  std::vector<std::string> env() const {
    auto out = base_env();
    out.insert(out.end(),
               {"DBUS_SESSION_BUS_ADDRESS=" + bus_address_, "XDG_DATA_HOME=" + (root_ / "data").string(),
                "XDG_CONFIG_HOME=" + (root_ / "config").string(), "ASAN_OPTIONS=detect_leaks=0"});
    return out;
  }

  unsigned long find_window() {
    auto found = run({xdotool_->string(), "search", "--onlyvisible", "--name", "^Tabrin$"}, env());
    if (!found || found->empty()) return 0;
    const std::size_t end = found->find_last_not_of('\n');
    const std::size_t start = found->find_last_of('\n', end);
    return std::stoul(found->substr(start == std::string::npos ? 0 : start + 1));
  }

  std::optional<automerge::Document> saved_when(int sheets) const {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string bytes = read_all(root_ / "data" / "vorn" / "tabrin" / "workbook.automerge");
      if (!bytes.empty())
        if (auto doc = automerge::Document::load(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            doc && doc::sheet_names(*doc).size() == static_cast<std::size_t>(sheets))
          return std::move(*doc);
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  fs::path root_;
  std::string display_;
  std::string bus_address_;
  std::optional<fs::path> xdotool_;
  pid_t xvfb_ = -1;
  pid_t bus_ = -1;
  pid_t program_ = -1;
  unsigned long window_ = 0;
};

TEST_F(AtspiWindowTest, AClientReadsTheTreeHearsChangesAndInvokesActions) {
  const auto out = run({kPython, TABRIN_APP_TEST_DIR "/atspi_client.py", xdotool_->string()}, env());
  ASSERT_TRUE(out.has_value()) << "the client did not run";
  json seen = json::parse(*out);  // not const: a member the client did not reach reads as null
  SCOPED_TRACE(seen.dump(1));
  SCOPED_TRACE(read_all(root_ / "tabrin.log"));
  EXPECT_FALSE(seen.contains("error")) << seen.value("error", "");

  // The tree: the application, its window, the toolbar's buttons with their actions, the tabs.
  EXPECT_EQ(seen["application"], "Tabrin");
  EXPECT_EQ(seen["frame"], json({"Spreadsheet", "frame"}));
  // The wide toolbar has no More menu.
  EXPECT_EQ(seen["toolbar"],
            json({"File menu", "Format menu", "AutoSum", "Document settings", "Show formulas", "Add sheet"}));
  EXPECT_EQ(seen["toolbar_actions"]["AutoSum"], json({"click"}));
  EXPECT_EQ(seen["formula_bar_states"], json({"editable", "focusable"}));
  EXPECT_EQ(seen["tabs"], json({"Sheet1"}));
  EXPECT_EQ(seen["worksheet"], "Sheet1");
  EXPECT_EQ(seen["first_row_cells"], json({"A1", "B1", "C1"}));
  EXPECT_EQ(seen["a1_focused"], true);

  // Events as the window changes, and an action carried out as a click would.
  EXPECT_EQ(seen["focus_after_down"], "A2");
  EXPECT_EQ(seen["a2_text"], "banana");
  EXPECT_EQ(seen["formula_bar_text"], "banana");
  EXPECT_EQ(seen["add_sheet_done"], true);
  EXPECT_EQ(seen["tabs_after_add"], json({"Sheet1", "Sheet2"}));
  auto saved = saved_when(2);
  ASSERT_TRUE(saved.has_value()) << "the added sheet was not saved";
  EXPECT_EQ(doc::read_sheet(*saved, 0, model::Currency::USD).raw.at({0, 1}), "banana");

  // Bounds on the screen: A1 lies inside the worksheet, which has a size.
  ASSERT_EQ(seen["a1_extents"].size(), 4u);
  ASSERT_EQ(seen["table_extents"].size(), 4u);
  const auto a1 = seen["a1_extents"].get<std::vector<int>>();
  const auto table = seen["table_extents"].get<std::vector<int>>();
  EXPECT_GT(a1[2], 0);
  EXPECT_GT(a1[3], 0);
  EXPECT_GE(a1[0], table[0]);
  EXPECT_GE(a1[1], table[1]);
  EXPECT_LE(a1[0] + a1[2], table[0] + table[2]);
  EXPECT_LE(a1[1] + a1[3], table[1] + table[3]);
  // Screen coordinates: the worksheet spans the window's width from its left edge, below the toolbar.
  const auto geometry =
      run({xdotool_->string(), "getwindowgeometry", "--shell", std::to_string(find_window())}, env());
  ASSERT_TRUE(geometry.has_value()) << "no window geometry";
  auto field = [&](const std::string& name) {
    const auto at = geometry->find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry->substr(at + name.size() + 1));
  };
  EXPECT_EQ(table[0], field("X")) << *geometry;
  EXPECT_EQ(table[2], field("WIDTH")) << *geometry;
  EXPECT_GT(table[1], field("Y")) << *geometry;
  EXPECT_LE(table[1] + table[3], field("Y") + field("HEIGHT")) << *geometry;
}

}  // namespace
}  // namespace tabrin::app
