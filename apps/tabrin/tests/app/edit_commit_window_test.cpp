// The real program in a virtual X display with its own data folder: cells typed without Return
// land in their own sheets whatever the user does next (add a sheet, the tab menu, the name box,
// Control+G), and quitting right after an edit (the close button, SIGTERM) saves it and exits
// with 0. A disk that takes no more bytes keeps the failure on the status line, and quitting then
// exits with a failure that names the unsaved cell, leaving the file as it was. A window that
// another X client destroys, or whose connection it cuts, quits the same way. Where a position
// is needed, a mirror of the workbook laid out by the same code gives it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "harness.hpp"
#include "interaction_util.hpp"
#include "tabrin_window.hpp"
#include "testkit/process.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A workbook of one blank "Sheet1", laid out and painted like the program's first window.
testing::Harness blank_mirror() {
  automerge::Document doc;
  EXPECT_TRUE(doc::add_default_sheet(doc, "Sheet1"));
  testing::Harness h = testing::Harness::with_document(std::move(doc));
  h.frame();
  return h;
}

class EditCommitWindowTest : public testing::TabrinWindowTest {
 protected:
  // Whether the window shows dark ink (text or the status pill) at a point of layout units
  // (the window is 1280 × 800 at scale 1, so they are pixels).
  bool dark_at(double x, double y) {
    const auto shown = capture(program_);
    if (!shown || x < 0 || y < 0 || x >= shown->width || y >= shown->height) return false;
    const auto p = shown->at(static_cast<int>(x), static_cast<int>(y));
    return p[0] + p[1] + p[2] < 3 * 110;
  }

  bool bright_at(double x, double y) {
    const auto shown = capture(program_);
    if (!shown || x < 0 || y < 0 || x >= shown->width || y >= shown->height) return false;
    const auto p = shown->at(static_cast<int>(x), static_cast<int>(y));
    return p[0] + p[1] + p[2] > 3 * 235;
  }

  // Whether a rectangle of the window holds more than a few dark pixels.
  bool ink_in(vorn_ui::Rect r) {
    const auto shown = capture(program_);
    if (!shown) return false;
    int ink = 0;
    for (int y = static_cast<int>(r.top) + 2; y < static_cast<int>(r.bottom) - 2 && y < shown->height; ++y)
      for (int x = static_cast<int>(r.left) + 2; x < static_cast<int>(r.right) - 2 && x < shown->width; ++x) {
        const auto p = shown->at(x, y);
        if (p[0] + p[1] + p[2] < 3 * 128) ++ink;
      }
    return ink > 10;
  }

  // Starts the program (after `prefix`, a program that runs it), keeps its standard error (read
  // through a pipe: a file would fall under a file-size limit the prefix sets), waits for its
  // window and for the workbook to open (its first tab is drawn), and gives it the focus.
  void start_program(std::vector<std::string> prefix = {}) {
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    prefix.push_back(TABRIN_EXE);
    program_ = testkit::spawn(prefix, env(), {.err = err[1]});
    ::close(err[1]);
    if (program_ <= 0) ::close(err[0]);
    ASSERT_GT(program_, 0);
    stderr_.clear();
    reader_ = std::thread([this, fd = err[0]] {
      char buffer[1024];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) stderr_.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
    });
    ASSERT_NE(wait_window(program_), 0u) << "the window did not appear";
    testing::Harness mirror = blank_mirror();
    const vorn_ui::Rect first_tab = mirror.app->shell_layout().tabs.at(0).rect;
    const vorn_ui::Rect cell = mirror.app->grid().cell_rect(3, 9);
    // Open means a tab is drawn and no scrim darkens the grid.
    ASSERT_TRUE(testkit::wait_until(
        [&] { return ink_in(first_tab) && bright_at((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2); },
        120s))
        << "the workbook did not open";
    ASSERT_TRUE(focus(program_));
    ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(window(program_)), "5", "5"}));
  }

  // Waits for the program to end; its exit status, or none when it was still running after 120
  // seconds (it is killed then) or ended by a signal.
  std::optional<int> wait_exit() {
    const int code = testkit::wait_exit(program_, 120s);
    program_ = -1;
    reader_.join();
    if (code < 0) return std::nullopt;
    return code;
  }

  void TearDown() override {
    if (program_ > 0) testkit::stop(program_, SIGKILL);
    program_ = -1;
    if (reader_.joinable()) reader_.join();
    TabrinWindowTest::TearDown();
  }

  void click(vorn_ui::Rect r, int button = 1) {
    ASSERT_TRUE(WindowFixture::click(program_, static_cast<int>((r.left + r.right) / 2),
                                     static_cast<int>((r.top + r.bottom) / 2), button));
  }
  void type(const std::string& text) { ASSERT_TRUE(xdotool({"type", "--delay", "40", text})); }
  void keys(std::vector<std::string> names) {
    names.insert(names.begin(), {"key", "--delay", "40"});
    ASSERT_TRUE(xdotool(names));
  }

  std::optional<automerge::Document> saved() const { return saved_document(); }

  // Waits until the window's sheets (their labels, in order) and the sheet its selection is on,
  // as its endpoint lists them, are those of `mirror`: the window has carried out the command the
  // mirror did, and laid out its tabs anew, before the test sends the next one. `seen_` says what
  // it listed last.
  bool sheets_as_in(const TabrinApp& mirror) {
    std::vector<std::string> labels;
    std::optional<std::size_t> active;
    return testkit::wait_until(
        [&] {
          if (!client_.connected() && !client_.connect(socket_path())) return false;
          const nlohmann::json reply = ask({{"id", "tree" + std::to_string(++asks_)}, {"resources", "actions"}});
          labels.clear();
          active.reset();
          if (!reply.contains("resources") || reply["resources"].empty()) return false;
          for (const auto& sheet : reply["resources"][0]["children"]) {
            for (const auto& child : sheet["children"])
              if (child["kind"] == "tabrin.range") active = labels.size();
            labels.push_back(sheet["label"].get<std::string>());
          }
          seen_ = fmt::format("sheets {}, the selection on {}", fmt::join(labels, ", "),
                              active ? labels.at(*active) : std::string("none"));
          return labels == mirror.sheet_names() && active == mirror.active_sheet();
        },
        120s);
  }
  std::string seen_;

  std::thread reader_;
  std::string stderr_;
};

