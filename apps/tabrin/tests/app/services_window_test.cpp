// The runtime's services in the real program under a virtual X display, with no desktop portal
// (no session bus): the command palette finds cells by value and by formula and sheets by name and
// opens the chosen hit; a refused palette action shows its message in the window; a client lists
// and resolves resources; and File ▸ Export and an import run through the runtime's own path
// prompt. What the window shows is compared with the same state painted offscreen by the same
// code. Skips only when Xvfb or xdotool is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/specs.hpp"
#include "app/launch.hpp"
#include "child_process.hpp"
#include "doc/reader.hpp"
#include "harness.hpp"
#include "interchange_files.hpp"
#include "vorn_ui/offscreen.hpp"
#include "vorn_ui/path_prompt.hpp"
#include "vorn_ui/requests.hpp"
#include "x_capture.hpp"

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
using Op = actions::TabrinOperation;
using vorn_actions::OperationKind;

class ServicesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto xvfb = find_program("Xvfb");
    xdotool_ = find_program("xdotool");
    if (!xvfb || !xdotool_) GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup installs them)";
    std::string pattern = (fs::temp_directory_path() / "tabrin-services-window-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    for (const char* d : {"data", "config", "home", "run", "files"}) fs::create_directories(root_ / d);
    fs::permissions(root_ / "run", fs::perms::owner_all);
    auto display = testing::VirtualDisplay::start();
    if (!display) GTEST_SKIP() << "Xvfb did not start";
    xvfb_ = display->pid;
    display_ = display->name;

    const int log = ::open((root_ / "tabrin.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    program_ = spawn({TABRIN_EXE}, env(), {.out = log, .err = log});
    ::close(log);
    ASSERT_GT(program_, 0);
    const fs::path socket = root_ / "run" / "vorn" / "dev.vorn.tabrin.sock";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline && (window_ == 0 || client_ < 0)) {
      if (window_ == 0) window_ = find_window();
      if (client_ < 0) client_ = connect_to(socket);
      if (window_ == 0 || client_ < 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(window_, 0u) << "the window did not appear; " << read_all(root_ / "tabrin.log");
    ASSERT_GE(client_, 0) << "the endpoint did not appear; " << read_all(root_ / "tabrin.log");
    for (int i = 0; i < 50; ++i) {  // settled once the same window is listed twice in a row
      std::this_thread::sleep_for(500ms);
      const unsigned long again = find_window();
      if (again == 0) continue;
      if (again == window_) break;
      window_ = again;
    }
    bool focused = false;
    for (int i = 0; i < 150 && !focused; ++i) {
      focused = xdotool({"windowfocus", std::to_string(window_)});
      if (focused) break;
      std::this_thread::sleep_for(200ms);
      // The window listed may since have been replaced by SDL's final one.
      if (const unsigned long again = find_window(); again != 0) window_ = again;
    }
    ASSERT_TRUE(focused) << "the window could not be focused; " << read_all(root_ / "tabrin.log");
    // The workbook opens in the background; its first sheet shows in the resources once it has.
    std::vector<std::string> sheets;
    const auto opened = std::chrono::steady_clock::now() + 60s;
    while ((sheets = sheet_ids()).empty() && std::chrono::steady_clock::now() < opened)
      std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(sheets.empty()) << "the workbook did not open; " << read_all(root_ / "tabrin.log");
    sheet1_ = sheets.front();
  }

  void TearDown() override {
    if (client_ >= 0) ::close(client_);
    if (program_ > 0) stop(program_, SIGTERM);
    if (xvfb_ > 0) stop(xvfb_, SIGTERM);
    if (!root_.empty()) fs::remove_all(root_);
  }

  // No session bus: the desktop's file chooser cannot be reached.
  std::vector<std::string> env() const {
    return {"DISPLAY=" + display_,
            "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "HOME=" + (root_ / "home").string(),
            "-DBUS_SESSION_BUS_ADDRESS",
            "ASAN_OPTIONS=detect_leaks=0"};
  }

  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_->string());
    return run(args, env()).has_value();
  }

  unsigned long find_window() {
    auto found = run({xdotool_->string(), "search", "--onlyvisible", "--name", "^Tabrin$"}, env());
    if (!found || found->empty()) return 0;
    const std::size_t end = found->find_last_not_of('\n');
    const std::size_t start = found->find_last_of('\n', end);
    return std::stoul(found->substr(start == std::string::npos ? 0 : start + 1));
  }

  static int connect_to(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
  }

  // Sends one request line and returns the `nth` reply to its id (null when none came in time).
  json ask(const json& request, int nth = 0, std::chrono::seconds timeout = 60s) {
    const std::string line = request.dump() + "\n";
    EXPECT_EQ(::send(client_, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()))
        << std::strerror(errno);
    return await(request["id"], nth, timeout);
  }
  json await(const std::string& id, int nth, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      int seen = 0;
      for (const auto& r : replies_)
        if (r["id"] == id && seen++ == nth) return r;
      if (std::chrono::steady_clock::now() > deadline) return nullptr;
      pollfd p{client_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) continue;
      pending_.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        replies_.push_back(json::parse(pending_.substr(0, end)));
        pending_.erase(0, end + 1);
      }
    }
  }
  json request(const std::string& id, OperationKind kind, const vorn_actions::EncodedAction& encoded) {
    const char* kinds[] = {"Document", "Effect", "View"};
    return {{"id", id},
            {"kind", kinds[static_cast<int>(kind)]},
            {"payload_kind", encoded.kind},
            {"payload", encoded.payload}};
  }
  void edit(const actions::TabrinAction& action) {
    const std::string id = "edit" + std::to_string(++edits_);
    EXPECT_EQ(ask(request(id, OperationKind::Document, actions::encode_action(action))),
              json({{"id", id}, {"result", "done"}}));
  }
  void go_to(const std::string& ref) {
    const std::string id = "go" + std::to_string(++edits_);
    EXPECT_EQ(ask(request(id, OperationKind::View, actions::encode_operation(Op::GoToCell{ref}))),
              json({{"id", id}, {"result", "done"}}));
  }

  // The sheet identities in tab order, from the endpoint's resource tree.
  std::vector<std::string> sheet_ids() {
    const json reply = ask({{"id", "tree" + std::to_string(++asks_)}, {"resources", "actions"}});
    std::vector<std::string> out;
    for (const auto& sheet : reply["resources"][0]["children"])
      out.push_back(sheet["id"].get<std::string>().substr(std::string("tabrin.sheet:").size()));
    return out;
  }
  // The active sheet and selection as the endpoint publishes them: the range resource's id.
  std::optional<std::string> selection() {
    const json reply = ask({{"id", "tree" + std::to_string(++asks_)}, {"resources", "actions"}});
    for (const auto& sheet : reply["resources"][0]["children"])
      for (const auto& child : sheet["children"])
        if (child["kind"] == "tabrin.range") return child["id"].get<std::string>();
    return std::nullopt;
  }
  bool wait_selection(const std::string& range_id) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (selection() == range_id) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::optional<automerge::Document> saved_document() const {
    const std::string bytes = read_all(root_ / "data" / "vorn" / "tabrin" / "workbook.automerge");
    if (bytes.empty()) return std::nullopt;
    auto doc = automerge::Document::load(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!doc) return std::nullopt;
    return std::move(*doc);
  }
  // The saved workbook once `ready` holds for it.
  template <typename Ready>
  std::optional<automerge::Document> saved_when(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto doc = saved_document(); doc && ready(*doc)) return doc;
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  // Whether the window shows `rect` exactly as `expected` paints it, within a minute.
  bool shows(const vorn_ui::OffscreenRenderer& expected, const vorn_ui::Rect& rect, int* last_difference = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int differing = -1;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto shown = grab_window(display_, window_)) {
        differing = 0;
        for (int y = static_cast<int>(rect.top); y < static_cast<int>(rect.bottom); ++y)
          for (int x = static_cast<int>(rect.left); x < static_cast<int>(rect.right); ++x) {
            const auto got = shown->at(x, y);
            const auto want = expected.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            const int w[3] = {static_cast<int>(want.r * 255 + 0.5f), static_cast<int>(want.g * 255 + 0.5f),
                              static_cast<int>(want.b * 255 + 0.5f)};
            if (std::abs(got[0] - w[0]) > 3 || std::abs(got[1] - w[1]) > 3 || std::abs(got[2] - w[2]) > 3) ++differing;
          }
        if (differing == 0) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    if (last_difference) *last_difference = differing;
    return false;
  }

  fs::path root_;
  std::string display_;
  std::optional<fs::path> xdotool_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
  unsigned long window_ = 0;
  int client_ = -1;
  std::string pending_;
  std::vector<json> replies_;
  int edits_ = 0;
  int asks_ = 0;
  std::string sheet1_;
};

