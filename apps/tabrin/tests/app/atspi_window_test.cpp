// The real program read by a real assistive-technology client (pyatspi, atspi_client.py) under a
// virtual X display, with a private session bus from which the accessibility bus and its registry
// are started on demand: the client finds the application and its window, reads toolbar buttons,
// the formula bar, the worksheet and its cells, hears the focus move and a cell's text change as
// keys are pressed, and adds a sheet by invoking a button's action; a destructive palette row pressed
// through the bus asks before it runs. Skips only when Xvfb, xdotool, dbus-daemon or pyatspi is
// missing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "doc/reader.hpp"
#include "tabrin_window.hpp"
#include "testkit/process.hpp"

namespace tabrin::app {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* kPython = "/usr/bin/python3";  // the system's, which has pyatspi

class AtspiWindowTest : public testing::TabrinWindowTest {
 protected:
  void SetUp() override {
    peers_.push_back("dbus-daemon");
    TabrinWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TABRIN_NEED_PEER(testkit::missing_python_module("pyatspi"));
    xdotool_ = testkit::find_program("xdotool")->string();

    // A private session bus; it starts the accessibility bus's launcher when the window asks.
    bus_ = start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"}, "bus.log");
    ASSERT_GT(bus_, 0);
    ASSERT_TRUE(testkit::wait_until([&] { return log("bus.log").find('\n') != std::string::npos; }, 30s))
        << "the session bus did not start";
    std::string address = log("bus.log");
    address.erase(address.find('\n'));
    extra_env_ = {"DBUS_SESSION_BUS_ADDRESS=" + address, "-AT_SPI_BUS_ADDRESS", "-NO_AT_BRIDGE"};
    ASSERT_NO_FATAL_FAILURE(open_window());
  }

  void TearDown() override {
    if (program_ > 0) finish(program_, SIGTERM);
    program_ = -1;
    if (bus_ > 0) finish(bus_, SIGTERM);
    TabrinWindowTest::TearDown();
  }

  std::optional<automerge::Document> saved_with_sheets(std::size_t sheets) const {
    return saved_when([&](automerge::Document& doc) { return doc::sheet_names(doc).size() == sheets; }, 60s);
  }

  std::string xdotool_;
  pid_t bus_ = -1;
};

TEST_F(AtspiWindowTest, AClientReadsTheTreeHearsChangesAndInvokesActions) {
  const auto out = testkit::run({kPython, TABRIN_APP_TEST_DIR "/atspi_client.py", xdotool_}, env());
  ASSERT_TRUE(out.has_value()) << "the client did not run";
  json seen = json::parse(*out);  // not const: a member the client did not reach reads as null
  SCOPED_TRACE(seen.dump(1));
  SCOPED_TRACE(log("tabrin.log"));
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
  // Focus on AutoSum and on "Add sheet" moves the focus there and runs neither; their actions
  // still press. While a cell is edited only the formula bar is focused.
  EXPECT_EQ(seen["autosum_focus"], true);
  EXPECT_EQ(seen["add_sheet_focus"], true);
  EXPECT_EQ(seen["a3_text_after_focus"], "");
  EXPECT_EQ(seen["tabs_after_focus"], json({"Sheet1", "Sheet2"}));
  EXPECT_EQ(seen["focused_after_focus"], json({"Add sheet"}));
  EXPECT_EQ(seen["focused_while_editing"], json({"Formula bar"}));
  EXPECT_EQ(seen["autosum_done"], true);
  EXPECT_EQ(seen["a3_text_after_autosum"], "3 (input: =SUM(A1:A2))");
  auto saved = saved_when(
      [&](automerge::Document& doc) {
        return doc::sheet_names(doc).size() == 2 &&
               doc::read_sheet(doc, 1, model::Currency::USD).raw.contains({0, 2});
      },
      60s);
  ASSERT_TRUE(saved.has_value()) << "the sum on the added sheet was not saved";
  EXPECT_EQ(doc::sheet_names(*saved).size(), 2u);
  EXPECT_EQ(doc::read_sheet(*saved, 0, model::Currency::USD).raw.at({0, 1}), "banana");
  EXPECT_EQ(doc::read_sheet(*saved, 1, model::Currency::USD).raw.at({0, 2}), "=SUM(A1:A2)");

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
      xdotool_output({"getwindowgeometry", "--shell", std::to_string(window(program_))});
  ASSERT_TRUE(geometry.has_value()) << "no window geometry";
  auto field = [&](const std::string& name) {
    const auto at = geometry->find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry->substr(at + name.size() + 1));
  };
  EXPECT_EQ(table[0], field("X")) << *geometry;
  EXPECT_EQ(table[2], field("WIDTH")) << *geometry;
  EXPECT_GT(table[1], field("Y")) << *geometry;
  EXPECT_LE(table[1] + table[3], field("Y") + field("HEIGHT")) << *geometry;
  // The toolbar spans the window's width above the worksheet; the column headers lie across its
  // top, right above A1.
  ASSERT_EQ(seen["toolbar_extents"].size(), 4u);
  ASSERT_EQ(seen["headers_extents"].size(), 4u);
  const auto toolbar = seen["toolbar_extents"].get<std::vector<int>>();
  const auto headers = seen["headers_extents"].get<std::vector<int>>();
  EXPECT_EQ(toolbar[0], field("X"));
  EXPECT_EQ(toolbar[1], field("Y"));
  EXPECT_EQ(toolbar[2], field("WIDTH"));
  EXPECT_GT(toolbar[3], 0);
  EXPECT_LE(toolbar[1] + toolbar[3], table[1]);
  EXPECT_EQ(headers[0], table[0]);
  EXPECT_EQ(headers[1], table[1]);
  EXPECT_EQ(headers[1] + headers[3], a1[1]);
  EXPECT_GT(headers[0] + headers[2], a1[0] + a1[2]);
}

