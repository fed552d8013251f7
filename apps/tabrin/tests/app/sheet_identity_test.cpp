// The active sheet and an open cell edit belong to a sheet, not to a position: sheets deleted,
// inserted or moved by another client leave the edit on its own sheet, and an edit whose sheet is
// deleted is reported instead of landing on the sheet that took its place. An import that
// finishes while the user types leaves the active sheet alone. New sheets and renames keep every
// name unique.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/interchange_jobs.hpp"
#include "doc/apply.hpp"
#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "interaction_util.hpp"
#include "interchange/csv.hpp"

namespace tabrin::app {
namespace {

using namespace testing;
using A = actions::TabrinAction;
using namespace std::chrono_literals;

const std::vector<std::string> kNames = {"One", "Two", "Three", "Four"};
const std::vector<std::string> kIds = {
    "aaaaaaaa-0000-4000-8000-000000000001", "bbbbbbbb-0000-4000-8000-000000000002",
    "cccccccc-0000-4000-8000-000000000003", "dddddddd-0000-4000-8000-000000000004"};
const std::string kNewId = "eeeeeeee-0000-4000-8000-000000000005";

Harness four_sheets() {
  automerge::Document doc;
  for (std::size_t i = 0; i < kNames.size(); ++i) EXPECT_TRUE(doc::add_sheet(doc, kNames[i], kIds[i]));
  (void)doc.commit();
  return Harness::with_document(std::move(doc));
}

// Another client's action, applied to the document between the window's calls as the runtime
// applies it.
void client(Harness& h, const A& action) {
  const auto applied = doc::apply_action(h.doc(), action);
  ASSERT_TRUE(applied) << applied.error().display();
  (void)h.doc().commit();
}

// The raw input of a cell on the sheet with this identity, wherever that sheet is now.
std::string raw_on(Harness& h, const std::string& sheet_id, std::string_view ref) {
  const auto index = doc::sheet_index_by_id(h.doc(), sheet_id);
  if (!index) return "<no such sheet>";
  const auto cell = model::parse_cell_ref(ref);
  return doc::cell_raw(h.doc(), *index, cell->col, cell->row).value_or("");
}

void type_keys(Harness& h, std::string_view text, vorn_ui::Instant now = vorn_ui::clock::now()) {
  for (const char c : text) send(h, key(std::string(1, c)), 0, 1.0, now);
}

// D7 of "Four" (the last sheet) being edited with "abc" typed.
void editing_four(Harness& h) {
  ASSERT_TRUE(h.app->switch_sheet(h.doc(), 3));
  select(h, "D7");
  type_keys(h, "abc");
  ASSERT_TRUE(h.app->grid().editor);
}

TEST(SheetIdentity, AnEditStaysOnItsSheetWhateverAClientDoesToTheOthers) {
  struct Case {
    const char* what;
    A action;
  };
  const Case cases[] = {
      {"an earlier sheet deleted", A{A::DeleteSheet{1, kIds[1]}}},
      {"a sheet inserted before it", A{A::InsertSheet{0, kIds[0], std::nullopt, "New", kNewId}}},
      {"it moved to the front", A{A::MoveSheet{3, kIds[3], 0, kIds[0], std::nullopt}}},
      {"the first sheet moved behind it", A{A::MoveSheet{0, kIds[0], 3, std::nullopt, kIds[3]}}},
  };
  for (const auto& c : cases) {
    // With a frame between the client's action and the next keys, and without one (the keys
    // arrive before the window has seen the change).
    for (const bool frame : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.what << (frame ? ", a frame between" : ", no frame between"));
      Harness h = four_sheets();
      ASSERT_NO_FATAL_FAILURE(editing_four(h));
      ASSERT_NO_FATAL_FAILURE(client(h, c.action));
      if (frame) {
        h.frame();
        EXPECT_EQ(h.app->active_sheet_id(), kIds[3]);
        EXPECT_EQ(h.app->sheet_names().at(h.app->active_sheet()), "Four");
        ASSERT_TRUE(h.app->grid().editor);
      }
      type_keys(h, "def");
      send(h, named(vorn_ui::NamedKey::Enter));
      h.frame();
      EXPECT_EQ(raw_on(h, kIds[3], "D7"), "abcdef");
      EXPECT_EQ(h.app->active_sheet_id(), kIds[3]);
      EXPECT_EQ(h.app->sheet_names().at(h.app->active_sheet()), "Four");
      for (std::size_t pos = 0; pos < doc::existing_sheet_count(h.doc()); ++pos) {
        if (pos == h.app->active_sheet()) continue;
        EXPECT_EQ(doc::cell_raw(h.doc(), pos, 3, 6).value_or(""), "") << pos;
      }
    }
  }
}

TEST(SheetIdentity, AnEditWhoseSheetAClientDeletesIsReportedAndWrittenNowhere) {
  for (const bool frame : {true, false}) {
    SCOPED_TRACE(frame ? "a frame between" : "no frame between");
    Harness h = four_sheets();
    ASSERT_NO_FATAL_FAILURE(editing_four(h));
    ASSERT_NO_FATAL_FAILURE(client(h, A{A::DeleteSheet{3, kIds[3]}}));
    if (frame) {
      h.frame();
    } else {
      type_keys(h, "d");
      send(h, named(vorn_ui::NamedKey::Enter));
    }
    EXPECT_FALSE(h.app->grid().editor);
    EXPECT_EQ(h.app->status(), "Sheet Four was deleted; the edit of D7 was not saved");
    h.frame();
    EXPECT_EQ(h.app->active_sheet_id(), kIds[2]);
    for (std::size_t pos = 0; pos < 3; ++pos)
      EXPECT_EQ(doc::cell_raw(h.doc(), pos, 3, 6).value_or(""), "") << pos;
  }
}

// Every key that belonged to the lost edit, pressed at `at`: text, Space, Backspace, Delete,
// Return, Tab, Escape and the Control chords that write cells.
void keys_of_the_lost_edit(Harness& h, vorn_ui::Instant at) {
  type_keys(h, "text", at);
  for (const auto k : {vorn_ui::NamedKey::Space, vorn_ui::NamedKey::Backspace, vorn_ui::NamedKey::Delete,
                       vorn_ui::NamedKey::Enter, vorn_ui::NamedKey::Tab, vorn_ui::NamedKey::Escape})
    send(h, named(k), 0, 1.0, at);
  for (const char* c : {"v", "x", "d", "r", "D"}) send(h, key(c), kCtrl, 1.0, at);
  type_keys(h, "more", at);
  send(h, named(vorn_ui::NamedKey::Enter), kShift, 1.0, at);
}

TEST(SheetIdentity, KeysTypedOnForAnEditLostWithItsSheetReachNoOtherSheet) {
  // After the loss the window shows "Three" at A1 (holding 0); the user, still typing for D7 of
  // the deleted "Four", goes on. Then one deliberate move (or a pause) and the next keys type.
  struct Exit {
    const char* name;
    std::function<void(Harness&, vorn_ui::Instant)> move;
    vorn_ui::Instant::duration typed_after;  // after the last held key
    const char* cell;                        // where the next keys land
  };
  const Exit exits[] = {
      {"ArrowDown",
       [](Harness& h, vorn_ui::Instant at) { send(h, named(vorn_ui::NamedKey::ArrowDown), 0, 1.0, at); },
       10ms, "A2"},
      {"a click on C3",
       [](Harness& h, vorn_ui::Instant at) {
         send(h, press(cell_centre(h, "C3")), 0, 1.0, at);
         send(h, release(cell_centre(h, "C3")), 0, 1.0, at);
       },
       10ms, "C3"},
      {"a pause of a second", [](Harness&, vorn_ui::Instant) {}, 1s, "A1"},
  };
  const vorn_ui::Instant t0 = vorn_ui::clock::now();
  for (const auto& exit : exits) {
    SCOPED_TRACE(exit.name);
    const FixedClock clock(t0);
    Harness h = four_sheets();
    ASSERT_NO_FATAL_FAILURE(client(h, A{A::SetCell{2, kIds[2], 0, 0, "0", std::nullopt}}));
    ASSERT_NO_FATAL_FAILURE(editing_four(h));
    ASSERT_NO_FATAL_FAILURE(client(h, A{A::DeleteSheet{3, kIds[3]}}));
    h.frame();
    ASSERT_EQ(h.app->status(), "Sheet Four was deleted; the edit of D7 was not saved");
    ASSERT_EQ(h.app->active_sheet_id(), kIds[2]);
    const auto heads = h.doc().heads();

    // Each held key keeps the hold going: the last ones come 1.8 s after the loss.
    keys_of_the_lost_edit(h, t0 + 100ms);
    keys_of_the_lost_edit(h, t0 + 900ms);
    keys_of_the_lost_edit(h, t0 + 1800ms);
    h.frame();
    EXPECT_FALSE(h.app->grid().editor);
    EXPECT_TRUE(h.doc().heads() == heads) << "a key typed for the lost edit changed the workbook";
    EXPECT_EQ(raw_on(h, kIds[2], "A1"), "0");
    EXPECT_EQ(h.app->grid().selection_label(), "A1") << "Return or Tab moved the cursor";
    EXPECT_EQ(h.app->active_sheet_id(), kIds[2]);

    const vorn_ui::Instant moved = t0 + 1800ms + 5ms;
    exit.move(h, moved);
    const vorn_ui::Instant typed = t0 + 1800ms + exit.typed_after;
    type_keys(h, "7", typed);
    send(h, named(vorn_ui::NamedKey::Enter), 0, 1.0, typed);
    h.frame();
    EXPECT_EQ(raw_on(h, kIds[2], exit.cell), "7");
  }
}

// Puts a finished import of one sheet named `name` in the window's job channel.
void import_finishes(Harness& h, std::string name) {
  auto sheet = interchange::csv::import_text("1,2\n", name);
  ASSERT_TRUE(sheet);
  std::vector<interchange::InterchangeSheet> grids;
  grids.push_back(std::move(*sheet));
  auto [sender, receiver] = worker::make_channel<interchange::InterchangeResult>();
  auto& io = h.app->interchange().state();
  io.receiver.emplace(std::move(receiver));
  io.pending_generation = 1;
  ASSERT_TRUE(sender.send({interchange::JobDirection::Import, interchange::InterchangeFormat::Csv, 1,
                           "/d/" + name + ".csv", interchange::ImportedGrids{std::move(grids)}}));
}

TEST(SheetIdentity, AnImportThatFinishesWhileTheUserTypesLeavesTheActiveSheetAlone) {
  const std::string elsewhere = "Imported 2 cells from .csv big.csv into sheet big; Control+K opens it";
  struct Case {
    const char* what;
    bool editing;                       // an edit is open as the import finishes
    std::chrono::milliseconds key_age;  // how long before the import the last key came
    bool switches;
  };
  const Case cases[] = {
      {"an edit open", true, 0ms, false},
      {"an edit open, the last key long ago", true, 5s, false},
      {"a key just now, no edit open", false, 200ms, false},
      {"the last key over a second ago", false, 1500ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h = four_sheets();
    ASSERT_TRUE(h.app->switch_sheet(h.doc(), 0));
    select(h, "D7");
    const auto typed_at = vorn_ui::clock::now() - c.key_age;
    type_keys(h, "ab", typed_at);
    if (!c.editing) send(h, named(vorn_ui::NamedKey::Enter), 0, 1.0, typed_at);
    ASSERT_EQ(bool(h.app->grid().editor), c.editing);
    ASSERT_NO_FATAL_FAILURE(import_finishes(h, "big"));
    h.frame();
    ASSERT_EQ(h.app->sheet_names().size(), 5u);
    EXPECT_EQ(h.app->sheet_names().back(), "big");
    if (c.switches) {
      EXPECT_EQ(h.app->active_sheet(), 4u);
      EXPECT_EQ(h.app->status(), "Imported 2 cells from .csv big.csv");
      continue;
    }
    EXPECT_EQ(h.app->active_sheet_id(), kIds[0]);
    EXPECT_EQ(h.app->status(), elsewhere);
    EXPECT_EQ(bool(h.app->grid().editor), c.editing);
    // The rest of the typing goes where it began.
    if (c.editing) {
      type_keys(h, "cd");
      send(h, named(vorn_ui::NamedKey::Enter));
      EXPECT_EQ(raw_on(h, kIds[0], "D7"), "abcd");
    } else {
      EXPECT_EQ(raw_on(h, kIds[0], "D7"), "ab");
      EXPECT_EQ(h.app->grid().selection_label(), "D8");
    }
  }
}

TEST(SheetIdentity, NewSheetsAndRenamesKeepNamesUnique) {
  automerge::Document doc;
  for (const char* name : {"Sheet1", "Sheet2", "Sheet3"}) EXPECT_TRUE(doc::add_default_sheet(doc, name));
  (void)doc.commit();
  Harness h = Harness::with_document(std::move(doc));
  // Delete Sheet2 from its tab menu, then "+".
  send(h, press(centre(h.app->shell_layout().tabs.at(1).rect), vorn_ui::buttons::kRight));
  ASSERT_TRUE(h.app->menus().tab_menu());
  const auto& items = h.app->menus().tab_menu_items();
  ASSERT_EQ(items.size(), 6u);
  send(h, press(centre(items.at(5).rect)));  // Delete
  h.frame();
  ASSERT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Sheet1", "Sheet3"}));
  send(h, press(centre(h.app->shell_layout().add_sheet)));
  h.frame();
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Sheet1", "Sheet3", "Sheet4"}));
  // The tab menu's "Insert sheet" picks the next free name too.
  h.app->run_tab_menu_command(h.doc(), 0, TabMenuCommand{model::SheetTabMenuKind::InsertSheet, std::nullopt});
  h.frame();
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Sheet1", "Sheet5", "Sheet3", "Sheet4"}));

  // Renaming a tab onto another sheet's name, in any letter case, is refused and says so.
  h.app->run_tab_menu_command(h.doc(), 3, TabMenuCommand{model::SheetTabMenuKind::Rename, std::nullopt});
  ASSERT_TRUE(h.app->tab_rename());  // the name selected whole: typing replaces it
  type_keys(h, "sheet1");
  send(h, named(vorn_ui::NamedKey::Enter));
  h.frame();
  EXPECT_EQ(h.app->status(), "A sheet named sheet1 already exists");
  EXPECT_EQ(h.app->sheet_names().at(3), "Sheet4");
  // Its own name in another case is fine.
  h.app->run_tab_menu_command(h.doc(), 3, TabMenuCommand{model::SheetTabMenuKind::Rename, std::nullopt});
  type_keys(h, "SHEET4");
  send(h, named(vorn_ui::NamedKey::Enter));
  h.frame();
  EXPECT_EQ(h.app->status(), "Renamed sheet to SHEET4");
  EXPECT_EQ(h.app->sheet_names().at(3), "SHEET4");
}

}  // namespace
}  // namespace tabrin::app