void press(testing::Harness& h, vorn_ui::KeyEvent key, vorn_ui::Modifiers mods = 0) {
  vorn_ui::widget::EventCtx ctx{vorn_ui::clock::now()};
  bool handled = false;
  h.app->handle_event(key, mods, h.state, 1.0, ctx, handled);
}
vorn_ui::KeyEvent named(vorn_ui::NamedKey k) { return vorn_ui::KeyEvent{k, std::nullopt, false, {}}; }

// Where the palette is drawn in a 1280 × 800 window.
vorn_ui::Rect palette_rect(const testing::Harness& h) {
  const vorn_ui::Size size = h.app->palette().desired_size();
  const double top = std::max(0.12 * h.height, 24.0);
  return {h.width / 2 - size.width / 2 + 12, top + 12, h.width / 2 + size.width / 2 - 12, top + size.height - 12};
}

TEST_F(ServicesWindowTest, ThePaletteFindsCellsAndSheetsAndARefusalShowsInTheWindow) {
  // A client lists and resolves resources in the running window.
  const json cell = ask({{"id", "r"}, {"resolve", "tabrin.cell:" + sheet1_ + ":2:5"}});
  EXPECT_EQ(cell["result"], "resource");
  EXPECT_EQ(cell["resource"]["label"], "C6");
  EXPECT_EQ(cell["resource"]["actions"][0]["address"], "tabrin.cell:" + sheet1_ + ":2:5#open");
  EXPECT_EQ(ask({{"id", "bad"}, {"resolve", "tabrin.cell:" + sheet1_ + ":16384:0"}}),
            json({{"id", "bad"},
                  {"result", "error"},
                  {"message", "no resource has the id \"tabrin.cell:" + sheet1_ + ":16384:0\""}}));

  edit(actions::TabrinAction::set_cell(0, sheet1_, 2, 5, "Groceries", std::nullopt));
  edit(actions::TabrinAction::set_cell(0, sheet1_, 3, 8, "=ROUND(PI(),2)", std::nullopt));
  edit(actions::TabrinAction::add_sheet("Quarterly"));
  const std::string quarterly = sheet_ids().at(1);
  auto saved = saved_when([](automerge::Document& d) { return doc::sheet_names(d).size() == 2; });
  ASSERT_TRUE(saved) << "the workbook was not saved";
  testing::Harness expected = testing::Harness::with_document(std::move(*saved));
  vorn_ui::app::App runtime_app("dev.vorn.tabrin");
  register_actions(runtime_app);
  vorn_ui::requests::RequestRunner runner;

  struct Case {
    std::string query;
    int ups;                // ArrowUp presses before Enter (the last row is the sheet's hit)
    std::string selection;  // the range resource after the hit is opened
  };
  const std::vector<Case> cases{
      {"Groceries", 0, "tabrin.range:" + sheet1_ + ":C6"},  // by value
      {"ROUND(PI", 0, "tabrin.range:" + sheet1_ + ":D9"},   // by formula text
      {"Quarterly", 1, "tabrin.range:" + quarterly + ":A1"},  // a sheet by name, beneath its commands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Both start on K40 of Sheet1 (the hits leave Sheet1 active but the last).
    go_to("K40");
    ASSERT_TRUE(expected.app->decode_operation(expected.state, OperationKind::View,
                                               actions::encode_operation(Op::GoToCell{"K40"})) ==
                vorn_ui::operation::DecodeResult(vorn_ui::operation::Handled{}));
    expected.frame();
    ASSERT_TRUE(wait_selection("tabrin.range:" + sheet1_ + ":K40"));

    expected.app->open_command_palette(expected.doc());
    for (char ch : c.query) press(expected, vorn_ui::KeyEvent{std::string(1, ch), std::nullopt, false, {}});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((expected.app->palette().search_pending() || expected.app->palette().search_hits().empty()) &&
           std::chrono::steady_clock::now() < deadline)
      expected.frame();
    ASSERT_FALSE(expected.app->palette().search_hits().empty());
    vorn_ui::OffscreenRenderer painted(1280, 800);
    ASSERT_TRUE(painted.render_resilient(expected.frame(), expected.theme.colors.window));

    ASSERT_TRUE(xdotool({"key", "ctrl+k"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "40", c.query}));
    int difference = 0;
    ASSERT_TRUE(shows(painted, palette_rect(expected), &difference))
        << "the palette never showed the hits; " << difference << " pixels differ";
    for (int i = 0; i < c.ups; ++i) ASSERT_TRUE(xdotool({"key", "Up"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(wait_selection(c.selection)) << "now " << selection().value_or("none");

    for (int i = 0; i < c.ups; ++i) press(expected, named(vorn_ui::NamedKey::ArrowUp));
    press(expected, named(vorn_ui::NamedKey::Enter));
    auto chosen = expected.app->take_palette_request();
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(runner.carry_out(*chosen, *expected.app, expected.state, runtime_app));
    expected.frame();
  }

  // Inserting a row at "x" from the palette is refused: the refusal is the window's status.
  ASSERT_TRUE(expected.app->decode_operation(expected.state, OperationKind::View,
                                             actions::encode_operation(Op::RevealSheet{sheet1_})) ==
              vorn_ui::operation::DecodeResult(vorn_ui::operation::Handled{}));
  expected.frame();
  EXPECT_EQ(ask(request("sheet1", OperationKind::View, actions::encode_operation(Op::RevealSheet{sheet1_}))),
            json({{"id", "sheet1"}, {"result", "done"}}));
  ASSERT_TRUE(wait_selection("tabrin.range:" + sheet1_ + ":A1"));
  const std::string query = "insert row sheet1";  // only Sheet1's "Insert row above…"
  ASSERT_TRUE(xdotool({"key", "ctrl+k"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", query}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "x"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));

  expected.app->open_command_palette(expected.doc());
  for (char ch : query) press(expected, vorn_ui::KeyEvent{std::string(1, ch), std::nullopt, false, {}});
  ASSERT_EQ(expected.app->palette().visible_entries().size(), 1u);
  press(expected, named(vorn_ui::NamedKey::Enter));
  press(expected, vorn_ui::KeyEvent{std::string("x"), std::nullopt, false, {}});
  press(expected, named(vorn_ui::NamedKey::Enter));
  // The argument is refused as the request is taken: nothing is left to dispatch, and the refusal
  // is the status.
  const std::string refusal = "'x' is not a row number (1, 2, 3, ...)";
  EXPECT_FALSE(expected.app->take_palette_request()) << "the insertion was not refused";
  expected.frame();
  EXPECT_EQ(expected.app->status_line().value_or(""), refusal);
  vorn_ui::OffscreenRenderer painted(1280, 800);
  ASSERT_TRUE(painted.render_resilient(expected.frame(), expected.theme.colors.window));
  const vorn_ui::Rect grid = expected.app->shell_layout().grid_area;
  int difference = 0;
  EXPECT_TRUE(shows(painted, vorn_ui::Rect{grid.right - 700, grid.bottom - 90, grid.right - 4, grid.bottom - 4}, &difference))
      << "the window does not show \"" << refusal << "\"; " << difference << " pixels differ; "
      << read_all(root_ / "tabrin.log");
  // Not written to standard error instead.
  EXPECT_EQ(read_all(root_ / "tabrin.log").find(refusal), std::string::npos);
}

TEST_F(ServicesWindowTest, FileExportAndImportGoThroughThePathPromptWithoutAPortal) {
  edit(actions::TabrinAction::set_cell(0, sheet1_, 0, 0, "Rent", std::nullopt));
  edit(actions::TabrinAction::set_cell(0, sheet1_, 1, 0, "1200", std::nullopt));
  auto saved = saved_when([](automerge::Document& d) { return doc::read_sheet(d, 0, model::Currency::USD).raw.size() == 2; });
  ASSERT_TRUE(saved);
  testing::Harness expected = testing::Harness::with_document(std::move(*saved));
  const fs::path home = root_ / "home";

  // File ▸ Export CSV, clicked where the same layout puts it.
  expected.app->toggle_toolbar_menu(ToolbarMenu::File);
  expected.app->layout_menus();
  const auto& toolbar = expected.app->shell_layout().toolbar;
  const auto file = std::find_if(toolbar.begin(), toolbar.end(), [](const auto& t) { return t.menu == ToolbarMenu::File; });
  ASSERT_NE(file, toolbar.end());
  const auto& items = expected.app->menus().menu_items();
  const auto export_csv = std::find_if(items.begin(), items.end(), [](const auto& m) {
    const auto* transfer = std::get_if<TransferFile>(&m.command);
    return transfer && *transfer == TransferFile{Direction::Export, InterchangeFormat::Csv};
  });
  ASSERT_NE(export_csv, items.end());
  const vorn_ui::Rect file_rect = file->rect;
  const vorn_ui::Rect export_rect = export_csv->rect;
  // The window may have been replaced since it was found; it is looked up again for each click.
  auto click = [&](const vorn_ui::Rect& r) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (const unsigned long now = find_window(); now != 0) window_ = now;
      if (xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(static_cast<int>((r.left + r.right) / 2)),
                   std::to_string(static_cast<int>((r.top + r.bottom) / 2))}) &&
          xdotool({"click", "1"}))
        return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  };
  vorn_ui::OffscreenRenderer menu(1280, 800);
  ASSERT_TRUE(menu.render_resilient(expected.frame(), expected.theme.colors.window));
  ASSERT_TRUE(click(file_rect));
  ASSERT_TRUE(shows(menu, export_rect)) << "the File menu did not open";
  ASSERT_TRUE(click(export_rect));
  expected.app->close_menus();

  // The prompt shows the CSV filter and the suggested name in the home folder.
  auto export_request = vorn_ui::portal::PickRequest::save("Export spreadsheet", "Export", "Sheet1.csv")
                            .filter(vorn_ui::portal::FileFilter("CSV").glob("*.csv"));
  vorn_ui::PathPrompt prompt(export_request, "", home, home);
  EXPECT_EQ(prompt.text(), (home / "Sheet1.csv").string());
  vorn_ui::Scene scene = expected.frame();
  prompt.draw(scene, expected.text, expected.theme, vorn_ui::Size{1280, 800});
  vorn_ui::OffscreenRenderer painted(1280, 800);
  ASSERT_TRUE(painted.render_resilient(scene, expected.theme.colors.window));
  const double top = std::max(16.0, 800.0 / 4 - 98);
  const vorn_ui::Rect panel{(1280 - vorn_ui::PathPrompt::kWidth) / 2 + 12, top + 12,
                            (1280 + vorn_ui::PathPrompt::kWidth) / 2 - 12, top + 196 - 12};
  int difference = 0;
  ASSERT_TRUE(shows(painted, panel, &difference)) << "no path prompt; " << difference << " pixels differ; "
                                                  << read_all(root_ / "tabrin.log");
  ASSERT_TRUE(xdotool({"key", "Return"}));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (read_all(home / "Sheet1.csv") != "Rent,1200\n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_all(home / "Sheet1.csv"), "Rent,1200\n");

  // A client's import without a path: a folder is refused in the prompt, then Tab completes the
  // file and the import succeeds.
  fs::create_directory(home / "in");
  std::ofstream(home / "in" / "totals.csv") << "Total,42\n";
  EXPECT_EQ(ask(request("import", OperationKind::Effect, actions::encode_operation(Op::ImportCsv{std::nullopt}))),
            json({{"id", "import"}, {"result", "started"}}));
  {
    vorn_ui::PathPrompt import_prompt(vorn_ui::portal::PickRequest::open("Import spreadsheet", "Import")
                                          .filter(vorn_ui::portal::FileFilter("CSV").glob("*.csv"))
                                          .all_files(),
                                      "", home, home);
    vorn_ui::Scene with_prompt = expected.frame();
    import_prompt.draw(with_prompt, expected.text, expected.theme, vorn_ui::Size{1280, 800});
    vorn_ui::OffscreenRenderer import_painted(1280, 800);
    ASSERT_TRUE(import_painted.render_resilient(with_prompt, expected.theme.colors.window));
    ASSERT_TRUE(shows(import_painted, panel, &difference)) << "no import prompt; " << difference << " pixels differ";
  }
  ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", (home / "in").string()}));
  ASSERT_TRUE(xdotool({"key", "Return"}));  // a folder: the prompt stays and says so
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "/to"}));
  ASSERT_TRUE(xdotool({"key", "Tab", "Return"}));
  EXPECT_EQ(await("import", 1, 120s), json({{"id", "import"}, {"result", "succeeded"}, {"code", ""}, {"message", ""}}));
  auto imported = saved_when([](automerge::Document& d) { return doc::sheet_names(d).size() == 2; });
  ASSERT_TRUE(imported);
  EXPECT_EQ(doc::sheet_names(*imported).at(1), "totals");
  EXPECT_EQ(doc::read_sheet(*imported, 1, model::Currency::USD).raw,
            (std::map<doc::CellCoord, std::string>{{{0, 0}, "Total"}, {{1, 0}, "42"}}));
}

}  // namespace
}  // namespace tabrin::app