// The palette's "Delete row" pressed through the bus asks first, as a second Enter would be asked
// for: the pressed control reads the question, which names the row's cells and the comment thread
// anchored in it with its replies, and the row stays; the second press deletes the row and the
// thread with it.
TEST_F(AtspiWindowTest, APaletteRowPressedThroughTheBusAsksFirst) {
  const std::string sheet = sheet_ids().at(0);
  std::vector<actions::CellInput> cells{{0, 3, "doomed", {}}, {0, 4, "next", {}}};
  for (std::uint32_t col = 1; col < 5; ++col) cells.push_back({col, 3, std::to_string(col), {}});
  edit(actions::TabrinAction::set_cells(0, sheet, cells));
  const auto thread = actions::TabrinAction::put_comment(0, sheet, 1, 3, 3, 3, "Ana", "Row four");
  const std::string thread_id = thread.get_if<actions::TabrinAction::PutComment>()->comment_id;
  edit(thread);
  edit(actions::TabrinAction::reply_comment(0, sheet, thread_id, "Bo", "One"));
  edit(actions::TabrinAction::reply_comment(0, sheet, thread_id, "Cy", "Two"));
  go_to("A4");
  ASSERT_TRUE(wait_selection("tabrin.range:" + sheet + ":A4"));

  const auto out =
      testkit::run({kPython, TABRIN_APP_TEST_DIR "/atspi_client.py", xdotool_, "palette-delete-row"}, env());
  ASSERT_TRUE(out.has_value()) << "the client did not run";
  json seen = json::parse(*out);
  SCOPED_TRACE(seen.dump(1));
  SCOPED_TRACE(log("tabrin.log"));
  EXPECT_FALSE(seen.contains("error")) << seen.value("error", "");
  EXPECT_EQ(seen["doomed_cell"], "A4");
  EXPECT_EQ(seen["first_press_done"], true);
  EXPECT_EQ(seen["question"], "Press Enter again to delete row 4, its 5 cells and 1 comment thread with 2 replies");
  EXPECT_EQ(seen["doomed_after_first_press"], "doomed") << "one press deleted the row";
  EXPECT_EQ(seen["second_press_done"], true);
  EXPECT_EQ(seen["doomed_after_second_press"], "next");

  auto saved = saved_when([](automerge::Document& doc) { return doc::cell_raw(doc, 0, 0, 3) == "next"; }, 60s);
  ASSERT_TRUE(saved.has_value()) << "the deleted row was not saved";
  EXPECT_TRUE(doc::read_comments(*saved, 0).empty()) << "the thread anchored in the row stayed";
  EXPECT_EQ(doc::read_sheet(*saved, 0, model::Currency::USD).raw.size(), 1u);
}

}  // namespace
}  // namespace tabrin::app
