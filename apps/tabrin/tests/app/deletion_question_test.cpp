// Deletions that cannot be taken back ask first, the same way on every road (the palette by key or
// by a press of its row's control, the sheet-tab menu and the card buttons by click or by their
// control), and the question names everything that goes: cells, charts, comment threads with their
// replies. A sheet holding nothing of the user's goes at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/deletion_question.hpp"
#include "doc/writer.hpp"
#include "interaction_util.hpp"

namespace tabrin::app {
namespace {

using namespace testing;
using A = actions::TabrinAction;

// Data: A1:E6 filled, a chart over F4:G8 ("Starts") and one over A2:B6 ("Across"), a thread on
// B4:D4 with two replies and one on B4:D9 with none. Empty: nothing. Charted: only a chart.
struct Workbook {
  Harness h;
  std::string data, empty, charted, starts, across, on_row, over_rows, lone_chart;

  Workbook() : h(make()) {
    data = h.app->sheet_id_at(0);
    empty = h.app->sheet_id_at(1);
    charted = h.app->sheet_id_at(2);
    std::vector<actions::CellInput> cells;
    for (std::uint32_t row = 0; row < 6; ++row)
      for (std::uint32_t col = 0; col < 5; ++col) cells.push_back({col, row, std::to_string(row * 5 + col), {}});
    dispatch(A::set_cells(0, data, cells));
    starts = chart(dispatch(A::new_chart(0, data, "Starts", false, 5, 3, 6, 7)));
    across = chart(dispatch(A::new_chart(0, data, "Across", true, 0, 1, 1, 5)));
    on_row = thread(dispatch(A::put_comment(0, data, 1, 3, 3, 3, "Ana", "Row four")));
    over_rows = thread(dispatch(A::put_comment(0, data, 1, 3, 3, 8, "Bo", "Spans")));
    dispatch(A::reply_comment(0, data, on_row, "Cy", "One"));
    dispatch(A::reply_comment(0, data, on_row, "Di", "Two"));
    lone_chart = chart(dispatch(A::new_chart(2, charted, "Alone", false, 0, 0, 0, 0)));
    h.frame();
  }
  static Harness make() {
    automerge::Document doc;
    for (const char* name : {"Data", "Empty", "Charted"}) EXPECT_TRUE(doc::add_default_sheet(doc, name));
    (void)doc.commit();
    Harness h = Harness::with_document(std::move(doc));
    h.frame();
    return h;
  }
  A dispatch(A action) {
    EXPECT_TRUE(h.app->dispatch(h.doc(), action)) << h.app->status();
    return action;
  }
  static std::string chart(const A& a) { return a.get_if<A::PutChart>()->chart_id; }
  static std::string thread(const A& a) { return a.get_if<A::PutComment>()->comment_id; }
};

TEST(DeletionQuestion, NamesEverythingTheDeletionTakes) {
  Workbook w;
  const struct {
    const char* name;
    A action;
    std::optional<std::string> question;
  } cases[] = {
      {"row 4", A{A::DeleteRow{0, w.data, 3}},
       "Press Enter again to delete row 4, its 5 cells, 1 chart and 1 comment thread with 2 replies"},
      {"row 2", A{A::DeleteRow{0, w.data, 1}}, "Press Enter again to delete row 2, its 5 cells and 1 chart"},
      {"an empty row still moves the rest", A{A::DeleteRow{0, w.data, 19}}, "Press Enter again to delete row 20"},
      {"column G", A{A::DeleteColumn{0, w.data, 6}}, "Press Enter again to delete column G and its 1 chart"},
      {"column C", A{A::DeleteColumn{0, w.data, 2}}, "Press Enter again to delete column C and its 6 cells"},
      {"sheet Data", A{A::DeleteSheet{0, w.data}},
       "Press Enter again to delete sheet Data, its 30 cells, 2 charts and 2 comment threads with 2 replies"},
      {"a sheet with only a chart", A{A::DeleteSheet{2, w.charted}},
       "Press Enter again to delete sheet Charted and its 1 chart"},
      {"an empty sheet", A{A::DeleteSheet{1, w.empty}}, std::nullopt},
      {"a chart", A{A::DeleteChart{0, w.data, w.starts}}, "Press Enter again to delete chart Starts"},
      {"a thread with replies", A{A::DeleteComment{0, w.data, w.on_row}},
       "Press Enter again to delete the comment on B4 and its 2 replies"},
      {"a thread without", A{A::DeleteComment{0, w.data, w.over_rows}},
       "Press Enter again to delete the comment on B4"},
      {"a chart that is gone", A{A::DeleteChart{0, w.data, w.lone_chart}}, std::nullopt},
      {"a sheet that is gone", A{A::DeleteSheet{0, "00000000-0000-4000-8000-000000000000"}}, std::nullopt},
      {"no deletion", A::set_cell(0, w.data, 0, 0, "x", std::nullopt), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deletion_question(w.h.doc(), c.action, kPressEnter), c.question) << c.name;
    EXPECT_EQ(deletion_question(w.h.doc(), c.action, kClickDelete).has_value(), c.question.has_value()) << c.name;
  }
  EXPECT_EQ(deletion_question(w.h.doc(), A{A::DeleteRow{0, w.data, 0}}, kClickDelete),
            "Click Delete again to delete row 1 and its 5 cells");

  // The last sheet stays whatever is asked: nothing to ask about.
  Harness one = Harness::with_document([] {
    automerge::Document doc;
    EXPECT_TRUE(doc::add_default_sheet(doc, "Only"));
    return doc;
  }());
  one.frame();
  ASSERT_TRUE(one.app->dispatch(one.doc(), A::set_cell(0, one.app->sheet_id_at(0), 0, 0, "x", std::nullopt)));
  EXPECT_EQ(deletion_question(one.doc(), A{A::DeleteSheet{0, one.app->sheet_id_at(0)}}, kPressEnter), std::nullopt);
}

// Presses the tab's menu open and its Delete entry.
void tab_menu_delete(Harness& h, std::size_t tab) {
  send(h, press(centre(h.app->shell_layout().tabs.at(tab).rect), vorn_ui::buttons::kRight));
  const auto& items = h.app->menus().tab_menu_items();
  const auto entry = std::find_if(items.begin(), items.end(), [](const TabMenuItem& i) {
    return i.command.kind == model::SheetTabMenuKind::Delete;
  });
  ASSERT_NE(entry, items.end());
  send(h, press(centre(entry->rect)));
}

// The Delete entry of the tab menu that is open.
void press_open_menu_delete(Harness& h) {
  const auto& items = h.app->menus().tab_menu_items();
  const auto entry = std::find_if(items.begin(), items.end(), [](const TabMenuItem& i) {
    return i.command.kind == model::SheetTabMenuKind::Delete;
  });
  ASSERT_NE(entry, items.end()) << "the tab menu is not open";
  send(h, press(centre(entry->rect)));
}

TEST(DeletionQuestion, TheTabMenuAsksAndTheSameEntryAgainDeletes) {
  Workbook w;
  Harness& h = w.h;
  const std::string asked =
      "Click Delete again to delete sheet Data, its 30 cells, 2 charts and 2 comment threads with 2 replies";
  ASSERT_NO_FATAL_FAILURE(tab_menu_delete(h, 0));
  EXPECT_EQ(h.app->sheet_names().size(), 3u) << "one click deleted the sheet";
  EXPECT_EQ(h.app->status(), asked);
  EXPECT_EQ(h.app->menus().tab_menu(), std::optional<std::size_t>(0)) << "the menu did not stay open";

  // A press anywhere else takes the question back: the next Delete asks again.
  send(h, press(cell_centre(h, "H12")));
  EXPECT_FALSE(h.app->menus().tab_menu());
  EXPECT_EQ(h.app->status(), "Nothing was deleted");
  ASSERT_NO_FATAL_FAILURE(tab_menu_delete(h, 0));
  EXPECT_EQ(h.app->sheet_names().size(), 3u);
  EXPECT_EQ(h.app->status(), asked);
  // So does a key.
  send(h, named(vorn_ui::NamedKey::Escape));
  EXPECT_FALSE(h.app->asked_deletion());
  ASSERT_NO_FATAL_FAILURE(tab_menu_delete(h, 0));
  EXPECT_EQ(h.app->sheet_names().size(), 3u);

  // The same entry again deletes.
  ASSERT_NO_FATAL_FAILURE(press_open_menu_delete(h));
  h.frame();
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Empty", "Charted"}));
  EXPECT_EQ(h.app->status(), "Deleted sheet");

  // A sheet holding nothing of the user's goes on the first click.
  ASSERT_NO_FATAL_FAILURE(tab_menu_delete(h, 0));
  h.frame();
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Charted"}));
  EXPECT_EQ(h.app->status(), "Deleted sheet");
}

TEST(DeletionQuestion, ACardDeleteAsksAndAChangeInBetweenAsksAgain) {
  Workbook w;
  Harness& h = w.h;
  const auto delete_target = [&] {
    h.frame();
    const auto& targets = h.app->annotation_targets();
    const auto found = std::find_if(targets.begin(), targets.end(), [](const AnnotationTarget& t) {
      return t.command.kind == AnnotationCommand::Kind::DeleteComment;
    });
    EXPECT_NE(found, targets.end());
    return found == targets.end() ? vorn_ui::Rect{} : found->rect;
  };
  const std::string thread = h.app->comments().front().comment_id;
  const std::size_t replies = h.app->comments().front().replies.size();
  // The card shows the first thread; both are anchored on B4, one with two replies.
  const auto question = [](std::size_t n) {
    return "Click Delete again to delete the comment on B4" +
           (n == 0 ? std::string{} : " and its " + std::to_string(n) + (n == 1 ? " reply" : " replies"));
  };
  const std::string asked = question(replies);
  send(h, press(centre(delete_target())));
  EXPECT_EQ(h.app->comments().size(), 2u) << "one click deleted the thread";
  EXPECT_EQ(h.app->status(), asked);

  // A reply added by another client in between changes what goes: the click asks again.
  w.dispatch(A::reply_comment(0, w.data, thread, "Ed", "Late"));
  h.frame();
  send(h, press(centre(delete_target())));
  EXPECT_EQ(h.app->comments().size(), 2u) << "the question did not name the new reply";
  EXPECT_EQ(h.app->status(), question(replies + 1));
  send(h, press(centre(delete_target())));
  h.frame();
  EXPECT_EQ(h.app->comments().size(), 1u);
  EXPECT_EQ(h.app->status(), "Deleted comment");
}

// A press of a palette row through its control (as an assistive technology makes it) chooses the
// row as a click does: a destructive row asks, its control then reads the question, and the next
// press runs it. A row of a palette that has closed runs nothing.
TEST(DeletionQuestion, APaletteRowPressedThroughItsControlAsksFirst) {
  Workbook w;
  Harness& h = w.h;
  send(h, key("k"), kCtrl);
  for (const char c : std::string("delete sheet data")) send(h, key(std::string(1, c)));
  ASSERT_EQ(h.app->palette().visible_entries().size(), 1u);
  const std::string row = std::string(vorn_ui::CommandPalette::kRowControlPrefix) + "0";
  ASSERT_EQ(h.app->control_action_bindings().at(0).control_id, row);
  EXPECT_EQ(h.app->control_action_bindings().at(0).label, "Delete sheet");

  const std::string asked =
      "Press Enter again to delete sheet Data, its 30 cells, 2 charts and 2 comment threads with 2 replies";
  EXPECT_TRUE(h.app->bound_controls(h.state, row, vorn_ui::controls::ActivationRequest::Activate));
  EXPECT_FALSE(h.app->take_palette_request()) << "one press ran the deletion";
  ASSERT_TRUE(h.app->palette().pending_confirmation());
  EXPECT_EQ(*h.app->palette().pending_confirmation(), asked);
  EXPECT_EQ(h.app->control_action_bindings().at(0).label, asked);
  EXPECT_TRUE(h.app->bound_controls(h.state, row, vorn_ui::controls::ActivationRequest::Activate));
  const auto request = h.app->take_palette_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->address.action_id, "delete");
  EXPECT_EQ(A::deserialize(request->encoded.payload).value(), (A{A::DeleteSheet{0, w.data}}));

  ASSERT_FALSE(h.app->palette().is_open());
  const auto heads = h.doc().heads();
  EXPECT_TRUE(h.app->bound_controls(h.state, row, vorn_ui::controls::ActivationRequest::Activate));
  EXPECT_FALSE(h.app->take_palette_request());
  EXPECT_EQ(h.app->status(), "That command palette row is no longer shown");
  EXPECT_EQ(h.doc().heads(), heads);
}

}  // namespace
}  // namespace tabrin::app
