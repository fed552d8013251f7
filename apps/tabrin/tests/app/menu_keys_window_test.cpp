// The real program in a virtual X display, with no desktop portal (the path prompt stands in for
// the file chooser): keys typed while the File menu or the document-settings popover is open never
// reach the cell beneath it, and a destructive command-palette choice runs only on a second Enter,
// after the palette has named what goes; so does a sheet-tab menu's or a card's Delete, on a second
// click. What the window shows is compared with the same state
// painted offscreen by the same code; what it keeps is read from the saved workbook.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "harness.hpp"
#include "tabrin_window.hpp"
#include "vorn_ui/offscreen.hpp"
#include "vorn_ui/path_prompt.hpp"
#include "vorn_ui/portal.hpp"

namespace tabrin::app {
namespace {

using namespace std::chrono_literals;

class MenuKeysWindowTest : public testing::TabrinWindowTest {
 protected:
  void SetUp() override {
    extra_env_ = {
        "-DBUS_SESSION_BUS_ADDRESS"};  // no session bus: File ▸ Export asks for a path in the window
    TabrinWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(open_window());
    sheet1_ = sheet_ids().front();
  }

  // Waits until the status pill reads `line`, the pointer kept over it so that it stays shown.
  bool pill_reads(const std::string& line) {
    const testing::ExpectedPill pill = testing::expected_pill(line);
    if (pill.box.right - pill.box.left < 100 || pill.text_pixels < 100) return false;
    if (!xdotool({"mousemove", "--window", std::to_string(window(program_)), std::to_string(pill.box.right - 4),
                  std::to_string(pill.box.top + 2)}))
      return false;
    return testkit::wait_until(
        [&] {
          const auto shown = capture(program_);
          return shown && testing::text_mismatch(*shown, pill) <= pill.text_pixels / 20;
        },
        60s);
  }
  // Whether the window still lists the resource to its clients (in the tree of action resources).
  bool listed(const std::string& id) {
    const nlohmann::json reply = ask({{"id", "listed" + std::to_string(++asks_)}, {"resources", "actions"}});
    const std::function<bool(const nlohmann::json&)> holds = [&](const nlohmann::json& r) {
      if (r.is_object() && r.value("id", "") == id) return true;
      const nlohmann::json& kids = r.is_object() && r.contains("children") ? r["children"] : r;
      if (!kids.is_array()) return false;
      return std::any_of(kids.begin(), kids.end(), holds);
    };
    return reply.is_object() && reply.contains("resources") && holds(reply["resources"]);
  }