std::string raw(automerge::Document& doc, std::size_t sheet, std::string_view ref) {
  const auto cell = model::parse_cell_ref(ref);
  return doc::cell_raw(doc, sheet, cell->col, cell->row).value_or("");
}

TEST_F(EditCommitWindowTest, OpenEditsLandInTheirSheetsAndQuittingSavesTheLastOrSaysItCouldNot) {
  // ---- First run: every command with an edit open, then the close button with one open. ----
  ASSERT_NO_FATAL_FAILURE(start_program());
  testing::Harness mirror = blank_mirror();
  auto& m = *mirror.app;
  const auto tab = [&](std::size_t i) { return m.shell_layout().tabs.at(i).rect; };
  // A tab menu entry (1 Duplicate, 2 Insert, 3 Move left, 5 Delete) on tab i, done in the mirror too.
  const auto tab_menu = [&](std::size_t i, std::size_t entry) {
    m.open_tab_menu(i);
    const auto item = m.menus().tab_menu_items().at(entry);
    m.close_menus();
    click(tab(i), 3);
    click(item.rect);
    m.run_tab_menu_command(mirror.doc(), i, item.command);
    // Delete asks first about a sheet that holds cells (in the window; the mirror's sheets hold
    // none of what is typed); the same entry again deletes it.
    if (entry == 5) {
      click(item.rect);
      if (m.asked_deletion()) m.run_tab_menu_command(mirror.doc(), i, item.command);
    }
    mirror.frame();
    ASSERT_TRUE(sheets_as_in(m)) << "after tab menu entry " << entry << " on tab " << i << ": " << seen_;
  };

  type("11");  // Sheet1!A1, then "+"
  click(m.shell_layout().add_sheet);
  m.add_sheet(mirror.doc());
  mirror.frame();
  ASSERT_TRUE(sheets_as_in(m)) << "after \"+\": " << seen_;

  type("22");  // Sheet2!A1, then File > New sheet
  m.toggle_toolbar_menu(ToolbarMenu::File);
  const auto menu_file = std::find_if(m.shell_layout().toolbar.begin(), m.shell_layout().toolbar.end(),
                                      [](const ToolbarItem& t) { return t.menu == ToolbarMenu::File; });
  const auto new_sheet = std::find_if(m.menus().menu_items().begin(), m.menus().menu_items().end(),
                                      [](const MenuItem& i) { return is_command(i.command, ShellCommand::NewSheet); });
  ASSERT_NE(new_sheet, m.menus().menu_items().end());
  const vorn_ui::Rect new_sheet_rect = new_sheet->rect;
  m.close_menus();
  click(menu_file->rect);
  click(new_sheet_rect);
  m.add_sheet(mirror.doc());
  mirror.frame();
  ASSERT_TRUE(sheets_as_in(m)) << "after File > New sheet: " << seen_;

  type("33");  // Sheet3!A1, then Move left on Sheet2's tab, which becomes the active sheet
  ASSERT_NO_FATAL_FAILURE(tab_menu(1, 3));
  keys({"Down"});
  type("44");  // Sheet2!A2, then Duplicate Sheet1 (its copy becomes active)
  ASSERT_NO_FATAL_FAILURE(tab_menu(1, 1));
  keys({"Down", "Down"});
  type("55");  // the copy's A3, then Insert sheet after Sheet3 (it becomes active)
  ASSERT_NO_FATAL_FAILURE(tab_menu(3, 2));
  type("66");  // the new sheet's A1, then Delete Sheet1
  ASSERT_NO_FATAL_FAILURE(tab_menu(1, 5));
  keys({"Down"});
  type("77");  // A2, then Control+G and an address for the name box
  keys({"ctrl+g"});
  type("C5");
  keys({"Return"});
  ASSERT_TRUE(testkit::wait_until([&] { return selection().value_or("").ends_with(":C5"); }, 120s))
      << "the name box did not go to C5";
  type("88");  // C5, then the name box and presses elsewhere: the first closes it, the second selects E7
  click(m.shell_layout().name_box);
  click(m.grid().cell_rect(4, 6));
  click(m.grid().cell_rect(4, 6));
  ASSERT_TRUE(testkit::wait_until([&] { return selection().value_or("").ends_with(":E7"); }, 120s))
      << "the second press did not select E7";
  type("99");  // E7, then the close button at once
  ASSERT_TRUE(testkit::request_close(display(), window(program_)));
  EXPECT_EQ(wait_exit(), std::optional<int>(0)) << stderr_;
  EXPECT_EQ(stderr_.find("tabrin:"), std::string::npos) << stderr_;

  {
    auto doc = saved();
    ASSERT_TRUE(doc) << "no readable workbook at " << workbook_file();
    ASSERT_EQ(doc::sheet_names(*doc),
              (std::vector<std::string>{"Sheet2", m.sheet_names().at(1), "Sheet3", "Sheet5"}));
    EXPECT_EQ(raw(*doc, 0, "A1"), "22");
    EXPECT_EQ(raw(*doc, 0, "A2"), "44");
    EXPECT_EQ(raw(*doc, 1, "A1"), "11") << "the copy of Sheet1 holds what was typed there before \"+\"";
    EXPECT_EQ(raw(*doc, 1, "A3"), "55");
    EXPECT_EQ(raw(*doc, 2, "A1"), "33");
    EXPECT_EQ(raw(*doc, 2, "A2"), "");
    EXPECT_EQ(raw(*doc, 3, "A1"), "66");
    EXPECT_EQ(raw(*doc, 3, "A2"), "77");
    EXPECT_EQ(raw(*doc, 3, "C5"), "88");
    EXPECT_EQ(raw(*doc, 3, "E7"), "99");
  }

  // ---- Second run: SIGTERM just after an edit confirmed and one still open. ----
  std::size_t active = 0;
  {
    auto doc = saved();
    ASSERT_TRUE(doc);
    active = doc::active_sheet(*doc);
  }
  ASSERT_NO_FATAL_FAILURE(start_program());
  keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down"});
  type("101");  // A8
  keys({"Return"});
  type("102");  // A9, still open
  // Once the window shows it, the program has the key presses; it is stopped at once.
  const vorn_ui::Rect a9 = mirror.app->grid().cell_rect(0, 8);
  ASSERT_TRUE(testkit::wait_until([&] { return ink_in({a9.left, a9.top, a9.left + 40, a9.bottom}); }, 120s));
  ::kill(program_, SIGTERM);
  EXPECT_EQ(wait_exit(), std::optional<int>(0)) << stderr_;
  std::string sheet_name;
  {
    auto doc = saved();
    ASSERT_TRUE(doc);
    EXPECT_EQ(raw(*doc, active, "A8"), "101");
    EXPECT_EQ(raw(*doc, active, "A9"), "102");
    sheet_name = doc::sheet_names(*doc).at(active);
  }

  // ---- Third run: the disk takes no more bytes (a file-size limit; the signal it raises is
  // ignored, so writes fail instead). The failure stays on the status line; quitting fails. ----
  TABRIN_NEED_PEER(testkit::missing_program("prlimit"));
  const auto before = testkit::read_file(workbook_file());
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  start_program({"prlimit", "--fsize=64"});
  ::signal(SIGXFSZ, old_handler);
  if (HasFatalFailure()) return;
  keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"});
  type("103");  // A10
  keys({"Return"});
  // The status pill's right end, where no text is drawn.
  const double pill_x = m.bounds().right - 12 - 10;
  const double pill_y = m.shell_layout().grid_area.bottom - 16 - 8 - 15;
  ASSERT_TRUE(testkit::wait_until([&] { return dark_at(pill_x, pill_y); }, 120s)) << "no status after the failed save";
  // A passing status fades within 2.2 seconds; this one is still there after five.
  EXPECT_FALSE(testkit::wait_until([&] { return !dark_at(pill_x, pill_y); }, 5s)) << "the failure left the status line";
  ::kill(program_, SIGTERM);
  const auto status = wait_exit();
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(stderr_.find("tabrin: could not save the workbook before quitting: "), std::string::npos)
      << stderr_;
  EXPECT_NE(stderr_.find(sheet_name + "!A10"), std::string::npos) << stderr_;
  EXPECT_EQ(testkit::read_file(workbook_file()), before);
}

