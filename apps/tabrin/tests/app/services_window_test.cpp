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
#include "doc/reader.hpp"
#include "harness.hpp"
#include "vorn_ui/offscreen.hpp"
#include "vorn_ui/path_prompt.hpp"
#include "vorn_ui/requests.hpp"
#include "tabrin_window.hpp"
#include "testkit/temp_dir.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Op = actions::TabrinOperation;
using vorn_actions::OperationKind;

class ServicesWindowTest : public testing::TabrinWindowTest {
 protected:
  void SetUp() override {
    extra_env_ = {"-DBUS_SESSION_BUS_ADDRESS"};  // no session bus: the desktop's file chooser cannot be reached
    TabrinWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(open_window());
    sheet1_ = sheet_ids().front();
  }

  json await(const std::string& id, int nth, std::chrono::seconds timeout) { return client_.await(id, nth, timeout); }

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
    testkit::wait_until(
        [&] {
          expected.frame();
          return !expected.app->palette().search_pending() && !expected.app->palette().search_hits().empty();
        },
        120s);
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
      << log("tabrin.log");
  // Not written to standard error instead.
  EXPECT_EQ(log("tabrin.log").find(refusal), std::string::npos);
}

TEST_F(ServicesWindowTest, FileExportAndImportGoThroughThePathPromptWithoutAPortal) {
  edit(actions::TabrinAction::set_cell(0, sheet1_, 0, 0, "Rent", std::nullopt));
  edit(actions::TabrinAction::set_cell(0, sheet1_, 1, 0, "1200", std::nullopt));
  auto saved = saved_when([](automerge::Document& d) { return doc::read_sheet(d, 0, model::Currency::USD).raw.size() == 2; });
  ASSERT_TRUE(saved);
  testing::Harness expected = testing::Harness::with_document(std::move(*saved));
  const fs::path home = this->home();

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
                                                  << log("tabrin.log");
  ASSERT_TRUE(xdotool({"key", "Return"}));
  testkit::wait_until([&] { return testkit::read_file(home / "Sheet1.csv") == "Rent,1200\n"; }, 120s);
  EXPECT_EQ(testkit::read_file(home / "Sheet1.csv"), "Rent,1200\n");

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