  std::string sheet1_;
};

// A workbook of one blank "Sheet1", laid out like the program's window: where things are.
testing::Harness blank_mirror() {
  automerge::Document doc;
  EXPECT_TRUE(doc::add_default_sheet(doc, "Sheet1"));
  testing::Harness h = testing::Harness::with_document(std::move(doc));
  h.frame();
  return h;
}

std::string raw(automerge::Document& doc, std::string_view ref) {
  const auto cell = model::parse_cell_ref(ref);
  return doc::cell_raw(doc, 0, cell->col, cell->row).value_or("");
}

void press(testing::Harness& h, vorn_ui::KeyEvent key) {
  vorn_ui::widget::EventCtx ctx{vorn_ui::clock::now()};
  bool handled = false;
  h.app->handle_event(key, 0, h.state, 1.0, ctx, handled);
}
vorn_ui::KeyEvent named(vorn_ui::NamedKey k) {
  return vorn_ui::KeyEvent{k, std::nullopt, false, {}};
}
vorn_ui::KeyEvent character(char c) {
  return vorn_ui::KeyEvent{std::string(1, c), std::nullopt, false, {}};
}

// Where the palette is drawn in a 1280 × 800 window, 12 in from its edges.
vorn_ui::Rect palette_rect(const testing::Harness& h) {
  const vorn_ui::Size size = h.app->palette().desired_size();
  const double top = std::max(0.12 * h.height, 24.0);
  return {h.width / 2 - size.width / 2 + 12, top + 12, h.width / 2 + size.width / 2 - 12,
          top + size.height - 12};
}

TEST_F(MenuKeysWindowTest, KeysTypedWithTheFileMenuOrDocSettingsOpenLeaveTheCellsAlone) {
  edit(actions::TabrinAction::set_cell(0, sheet1_, 0, 0, "before", std::nullopt));
  testing::Harness mirror = blank_mirror();
  const auto& toolbar = mirror.app->shell_layout().toolbar;
  const auto file =
      std::find_if(toolbar.begin(), toolbar.end(), [](const auto& t) { return t.menu == ToolbarMenu::File; });
  const auto settings =
      std::find_if(toolbar.begin(), toolbar.end(), [](const auto& t) { return t.label == "Doc settings"; });
  ASSERT_NE(file, toolbar.end());
  ASSERT_NE(settings, toolbar.end());
  const vorn_ui::Rect file_rect = file->rect, settings_rect = settings->rect;  // the layout is redone below
  mirror.app->toggle_toolbar_menu(ToolbarMenu::File);
  mirror.app->layout_menus();
  const auto& items = mirror.app->menus().menu_items();
  const auto export_csv = std::find_if(items.begin(), items.end(), [](const auto& m) {
    const auto* transfer = std::get_if<TransferFile>(&m.command);
    return transfer && *transfer == TransferFile{Direction::Export, InterchangeFormat::Csv};
  });
  ASSERT_NE(export_csv, items.end());
  const vorn_ui::Rect export_rect = export_csv->rect;
  const vorn_ui::Rect a1 = mirror.app->grid().cell_rect(0, 0);
  ASSERT_TRUE(mirror.app->menus().menu_rect().contains({(a1.left + a1.right) / 2, (a1.top + a1.bottom) / 2}))
      << "the File menu does not cover A1";
  vorn_ui::OffscreenRenderer menu(1280, 800);
  ASSERT_TRUE(menu.render_resilient(mirror.frame(), mirror.theme.colors.window));
  mirror.app->close_menus();

  // A1 holds "before"; the File menu is open over it; "e" is typed, then Export CSV is clicked.
  ASSERT_TRUE(click(file_rect));
  ASSERT_TRUE(shows(menu, export_rect)) << "the File menu did not open";
  ASSERT_TRUE(keys({"e"}));
  ASSERT_TRUE(click(export_rect));
  // The export asks for its path in the window; Escape cancels it.
  const auto home = this->home();
  vorn_ui::PathPrompt prompt(vorn_ui::portal::PickRequest::save("Export spreadsheet", "Export", "Sheet1.csv")
                                 .filter(vorn_ui::portal::FileFilter("CSV").glob("*.csv")),
                             "", home, home);
  vorn_ui::Scene scene = mirror.frame();
  prompt.draw(scene, mirror.text, mirror.theme, vorn_ui::Size{1280, 800});
  vorn_ui::OffscreenRenderer asked(1280, 800);
  ASSERT_TRUE(asked.render_resilient(scene, mirror.theme.colors.window));
  const double top = std::max(16.0, 800.0 / 4 - 98);
  const vorn_ui::Rect panel{(1280 - vorn_ui::PathPrompt::kWidth) / 2 + 12, top + 12,
                            (1280 + vorn_ui::PathPrompt::kWidth) / 2 - 12, top + 196 - 12};
  int difference = 0;
  ASSERT_TRUE(shows(asked, panel, &difference)) << "no path prompt; " << difference << " pixels differ";
  ASSERT_TRUE(keys({"Escape"}));

  // J5 is chosen, Doc settings opened, "abc" typed, Escape closes the popover and Return moves on.
  ASSERT_TRUE(click(mirror.app->grid().cell_rect(9, 4)));
  ASSERT_TRUE(click(settings_rect));
  ASSERT_TRUE(keys({"=abc", "Escape", "Return"}));
  // The keys after it go to the grid again: "done" lands in J6, and with it everything before.
  ASSERT_TRUE(keys({"=done", "Return"}));
  auto saved = saved_when([](automerge::Document& d) { return raw(d, "J6") == "done"; });
  ASSERT_TRUE(saved) << "the keys after the popover closed did not reach J6; " << log("tabrin.log");
  EXPECT_EQ(raw(*saved, "A1"), "before") << "a key typed with the File menu open edited A1";
  EXPECT_EQ(raw(*saved, "J5"), "") << "keys typed with Doc settings open edited J5";
}

TEST_F(MenuKeysWindowTest, ADestructivePaletteChoiceWaitsForTheSecondEnter) {
  edit(actions::TabrinAction::add_sheet("Other"));
  const auto ids = sheet_ids();
  ASSERT_EQ(ids.size(), 2u);
  std::vector<actions::CellInput> cells;  // A1:D301 of Other: 1,204 cells
  for (std::uint32_t row = 0; row < 301; ++row)
    for (std::uint32_t col = 0; col < 4; ++col)
      cells.push_back({col, row, std::to_string(row * 4 + col), {}});
  edit(actions::TabrinAction::set_cells(1, ids[1], cells));
  auto saved = saved_when([](automerge::Document& d) {
    return doc::sheet_names(d).size() == 2 && doc::read_sheet(d, 1, model::Currency::USD).raw.size() == 1204;
  });
  ASSERT_TRUE(saved) << "the workbook was not saved";
  testing::Harness expected = testing::Harness::with_document(std::move(*saved));
  expected.frame();

  // The same choice in the window's mirror: the query, then one Enter.
  const std::string query = "delete sheet other";
  expected.app->open_command_palette(expected.doc());
  for (const char c : query) press(expected, character(c));
  testkit::wait_until(
      [&] {
        expected.frame();
        return !expected.app->palette().search_pending();
      },
      120s);
  ASSERT_EQ(expected.app->palette().visible_entries().size(), 1u);
  press(expected, named(vorn_ui::NamedKey::Enter));
  ASSERT_TRUE(expected.app->palette().pending_confirmation());
  EXPECT_EQ(*expected.app->palette().pending_confirmation(),
            "Press Enter again to delete sheet Other and its 1,204 cells");
  const vorn_ui::Rect rect = palette_rect(expected);  // the rows and the line that asks
  vorn_ui::OffscreenRenderer asking(1280, 800);
  ASSERT_TRUE(asking.render_resilient(expected.frame(), expected.theme.colors.window));
  // Another key takes the question back: the list alone again.
  press(expected, character('x'));
  ASSERT_FALSE(expected.app->palette().pending_confirmation());
  vorn_ui::OffscreenRenderer listing(1280, 800);
  ASSERT_TRUE(listing.render_resilient(expected.frame(), expected.theme.colors.window));

  // One Enter: the palette asks, naming what goes, and nothing is deleted.
  ASSERT_TRUE(xdotool({"key", "ctrl+k"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", query}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  int difference = 0;
  ASSERT_TRUE(shows(asking, rect, &difference))
      << "the palette does not ask for a second Enter; " << difference << " pixels differ";
  EXPECT_EQ(sheet_ids().size(), 2u) << "one Enter deleted the sheet";
  // Another key cancels; the next Enter asks again and deletes nothing.
  ASSERT_TRUE(xdotool({"type", "x"}));
  ASSERT_TRUE(shows(listing, rect, &difference))
      << "another key did not cancel; " << difference << " pixels differ";
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(shows(asking, rect, &difference))
      << "the palette did not ask again; " << difference << " pixels differ";
  EXPECT_EQ(sheet_ids().size(), 2u) << "the Enter after a cancelled question deleted the sheet";
  // The second Enter deletes it.
  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_TRUE(testkit::wait_until([&] { return sheet_ids().size() == 1; }, 120s))
      << "the second Enter deleted nothing";
  EXPECT_EQ(sheet_ids().front(), sheet1_);
}

TEST_F(MenuKeysWindowTest, TheTabMenusDeleteAsksBeforeItDeletesASheetWithCells) {
  edit(actions::TabrinAction::add_sheet("Data"));
  const auto ids = sheet_ids();
  ASSERT_EQ(ids.size(), 2u);
  std::vector<actions::CellInput> cells;  // A1:C3 of Data
  for (std::uint32_t row = 0; row < 3; ++row)
    for (std::uint32_t col = 0; col < 3; ++col) cells.push_back({col, row, std::to_string(row * 3 + col), {}});
  edit(actions::TabrinAction::set_cells(1, ids[1], cells));
  const auto thread = actions::TabrinAction::put_comment(1, ids[1], 0, 0, 0, 0, "Ana", "Keep?");
  edit(thread);
  edit(actions::TabrinAction::reply_comment(1, ids[1], thread.get_if<actions::TabrinAction::PutComment>()->comment_id,
                                            "Bo", "Yes"));
  auto saved = saved_when([](automerge::Document& d) {
    return doc::sheet_names(d).size() == 2 && doc::read_comments(d, 1).size() == 1 &&
           doc::read_comments(d, 1)[0].replies.size() == 1;
  });
  ASSERT_TRUE(saved) << "the workbook was not saved";

  // Where the Data tab, its menu and the menu's Delete are, in the window's mirror.
  testing::Harness mirror = testing::Harness::with_document(std::move(*saved));
  mirror.frame();
  const vorn_ui::Rect tab = mirror.app->shell_layout().tabs.at(1).rect;
  mirror.app->open_tab_menu(1);
  vorn_ui::OffscreenRenderer menu(1280, 800);
  ASSERT_TRUE(menu.render_resilient(mirror.frame(), mirror.theme.colors.window));
  const vorn_ui::Rect menu_rect = mirror.app->menus().tab_menu_rect();
  const auto& items = mirror.app->menus().tab_menu_items();
  const auto entry = std::find_if(items.begin(), items.end(), [](const TabMenuItem& i) {
    return i.command.kind == model::SheetTabMenuKind::Delete;
  });
  ASSERT_NE(entry, items.end());
  const vorn_ui::Rect delete_rect = entry->rect;

  ASSERT_TRUE(testkit::WindowFixture::click(program_, static_cast<int>((tab.left + tab.right) / 2), static_cast<int>((tab.top + tab.bottom) / 2), 3));
  int difference = 0;
  ASSERT_TRUE(shows(menu, menu_rect, &difference, 0, 60s)) << "the tab menu did not open; " << difference;
  // The first click asks, naming what goes; the menu stays open and the sheet stays.
  ASSERT_TRUE(click(delete_rect));
  ASSERT_TRUE(pill_reads("Click Delete again to delete sheet Data, its 9 cells and 1 comment thread with 1 reply"))
      << "the status does not name what goes; " << log("tabrin.log");
  EXPECT_TRUE(shows(menu, menu_rect, &difference, 0, 60s)) << "the tab menu closed; " << difference;
  EXPECT_EQ(sheet_ids().size(), 2u) << "one click deleted the sheet";
  // The second click deletes it.
  ASSERT_TRUE(click(delete_rect));
  EXPECT_TRUE(testkit::wait_until([&] { return sheet_ids().size() == 1; }, 60s)) << "the second click deleted nothing";
  EXPECT_EQ(sheet_ids().front(), sheet1_);
  EXPECT_TRUE(pill_reads("Deleted sheet"));
}

TEST_F(MenuKeysWindowTest, ACommentCardsDeleteAsksBeforeItDeletesTheThread) {
  const auto thread = actions::TabrinAction::put_comment(0, sheet1_, 1, 3, 3, 3, "Ana", "Check row four");
  const std::string thread_id = thread.get_if<actions::TabrinAction::PutComment>()->comment_id;
  edit(thread);
  edit(actions::TabrinAction::reply_comment(0, sheet1_, thread_id, "Bo", "Checked"));
  edit(actions::TabrinAction::reply_comment(0, sheet1_, thread_id, "Cy", "Twice"));
  auto saved = saved_when([](automerge::Document& d) {
    const auto threads = doc::read_comments(d, 0);
    return threads.size() == 1 && threads[0].replies.size() == 2;
  });
  ASSERT_TRUE(saved) << "the workbook was not saved";
  testing::Harness mirror = testing::Harness::with_document(std::move(*saved));
  mirror.frame();
  vorn_ui::OffscreenRenderer card(1280, 800);
  ASSERT_TRUE(card.render_resilient(mirror.frame(), mirror.theme.colors.window));
  const auto& targets = mirror.app->annotation_targets();
  const auto target = std::find_if(targets.begin(), targets.end(), [](const AnnotationTarget& t) {
    return t.command.kind == AnnotationCommand::Kind::DeleteComment;
  });
  ASSERT_NE(target, targets.end());
  const vorn_ui::Rect delete_rect = target->rect;
  int difference = 0;
  ASSERT_TRUE(shows(card, delete_rect, &difference, 0, 60s)) << "the comment card is not shown; " << difference;

  const std::string resource = "tabrin.comment:" + sheet1_ + ":" + thread_id;
  ASSERT_TRUE(listed(resource)) << "the thread is not listed to clients";
  ASSERT_TRUE(click(delete_rect));
  ASSERT_TRUE(pill_reads("Click Delete again to delete the comment on B4 and its 2 replies"))
      << "the status does not name what goes; " << log("tabrin.log");
  EXPECT_TRUE(listed(resource)) << "one click deleted the thread";
  ASSERT_TRUE(click(delete_rect));
  EXPECT_TRUE(testkit::wait_until([&] { return !listed(resource); }, 60s)) << "the second click deleted nothing";
  EXPECT_TRUE(saved_when([](automerge::Document& d) { return doc::read_comments(d, 0).empty(); }))
      << "the deletion was not saved";
}

}  // namespace
}  // namespace tabrin::app
