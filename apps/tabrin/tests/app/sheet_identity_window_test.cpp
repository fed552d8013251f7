// The real program under a virtual X display: what the user types stays on the sheet it was typed
// on. A 65,536-cell CSV import that finishes while a long text is being typed into Sheet1!D7 does
// not switch sheets (every key lands in D7, the status pill names where the import went); a client
// deleting an earlier sheet while the user types in a later one leaves the edit on its own sheet;
// keys typed on after a client deleted the very sheet being edited reach no other sheet until a
// navigation key; and "+" after a deletion gives a name no sheet has. Skips only when no X server
// can be started.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "harness.hpp"
#include "tabrin_window.hpp"
#include "testkit/process.hpp"
#include "vorn_ui/offscreen.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using A = actions::TabrinAction;

std::string raw_at(automerge::Document& doc, std::size_t sheet, std::uint32_t col, std::uint32_t row) {
  return doc::cell_raw(doc, sheet, col, row).value_or("");
}

class SheetIdentityWindow : public testing::TabrinWindowTest {
 protected:
  // The sheets' names as the window lists them to clients (the labels of its sheet resources).
  std::vector<std::string> sheet_labels() {
    const json reply = ask({{"id", "labels" + std::to_string(++asks_)}, {"resources", "actions"}});
    std::vector<std::string> out;
    if (!reply.is_object() || !reply.contains("resources") || reply["resources"].empty()) return out;
    for (const auto& sheet : reply["resources"][0]["children"])
      out.push_back(sheet["label"].get<std::string>());
    return out;
  }
  bool type(const std::string& text) { return xdotool({"type", "--delay", "60", text}); }
  // Moves the pointer to a point of the window (layout units are pixels at scale 1).
  bool point_at(int x, int y) {
    return xdotool(
        {"mousemove", "--window", std::to_string(window(program_)), std::to_string(x), std::to_string(y)});
  }
};

TEST_F(SheetIdentityWindow, TypingWhileALargeImportFinishesStaysInItsCell) {
  const std::string where = "Imported 65536 cells from .csv big.csv into sheet big; Control+K opens it";
  const testing::ExpectedPill pill = testing::expected_pill(where);
  ASSERT_GT(pill.box.right - pill.box.left, 100) << "the expected pill was not found";
  ASSERT_GT(pill.text_pixels, 100u);

  const fs::path csv = root() / "big.csv";
  {
    std::ofstream out(csv);
    for (int r = 0; r < 256; ++r)
      for (int c = 0; c < 256; ++c) out << r * 256 + c << (c == 255 ? "\n" : ",");
  }
  ASSERT_NO_FATAL_FAILURE(open_window());
  const std::string sheet1 = sheet_ids().at(0);
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+g"}));
  ASSERT_TRUE(type("D7"));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(wait_selection("tabrin.range:" + sheet1 + ":D7"));
  // The pointer over the pill's place keeps the pill shown for as long as the test looks.
  ASSERT_TRUE(point_at(pill.box.right - 4, pill.box.top + 2));

  // The edit is open when the import is asked for; typing goes on until the import has finished,
  // and a little after.
  std::string typed = "Quarterly figures";
  ASSERT_TRUE(type(typed));
  ASSERT_TRUE(
      client_.send(request("import", vorn_actions::OperationKind::Effect,
                           actions::encode_operation(actions::TabrinOperation::ImportCsv{csv.string()}))));
  const auto deadline = std::chrono::steady_clock::now() + 240s;
  json finished;
  for (int chunk = 0; std::chrono::steady_clock::now() < deadline; ++chunk) {
    const std::string more = " part" + std::to_string(chunk);
    ASSERT_TRUE(type(more));
    typed += more;
    if (!(finished = client_.await("import", 1, 10ms)).is_null()) break;
  }
  ASSERT_FALSE(finished.is_null()) << "the import did not finish; " << log("tabrin.log");
  EXPECT_EQ(finished, json({{"id", "import"}, {"result", "succeeded"}, {"code", ""}, {"message", ""}}));
  const std::string after = " checked";
  ASSERT_TRUE(type(after));
  typed += after;

  // The status pill says where the imported sheet went.
  std::size_t differing = pill.text.size();
  testkit::wait_until(
      [&] {
        const auto shown = capture(program_);
        if (shown) differing = testing::text_mismatch(*shown, pill);
        return differing <= pill.text_pixels / 20;
      },
      60s);
  EXPECT_LE(differing, pill.text_pixels / 20) << "the status pill does not read \"" << where << "\"";

  ASSERT_TRUE(xdotool({"key", "Return"}));
  // Still on Sheet1, the cursor moved down from D7 by Return.
  EXPECT_TRUE(wait_selection("tabrin.range:" + sheet1 + ":D8"));
  auto saved = saved_when([&](automerge::Document& doc) {
    return doc::existing_sheet_count(doc) == 2 && raw_at(doc, 0, 3, 6) == typed;
  });
  ASSERT_TRUE(saved) << "every key did not land in Sheet1!D7";
  EXPECT_EQ(doc::sheet_names(*saved), (std::vector<std::string>{"Sheet1", "big"}));
  EXPECT_EQ(raw_at(*saved, 1, 255, 255), "65535");
  EXPECT_EQ(raw_at(*saved, 1, 0, 0), "0");  // the imported A1 got none of the keys
  EXPECT_EQ(raw_at(*saved, 1, 3, 6), std::to_string(6 * 256 + 3));
}