// Another X client takes the window away while a cell is being edited: it destroys the window (no
// window manager asks the program first), or cuts the program's connection to the display, which
// destroys the window with it. Either way the program quits as on its close button: the edit is
// saved and the exit status is 0, or, when the save cannot finish (a file-size limit), standard
// error names the edit and the status is 1. None of Xlib's own reports appears.
TEST_F(EditCommitWindowTest, AWindowTakenAwayByAnotherClientQuitsAsClosingItDoes) {
  TABRIN_NEED_PEER(testkit::missing_program("xkill"));
  TABRIN_NEED_PEER(testkit::missing_program("prlimit"));
  struct Case {
    std::string how;
    std::vector<std::string> command;  // the window's id is added
    bool limited;                      // under a file-size limit that no save fits in
    std::string text;
  };
  const std::vector<Case> cases = {
      {"destroyed", {"xdotool", "windowclose"}, false, "closed"},
      {"connection cut", {"xkill", "-id"}, false, "killed"},
      {"connection cut, nothing can be saved", {"xkill", "-id"}, true, "unsaved"},
      {"destroyed, nothing can be saved", {"xdotool", "windowclose"}, true, "unsaved"},
  };
  // Under the limit the signal it raises is ignored (the program inherits that), so writes fail.
  const auto start = [&](bool limited) {
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    start_program(limited ? std::vector<std::string>{"prlimit", "--fsize=64"} : std::vector<std::string>{});
    ::signal(SIGXFSZ, old_handler);
  };
  // One run; a failed step ends it, and the next case still runs.
  const auto take_away = [&](const Case& c) {
    // Each run starts without a workbook, so that A1 is blank until the editor shows the text.
    fs::remove_all(data_home() / "vorn");
    ASSERT_NO_FATAL_FAILURE(start(c.limited));

    // A1 as the window shows it once every key arrived: the editor open on the whole text.
    testing::Harness mirror = blank_mirror();
    for (const char ch : c.text) testing::send(mirror, testing::key(std::string(1, ch)));
    ASSERT_TRUE(mirror.app->grid().editor);
    vorn_ui::OffscreenRenderer editing(1280, 800);
    ASSERT_TRUE(editing.render_resilient(mirror.frame(), mirror.theme.colors.window));
    type(c.text);
    int difference = 0;
    ASSERT_TRUE(shows(editing, mirror.app->grid().cell_rect(0, 0), &difference))
        << "the editor does not show \"" << c.text << "\"; " << difference << " pixels differ; " << stderr_;

    std::vector<std::string> command = c.command;
    command.push_back(std::to_string(window(program_)));
    ASSERT_TRUE(testkit::run(command, env())) << "could not take the window away";
    const auto status = wait_exit();
    ASSERT_TRUE(status) << "the program did not exit on its own; " << stderr_;
    EXPECT_EQ(stderr_.find("X Error"), std::string::npos) << stderr_;
    EXPECT_EQ(stderr_.find("X connection"), std::string::npos) << stderr_;
    if (!c.limited) {
      EXPECT_EQ(*status, 0) << stderr_;
      EXPECT_EQ(stderr_.find("tabrin:"), std::string::npos) << stderr_;
      auto doc = saved();
      ASSERT_TRUE(doc) << "no readable workbook at " << workbook_file();
      EXPECT_EQ(raw(*doc, 0, "A1"), c.text);
    } else {
      EXPECT_EQ(*status, 1) << stderr_;
      EXPECT_NE(stderr_.find("tabrin: could not save the workbook before quitting: File too large\n"),
                std::string::npos)
          << stderr_;
      EXPECT_NE(stderr_.find("not in the saved workbook: Sheet1!A1\n"), std::string::npos) << stderr_;
      EXPECT_FALSE(fs::exists(workbook_file()));
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    take_away(c);
    // What a failed run left running is stopped before the next one starts.
    if (program_ > 0) testkit::stop(program_, SIGKILL);
    program_ = -1;
    if (reader_.joinable()) reader_.join();
  }
}

}  // namespace
}  // namespace tabrin::app
