// Nothing typed is lost: an open cell edit is committed to the sheet it was typed on before a
// command, a jump or a sheet change moves away from it (a refused edit stays open and the command
// does nothing); quitting commits it and waits for the save of everything committed; a save that
// keeps failing stays on the status line; the menus follow the window when it is resized.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/specs.hpp"
#include "app/launch.hpp"
#include "doc/reader.hpp"
#include "interaction_util.hpp"
#include "vorn_ui/requests.hpp"
#include "vorn_ui/scene.hpp"

namespace tabrin::app {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using Op = actions::TabrinOperation;
using vorn_ui::controls::ActivationRequest;

// The raw input of a cell on the sheet with this identity, wherever that sheet is now.
std::string raw_on(Harness& h, const std::string& sheet_id, std::string_view ref) {
  const auto index = doc::sheet_index_by_id(h.doc(), sheet_id);
  if (!index) return "<no such sheet>";
  const auto cell = model::parse_cell_ref(ref);
  return doc::cell_raw(h.doc(), *index, cell->col, cell->row).value_or("");
}

void type_keys(Harness& h, std::string_view text) {
  for (const char c : text) send(h, key(std::string(1, c)));
}

// Budget (the sample's first sheet) active, J20 being edited with "kept" typed and not confirmed;
// a comment on C4 gives the card its Open button. Budget's identity.
std::string start_editing(Harness& h) {
  const std::string budget = h.app->sheet_id_at(0);
  EXPECT_TRUE(
      h.app->dispatch(h.doc(), actions::TabrinAction::put_comment(0, budget, 2, 3, 2, 3, "Ana", "Check")));
  h.app->commit(h.doc());
  h.frame();
  select(h, "J20");
  type_keys(h, "kept");
  EXPECT_TRUE(h.app->grid().editor);
  EXPECT_EQ(raw_on(h, budget, "J20"), "");
  return budget;
}

void right_click_tab_and_choose(Harness& h, std::size_t tab, std::size_t item) {
  send(h, press(centre(h.app->shell_layout().tabs.at(tab).rect), vorn_ui::buttons::kRight));
  ASSERT_TRUE(h.app->menus().tab_menu());
  send(h, press(centre(h.app->menus().tab_menu_items().at(item).rect)));
}

void choose_from_menu(Harness& h, std::string_view menu, const MenuCommand& command) {
  const auto& toolbar = h.app->shell_layout().toolbar;
  const auto item =
      std::find_if(toolbar.begin(), toolbar.end(), [&](const ToolbarItem& t) { return t.label == menu; });
  ASSERT_NE(item, toolbar.end());
  send(h, press(centre(item->rect)));
  const auto& entries = h.app->menus().menu_items();
  const auto entry =
      std::find_if(entries.begin(), entries.end(), [&](const MenuItem& m) { return m.command == command; });
  ASSERT_NE(entry, entries.end());
  send(h, press(centre(entry->rect)));
}

bool activate(Harness& h, std::string_view id) {
  return h.app->bound_controls(h.state, id, ActivationRequest::Activate);
}

// A client's view operation; a reveal is served by the next frame.
void client_operation(Harness& h, const Op& op, bool then_frame = true) {
  ASSERT_EQ(
      h.app->decode_operation(h.state, vorn_actions::OperationKind::View, actions::encode_operation(op)),
      vorn_ui::operation::DecodeResult(vorn_ui::operation::Handled{}));
  if (then_frame) h.frame();
}

struct PathCase {
  const char* name;
  std::function<void(Harness&)> run;
  // What else the path did, checked after the edit was found in its own sheet.
  std::function<void(Harness&)> then = [](Harness&) {};
};

TEST(OpenEdit, IsCommittedToItsOwnSheetBeforeEveryPathThatMovesAway) {
  const PathCase cases[] = {
      {"the + button", [](Harness& h) { send(h, press(centre(h.app->shell_layout().add_sheet))); },
       [](Harness& h) { EXPECT_EQ(h.app->sheet_names().size(), 3u); }},
      {"File > New sheet", [](Harness& h) { choose_from_menu(h, "File", ShellCommand::NewSheet); },
       [](Harness& h) { EXPECT_EQ(h.app->active_sheet(), 2u); }},
      {"Format > Percent", [](Harness& h) { choose_from_menu(h, "Format", ApplyFormat{model::CellFormat::percent()}); }},
      {"a press on another tab",
       [](Harness& h) { send(h, press(centre(h.app->shell_layout().tabs.at(1).rect))); },
       [](Harness& h) { EXPECT_EQ(h.app->active_sheet(), 1u); }},
      {"tab menu Duplicate", [](Harness& h) { right_click_tab_and_choose(h, 1, 1); },
       [](Harness& h) { EXPECT_EQ(h.app->status(), "Duplicated sheet"); }},
      {"tab menu Insert sheet", [](Harness& h) { right_click_tab_and_choose(h, 1, 2); },
       [](Harness& h) { EXPECT_EQ(h.app->status(), "Inserted sheet"); }},
      // Sales moves before Budget and becomes active: the edit must not follow it.
      {"tab menu Move left on another tab", [](Harness& h) { right_click_tab_and_choose(h, 1, 3); },
       [](Harness& h) { EXPECT_EQ(h.app->sheet_names().at(h.app->active_sheet()), "Sales"); }},
      {"tab menu Move right", [](Harness& h) { right_click_tab_and_choose(h, 0, 4); },
       [](Harness& h) { EXPECT_EQ(h.app->status(), "Moved sheet right"); }},
      // The first Delete asks (the menu stays open), the second deletes.
      {"tab menu Delete of another sheet",
       [](Harness& h) {
         right_click_tab_and_choose(h, 1, 5);
         ASSERT_TRUE(h.app->menus().tab_menu());
         send(h, press(centre(h.app->menus().tab_menu_items().at(5).rect)));
       },
       [](Harness& h) { EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Budget"})); }},
      {"the name box, then a cell elsewhere",
       [](Harness& h) {
         send(h, press(centre(h.app->shell_layout().name_box)));
         EXPECT_TRUE(h.app->name_box());
         send(h, press(cell_centre(h, "B2")));
       }},
      {"Control+G and an address",
       [](Harness& h) {
         EXPECT_TRUE(send(h, key("g"), kCtrl));
         ASSERT_TRUE(h.app->name_box());
         type_keys(h, "A1");
         send(h, named(vorn_ui::NamedKey::Enter));
       },
       [](Harness& h) {
         EXPECT_EQ(h.app->grid().selection_label(), "A1");
         EXPECT_EQ(h.app->status(), "Went to A1");
       }},
      {"a card's Open",
       [](Harness& h) {
         h.frame();
         send(h, press(centre(h.app->annotation_targets().at(2).rect)));
       },
       [](Harness& h) { EXPECT_EQ(h.app->status(), "Opened C4"); }},
      {"the command palette", [](Harness& h) { h.app->open_command_palette(h.doc()); },
       [](Harness& h) { EXPECT_TRUE(h.app->palette().is_open()); }},
      {"a client's go-to-cell", [](Harness& h) { client_operation(h, Op::GoToCell{"B2"}); },
       [](Harness& h) { EXPECT_EQ(h.app->grid().selection_label(), "B2"); }},
      {"a client's reveal of another sheet",
       [](Harness& h) { client_operation(h, Op::RevealSheet{h.app->sheet_id_at(1)}); },
       [](Harness& h) { EXPECT_EQ(h.app->active_sheet(), 1u); }},
      {"the new-sheet control", [](Harness& h) { EXPECT_TRUE(activate(h, "tabrin.new-sheet")); }},
      {"the name-box control", [](Harness& h) { EXPECT_TRUE(activate(h, "tabrin.name-box")); },
       [](Harness& h) { EXPECT_TRUE(h.app->name_box()); }},
      {"another tab's control",
       [](Harness& h) { EXPECT_TRUE(activate(h, "tabrin.tab:" + h.app->sheet_id_at(1))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = Harness::sample();
    const std::string budget = start_editing(h);
    c.run(h);
    EXPECT_EQ(raw_on(h, budget, "J20"), "kept");
    EXPECT_FALSE(h.app->grid().editor);
    c.then(h);
    // Nothing typed went anywhere else.
    for (std::size_t i = 0; i < h.app->sheet_names().size(); ++i) {
      if (h.app->sheet_id_at(i) != budget) {
        EXPECT_EQ(raw_on(h, h.app->sheet_id_at(i), "J20"), "") << h.app->sheet_names()[i];
      }
    }
  }
}

TEST(OpenEdit, ARefusedEditStaysOpenAndTheCommandDoesNothing) {
  const std::string huge(40'000, 'x');  // more than a cell takes
  const PathCase cases[] = {
      {"the + button", [](Harness& h) { send(h, press(centre(h.app->shell_layout().add_sheet))); }},
      {"tab menu Move left", [](Harness& h) { right_click_tab_and_choose(h, 1, 3); }},
      {"a press on another tab",
       [](Harness& h) { send(h, press(centre(h.app->shell_layout().tabs.at(1).rect))); }},
      {"Control+G", [](Harness& h) { send(h, key("g"), kCtrl); }},
      // No frame: painting an editor of 40,000 characters is slow in the sanitised build.
      {"a client's go-to-cell", [](Harness& h) { client_operation(h, Op::GoToCell{"B2"}, false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = Harness::sample();
    const std::string budget = start_editing(h);
    h.app->grid().insert_text(huge);
    const auto names = h.app->sheet_names();
    const auto changes = h.doc().change_count();
    c.run(h);
    EXPECT_EQ(h.app->status(), "cell input is too large");
    ASSERT_TRUE(h.app->grid().editor);
    EXPECT_EQ(h.app->grid().editor->text, "kept" + huge);
    EXPECT_EQ(h.app->grid().selection_label(), "J20");
    EXPECT_EQ(h.app->sheet_names(), names);
    EXPECT_EQ(h.app->sheet_id_at(h.app->active_sheet()), budget);
    EXPECT_FALSE(h.app->name_box());
    EXPECT_EQ(h.doc().change_count(), changes);
  }
}

// A persistence platform whose workers run only when the test says so, against a file in a
// private folder, with a clock the test moves and a save that fails while `fail_saves` is set.
struct ManualPersistence {
  struct Shared {
    std::deque<std::move_only_function<void()>> jobs;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    bool fail_saves = false;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  fs::path dir = fs::temp_directory_path() / ("tabrin-edit-commit-" + std::to_string(::getpid()));
  fs::path file = dir / "vorn" / "tabrin" / "workbook.automerge";

  ManualPersistence() { fs::remove_all(dir); }
  ~ManualPersistence() {
    // A job that never ran holds the platform's encoder, which holds `shared`.
    shared->jobs.clear();
    fs::remove_all(dir);
  }

  persistence::Coordinator::Platform platform() const {
    persistence::Coordinator::Platform p;
    p.path = [file = file] { return std::optional<fs::path>(file); };
    p.spawn = [s = shared](std::string,
                           std::move_only_function<void()> body) -> std::expected<void, std::string> {
      s->jobs.push_back(std::move(body));
      return {};
    };
    p.now = [s = shared] { return s->now; };
    p.encode = [s = shared](automerge::Document& doc) {
      if (s->fail_saves) throw std::runtime_error("No space left on device");
      return doc.save();
    };
    return p;
  }

  void run_jobs() {
    while (!shared->jobs.empty()) {
      auto job = std::move(shared->jobs.front());
      shared->jobs.pop_front();
      job();
    }
  }

  std::vector<char> file_bytes() const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

// A blank workbook opened with the manual platform (no file yet).
Harness open_blank(ManualPersistence& p) {
  Harness h = Harness::with_platform(p.platform());
  h.frame();
  p.run_jobs();
  h.frame();
  EXPECT_TRUE(h.app->workbook_ready());
  return h;
}

std::optional<int> quit_status_after_frame(Harness& h, vorn_ui::Instant now) {
  vorn_ui::widget::UpdateCtx ctx{now};
  h.app->update(h.state, ctx);
  return h.app->quit_status(now);
}

std::string saved_raw(const fs::path& file, std::string_view ref) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  auto doc = automerge::Document::load(bytes);
  if (!doc || doc::existing_sheet_count(*doc) == 0) return "<unreadable>";
  const auto cell = model::parse_cell_ref(ref);
  return doc::cell_raw(*doc, 0, cell->col, cell->row).value_or("");
}

TEST(Quit, CommitsTheOpenEditAndWaitsForItsSave) {
  ManualPersistence p;
  Harness h = open_blank(p);
  // A save of an earlier edit is still running when the user types again and quits.
  h.type_at("A1", "first");
  h.frame();
  ASSERT_TRUE(h.app->persistence().job_running());
  select(h, "B3");
  type_keys(h, "42");
  const auto now = vorn_ui::clock::now();
  h.app->quit_requested(h.state, now);
  EXPECT_FALSE(h.app->grid().editor);
  EXPECT_EQ(h.raw("B3"), "42");
  EXPECT_EQ(h.app->status(), "Saving workbook before quitting\xE2\x80\xA6");

  // Frames go on, and the program may not end, until the save of everything committed is done.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(quit_status_after_frame(h, now), std::nullopt);
  p.run_jobs();  // the earlier save finishes; a new one starts for B3
  EXPECT_EQ(quit_status_after_frame(h, now), std::nullopt);
  EXPECT_EQ(saved_raw(p.file, "B3"), "");
  p.run_jobs();
  EXPECT_EQ(quit_status_after_frame(h, now), std::optional<int>(0));
  EXPECT_EQ(saved_raw(p.file, "A1"), "first");
  EXPECT_EQ(saved_raw(p.file, "B3"), "42");
  EXPECT_EQ(h.app->quit_report(), "");
}

TEST(Quit, AFailingFinalSaveSaysWhatWasNotSavedAndFails) {
  ManualPersistence p;
  Harness h = open_blank(p);
  h.type_at("A1", "on disk");
  h.frame();
  p.run_jobs();
  h.frame();
  ASSERT_EQ(saved_raw(p.file, "A1"), "on disk");
  const auto before = p.file_bytes();

  p.shared->fail_saves = true;
  select(h, "B3");
  type_keys(h, "42");
  const auto now = vorn_ui::clock::now();
  h.app->quit_requested(h.state, now);
  EXPECT_EQ(quit_status_after_frame(h, now), std::nullopt);
  p.run_jobs();
  EXPECT_EQ(quit_status_after_frame(h, now), std::optional<int>(1));
  EXPECT_EQ(h.app->quit_report(),
            "tabrin: could not save the workbook before quitting: No space left on device\n"
            "tabrin: 1 change since the last save is not in the saved workbook: Sheet1!B3\n");
  EXPECT_EQ(p.file_bytes(), before);
}

TEST(Quit, GivesUpAfterItsWaitAndNamesEveryUnsavedChange) {
  ManualPersistence p;
  Harness h = open_blank(p);
  h.type_at("A1", "1");
  send(h, press(centre(h.app->shell_layout().add_sheet)));
  select(h, "C2");
  type_keys(h, "x");
  const auto now = vorn_ui::clock::now();
  h.app->quit_requested(h.state, now);
  // The save never finishes.
  EXPECT_EQ(quit_status_after_frame(h, now + TabrinApp::kQuitSaveWait - std::chrono::seconds(1)),
            std::nullopt);
  EXPECT_EQ(quit_status_after_frame(h, now + TabrinApp::kQuitSaveWait), std::optional<int>(1));
  EXPECT_EQ(h.app->quit_report(),
            "tabrin: the workbook was still not saved after 60 seconds\n"
            "tabrin: 3 changes since the last save are not in the saved workbook: Sheet1!A1, Add sheet, "
            "Sheet2!C2\n");
}

// Edits that reach the document through the action registry (another client, the palette) are
// named beside the window's own; one made while a save runs is not settled by that save.
TEST(Quit, NamesEveryUnsavedEditWhoeverSentIt) {
  ManualPersistence p;
  Harness h = open_blank(p);
  auto journal = std::make_shared<EditJournal>();
  h.app->set_edit_journal(journal);
  vorn_ui::app::App runtime_app{std::string(kAppId)};
  register_actions(runtime_app, nullptr, journal);
  vorn_ui::requests::RequestRunner runner;
  const std::string sheet1 = h.app->sheet_id_at(0);
  const auto from_client = [&](const actions::TabrinAction& action) {
    vorn_ui::widget::command_palette::PaletteRequest request;
    request.label = "client";
    request.encoded = actions::encode_action(action);
    auto done = runner.carry_out(request, *h.app, h.state, runtime_app);
    ASSERT_TRUE(done) << done.error().message;
  };

  h.type_at("A1", "saved");
  h.frame();  // a save of A1 starts
  ASSERT_TRUE(h.app->persistence().job_running());
  from_client(actions::TabrinAction::set_cell(0, sheet1, 5, 6, "during the save", std::nullopt));  // F7
  p.run_jobs();
  p.shared->fail_saves = true;
  h.frame();  // A1 is saved; a save of F7 starts (and will fail)
  ASSERT_EQ(saved_raw(p.file, "A1"), "saved");
  from_client(actions::TabrinAction::set_cells(
      0, sheet1, {actions::CellInput{5, 7, "a", std::nullopt}, actions::CellInput{5, 8, "b", std::nullopt}}));
  h.frame();
  h.type_at("B3", "mine");
  const auto now = vorn_ui::clock::now();
  h.app->quit_requested(h.state, now);
  EXPECT_EQ(quit_status_after_frame(h, now), std::nullopt);
  p.run_jobs();
  EXPECT_EQ(quit_status_after_frame(h, now), std::optional<int>(1));
  EXPECT_EQ(h.app->quit_report(),
            "tabrin: could not save the workbook before quitting: No space left on device\n"
            "tabrin: 3 changes since the last save are not in the saved workbook: Sheet1!F7, Sheet1!F8 and 1 "
            "more cells, Sheet1!B3\n");
}

TEST(Quit, WithNothingChangedEndsAtOnce) {
  ManualPersistence p;
  Harness h = open_blank(p);
  const auto now = vorn_ui::clock::now();
  h.app->quit_requested(h.state, now);
  EXPECT_EQ(quit_status_after_frame(h, now), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(p.file));
}

TEST(SaveFailure, StaysOnTheStatusLineUntilASaveSucceeds) {
  ManualPersistence p;
  Harness h = open_blank(p);
  p.shared->fail_saves = true;
  h.type_at("A1", "1");
  h.frame();
  p.run_jobs();
  h.frame();
  const std::string failure = "Could not save workbook: No space left on device; changes will be retried";
  EXPECT_EQ(h.app->save_failure(), failure);

  // Later commands set their own status; the failure stays in front of it, and its pill does not
  // fade while it lasts.
  send(h, press(centre(h.app->shell_layout().add_sheet)));
  h.frame();
  EXPECT_EQ(h.app->status_line(), failure + "    \xC2\xB7    Added sheet");
  const auto texts_at = [&](vorn_ui::Instant when) {
    vorn_ui::Scene scene;
    vorn_ui::widget::DrawCtx ctx{when, vorn_ui::Size{h.width, h.height}};
    h.app->paint(scene, h.text, h.theme, vorn_ui::PresenceCtx::empty(), ctx);
    return vorn_ui::scene_texts(scene);
  };
  const auto later = texts_at(vorn_ui::clock::now() + std::chrono::minutes(5));
  EXPECT_NE(std::find(later.begin(), later.end(), failure + "    \xC2\xB7    Added sheet"), later.end());

  // Retried after a second; once a save succeeds the line and the pill are ordinary again.
  p.shared->fail_saves = false;
  p.shared->now += std::chrono::seconds(2);
  h.frame();
  p.run_jobs();
  h.frame();
  EXPECT_EQ(h.app->save_failure(), std::nullopt);
  EXPECT_EQ(h.app->status_line(), "Workbook saved");
  const auto faded = texts_at(vorn_ui::clock::now() + std::chrono::minutes(5));
  EXPECT_EQ(std::find(faded.begin(), faded.end(), "Workbook saved"), faded.end());
}

TEST(MenusAfterResize, FollowTheWindow) {
  struct OpenCase {
    const char* name;
    std::function<void(Harness&)> open;
    std::function<vorn_ui::Rect(const Harness&)> rect;
    double width, height;  // the window it shrinks to
  };
  const OpenCase cases[] = {
      {"settings popover", [](Harness& h) { h.app->run_toolbar_command(h.doc(), ShellCommand::DocSettings); },
       [](const Harness& h) { return h.app->menus().popover_rect(); }, 360, 420},
      {"File menu", [](Harness& h) { h.app->toggle_toolbar_menu(ToolbarMenu::File); },
       [](const Harness& h) { return h.app->menus().menu_rect(); }, 180, 420},
      {"tab menu", [](Harness& h) { h.app->open_tab_menu(1); },
       [](const Harness& h) { return h.app->menus().tab_menu_rect(); }, 360, 420},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = Harness::sample();
    c.open(h);
    h.frame();
    const vorn_ui::Rect wide = c.rect(h);
    ASSERT_GT(wide.width(), 0);
    h.width = c.width;
    h.height = c.height;
    h.frame();
    const vorn_ui::Rect narrow = c.rect(h);
    EXPECT_NE(narrow, wide);
    EXPECT_GE(narrow.left, 0);
    EXPECT_GE(narrow.top, 0);
    EXPECT_LE(narrow.right, c.width);
    EXPECT_LE(narrow.bottom, c.height);
  }
  // The settings popover's chips can be pressed in the small window.
  Harness h = Harness::sample();
  h.app->run_toolbar_command(h.doc(), ShellCommand::DocSettings);
  h.frame();
  h.width = 360;
  h.height = 420;
  h.frame();
  const auto& chips = h.app->menus().popover_items();
  const auto eur =
      std::find_if(chips.begin(), chips.end(), [](const SettingChip& m) { return m.label == "EUR"; });
  ASSERT_NE(eur, chips.end());
  send(h, press(centre(eur->rect)));
  EXPECT_EQ(h.app->workbook_settings().currency, model::Currency::EUR);
}

}  // namespace
}  // namespace tabrin::app