TEST_F(SheetIdentityWindow, AClientDeletingAnEarlierSheetLeavesTheEditOnItsOwnSheet) {
  const std::vector<std::string> names{"One", "Two", "Three", "Four", "Five"};
  {
    automerge::Document doc;
    for (const auto& name : names) ASSERT_TRUE(doc::add_default_sheet(doc, name));
    (void)doc.commit();
    seed_workbook(doc);
  }
  ASSERT_NO_FATAL_FAILURE(open_window());
  const std::vector<std::string> ids = sheet_ids();
  ASSERT_EQ(ids.size(), 5u);
  // The fourth sheet, D7.
  const std::string id = "show";
  ASSERT_EQ(ask(request(id, vorn_actions::OperationKind::View,
                        actions::encode_operation(actions::TabrinOperation::RevealCell{ids[3], 3, 6}))),
            json({{"id", id}, {"result", "done"}}));
  ASSERT_TRUE(wait_selection("tabrin.range:" + ids[3] + ":D7"));
  ASSERT_TRUE(type("typed in"));
  edit(A{A::DeleteSheet{1, ids[1]}});
  ASSERT_TRUE(type(" Four"));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_TRUE(wait_selection("tabrin.range:" + ids[3] + ":D8"));
  auto saved = saved_when([&](automerge::Document& doc) {
    const auto four = doc::sheet_index_by_id(doc, ids[3]);
    return doc::existing_sheet_count(doc) == 4 && four && raw_at(doc, *four, 3, 6) == "typed in Four";
  });
  ASSERT_TRUE(saved) << "the edit did not land on its own sheet";
  EXPECT_EQ(doc::sheet_names(*saved), (std::vector<std::string>{"One", "Three", "Four", "Five"}));
  for (std::size_t pos : {0u, 1u, 3u}) EXPECT_EQ(raw_at(*saved, pos, 3, 6), "") << names[pos];
}

TEST_F(SheetIdentityWindow, KeysTypedOnAfterAClientDeletesTheEditedSheetChangeNoOtherSheet) {
  const std::string lost = "Sheet Notes was deleted; the edit of D11 was not saved";
  const testing::ExpectedPill pill = testing::expected_pill(lost);
  ASSERT_GT(pill.box.right - pill.box.left, 100) << "the expected pill was not found";
  ASSERT_GT(pill.text_pixels, 100u);
  {
    automerge::Document doc;
    ASSERT_TRUE(doc::add_default_sheet(doc, "Data"));
    ASSERT_TRUE(doc::add_default_sheet(doc, "Notes"));
    ASSERT_TRUE(doc::set_cell_raw(doc, 0, 0, 0, "0"));
    ASSERT_TRUE(doc::set_cell_raw(doc, 0, 1, 0, "keep"));
    (void)doc.commit();
    seed_workbook(doc);
  }
  ASSERT_NO_FATAL_FAILURE(open_window());
  const std::vector<std::string> ids = sheet_ids();
  ASSERT_EQ(ids.size(), 2u);
  // The formula bar where the same code lays it out: it shows the editor's text once an edit is open.
  testing::Harness mirror = testing::Harness::sample();
  mirror.frame();
  const vorn_ui::Rect formula_bar = mirror.app->shell_layout().formula_bar;
  const auto editing = [&] {
    const auto shown = capture(program_);
    return shown && testing::ink(*shown, formula_bar) > 10;
  };

  // Notes!D11 (empty), then an edit opened on it.
  ASSERT_EQ(ask(request("show", vorn_actions::OperationKind::View,
                        actions::encode_operation(actions::TabrinOperation::RevealCell{ids[1], 3, 10}))),
            json({{"id", "show"}, {"result", "done"}}));
  ASSERT_TRUE(wait_selection("tabrin.range:" + ids[1] + ":D11"));
  ASSERT_FALSE(editing()) << "the formula bar shows text before anything was typed";
  ASSERT_TRUE(type("draft"));
  ASSERT_TRUE(testkit::wait_until(editing, 120s)) << "the edit did not open";

  // A client deletes Notes under the edit. The user types on without a pause (xdotool in the
  // background, a key every 80 ms) until the window reports the lost edit, and a little after; the
  // pointer over the pill's place keeps the pill up while the test looks.
  ASSERT_TRUE(point_at(pill.box.right - 4, pill.box.top + 2));
  edit(A{A::DeleteSheet{1, ids[1]}});
  pid_t typist = -1;
  const auto keep_typing = [&] {
    if (typist > 0 && !testkit::ended(typist)) return true;
    typist = testkit::spawn({"xdotool", "type", "--delay", "80", std::string(30, 'x')}, env(),
                            {.out = testkit::kDiscard, .err = testkit::kDiscard});
    return typist > 0;
  };
  std::size_t differing = pill.text.size();
  const bool reported = testkit::wait_until(
      [&] {
        if (!keep_typing()) return false;
        const auto shown = testing::grab_pill(display(), window(program_), pill);
        if (shown) differing = testing::text_mismatch(*shown, pill);
        return differing <= pill.text_pixels / 20;
      },
      120s);
  ASSERT_TRUE(reported) << "the status pill does not read \"" << lost << "\"";
  ASSERT_EQ(testkit::wait_exit(typist, 60s), 0);
  // At once, more of the same: text, a correction, Return, Tab.
  ASSERT_TRUE(type("text"));
  ASSERT_TRUE(keys({"BackSpace", "Return", "=more", "Tab"}));

  // A navigation key first; then typing edits the sheet shown. Down from A1 lands on A2 only when
  // neither Return nor Tab moved the cursor before.
  ASSERT_TRUE(keys({"Down"}));
  ASSERT_TRUE(wait_selection("tabrin.range:" + ids[0] + ":A2")) << "now " << selection().value_or("none");
  ASSERT_TRUE(type("7"));
  ASSERT_TRUE(keys({"Return"}));
  auto saved = saved_when([&](automerge::Document& doc) {
    return doc::existing_sheet_count(doc) == 1 && raw_at(doc, 0, 0, 1) == "7";
  });
  ASSERT_TRUE(saved) << "the edit after the navigation key was not saved";
  EXPECT_EQ(doc::sheet_names(*saved), std::vector<std::string>{"Data"});
  using Cells = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;
  Cells cells;
  for (const auto& [at, text] : doc::read_sheet(*saved, 0, model::Currency::USD).raw)
    cells[{at.col, at.row}] = text;
  EXPECT_EQ(cells, (Cells{{{0, 0}, "0"}, {{1, 0}, "keep"}, {{0, 1}, "7"}}))
      << "a key typed for the lost edit reached Data";
}

TEST_F(SheetIdentityWindow, AddingASheetAfterADeletionTakesAnUnusedName) {
  ASSERT_NO_FATAL_FAILURE(open_window());
  edit(A::add_sheet("Sheet2"));
  edit(A::add_sheet("Sheet3"));
  edit(A{A::DeleteSheet{1, sheet_ids().at(1)}});
  ASSERT_EQ(sheet_labels(), (std::vector<std::string>{"Sheet1", "Sheet3"}));
  // A client cannot take a name either.
  const std::string id = "clash";
  EXPECT_EQ(ask(request(id, vorn_actions::OperationKind::Document,
                        actions::encode_action(A{A::RenameSheet{0, sheet_ids().at(0), "sheet3"}}))),
            json({{"id", id}, {"result", "error"}, {"message", "A sheet named sheet3 already exists"}}));

  // "+" in the tab strip, where the same code lays it out for these two sheets.
  automerge::Document mirror_doc;
  ASSERT_TRUE(doc::add_default_sheet(mirror_doc, "Sheet1"));
  ASSERT_TRUE(doc::add_default_sheet(mirror_doc, "Sheet3"));
  testing::Harness mirror = testing::Harness::with_document(std::move(mirror_doc));
  mirror.frame();
  ASSERT_TRUE(click(mirror.app->shell_layout().add_sheet));
  ASSERT_TRUE(testkit::wait_until([&] { return sheet_labels().size() == 3; }, 60s));
  EXPECT_EQ(sheet_labels(), (std::vector<std::string>{"Sheet1", "Sheet3", "Sheet4"}));
}

}  // namespace
}  // namespace tabrin::app
