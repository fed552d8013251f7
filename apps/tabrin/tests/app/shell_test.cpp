// The shell around the grid: the status line, the layout of the window's regions, adding sheets,
// refusals shown as the status, and opening a workbook.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "actions/action.hpp"
#include "app/launch.hpp"
#include "app/sheet_view.hpp"
#include "app/shell_layout.hpp"
#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "harness.hpp"
#include "model/cell_ref.hpp"
#include "model/value_display.hpp"
#include "testkit/wait.hpp"
#include "vorn_ui/scene.hpp"

namespace tabrin::app {
namespace {

using model::CellFormat;
using model::Currency;
using testing::Harness;

TEST(StatusLine, ComposesStatusSummaryAndFormatLabel) {
  struct Case {
    const char* status;
    std::optional<std::string> summary;
    CellFormat format;
    std::optional<std::string> line;
  };
  const std::string sum = "Sum 3    Avg 1.5    Count 2";
  const Case cases[] = {
      {"Ready", std::nullopt, CellFormat::general(), std::nullopt},
      {"  Ready \n", std::nullopt, CellFormat::general(), std::nullopt},
      {"", std::nullopt, CellFormat::percent(), CellFormat::label(CellFormat::percent())},
      {"Ready", sum, CellFormat::percent(), sum},
      {" Added sheet ", std::nullopt, CellFormat::general(), "Added sheet"},
      {"Added sheet", sum, CellFormat::general(), "Added sheet    \xC2\xB7    " + sum},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_status_line(c.status, c.summary, c.format), c.line) << c.status;
}

TEST(StatusLine, SummarisesTheSelectedNumbersInTheCursorFormat) {
  Harness h = Harness::sample();
  // B2:D2 holds 1200 three times in USD currency cells; the cursor (D2) is currency.
  h.app->grid().select_range(1, 1, 3, 1);
  EXPECT_EQ(h.app->status_line(), "Sum $3,600.00    Avg $1,200.00    Count 3");
  // Texts are skipped; a general cursor cell shows sum and average as numbers.
  h.app->grid().select_range(1, 1, 0, 2);  // A2:B3, cursor A3 (text, general)
  EXPECT_EQ(h.app->status_line(), "Sum 1,620.00    Avg 810.00    Count 2");
  // One number: no summary; the cursor cell's format label instead.
  h.app->grid().select_cell(1, 1);
  EXPECT_EQ(h.app->status_line(), CellFormat::label(CellFormat::currency(Currency::USD)));
  // A general cell without a status: no line at all.
  h.app->grid().select_cell(0, 1);
  EXPECT_EQ(h.app->status_line(), std::nullopt);
  // A status joins the summary.
  h.app->set_status("Sheet: Budget");
  h.app->grid().select_range(1, 1, 3, 1);
  EXPECT_EQ(h.app->status_line(), "Sheet: Budget    \xC2\xB7    Sum $3,600.00    Avg $1,200.00    Count 3");
}

TEST(StatusLine, WholeColumnAndSeveralRangesCountEachCellOnce) {
  Harness h = Harness::sample();
  h.app->grid().select_range(1, 0, 1, 1048575);  // all of column B, cursor at the bottom (general)
  // B2:B7 and B9, B11, B12: nine numbers.
  const double sum = 1200 + 420 + 180 + 90 + 150 + 2040 + 2600 + 560 + 0.18;
  const auto line = h.app->status_line();
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("Count 9"), std::string::npos) << *line;
  EXPECT_NE(line->find(model::format_number_as(sum, CellFormat::number())), std::string::npos) << *line;
  // Two overlapping ranges: B2:B3 and B3:B4 count B3 once.
  h.app->grid().select_range(1, 1, 1, 2);
  h.app->grid().add_range(1, 2, 1, 3);
  EXPECT_NE(h.app->status_line()->find("Count 3"), std::string::npos);
}

TEST(StatusLine, UnchangedLineDoesNotPokeTheBubbleAgain) {
  Harness h = Harness::sample();
  h.app->grid().select_cell(0, 1);  // A2: text, general
  h.app->set_status("Hello");
  h.frame();
  EXPECT_EQ(h.app->shown_status(), "Hello");
  h.app->set_status("");
  h.frame();
  EXPECT_EQ(h.app->shown_status(), "");
}

TEST(StatusLine, APillWhoseFadeEndedBetweenFramesIsPaintedAway) {
  // A busy machine paints the pill while it is fully up and not again before its fade has ended;
  // with reduced motion no frame is asked for at all. Either way one more frame clears it.
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "animated");
    Harness h = Harness::sample();
    h.app->set_reduced_motion(reduced);
    const vorn_ui::Instant t0 = vorn_ui::clock::now();
    const auto painted_texts = [&](vorn_ui::Instant when) {
      vorn_ui::Scene scene;
      vorn_ui::widget::DrawCtx ctx{when, vorn_ui::Size{h.width, h.height}};
      h.app->paint(scene, h.text, h.theme, vorn_ui::PresenceCtx::empty(), ctx);
      h.app->clear_repaint();
      return vorn_ui::scene_texts(scene);
    };
    h.app->set_status("Hello");
    vorn_ui::widget::UpdateCtx update{t0};
    h.app->update(h.state, update);
    const auto shown = painted_texts(t0);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Hello"), shown.end());
    const vorn_ui::Instant later = t0 + std::chrono::minutes(1);
    EXPECT_TRUE(h.app->needs_animation_frame(later)) << "the pill painted last stays on screen";
    const auto cleared = painted_texts(later);
    EXPECT_EQ(std::find(cleared.begin(), cleared.end(), "Hello"), cleared.end());
    EXPECT_FALSE(h.app->needs_animation_frame(later + std::chrono::seconds(1)));
  }
}

TEST(ShellLayout, RegionsAtTheDefaultMetrics) {
  const grid::Metrics m;
  const auto l = layout_shell(vorn_ui::Rect{0, 0, 1280, 800}, m, {"A", std::string(80, 'W'), "Sheet1"});
  EXPECT_EQ(l.toolbar_band, (vorn_ui::Rect{0, 0, 1280, 44}));
  EXPECT_EQ(l.formula_row, (vorn_ui::Rect{0, 44, 1280, 84}));
  EXPECT_EQ(l.tab_strip, (vorn_ui::Rect{0, 762, 1280, 800}));
  EXPECT_EQ(l.grid_area, (vorn_ui::Rect{0, 84, 1280, 762}));
  EXPECT_EQ(l.name_box, (vorn_ui::Rect{8, 48, 100, 80}));
  EXPECT_EQ(l.fx_button, (vorn_ui::Rect{100, 48, 129, 80}));
  EXPECT_EQ(l.formula_bar, (vorn_ui::Rect{129, 48, 1272, 80}));
  ASSERT_EQ(l.toolbar.size(), 4u);
  EXPECT_FALSE(l.compact);
  EXPECT_EQ(l.toolbar[2].label, "\xCE\xA3 Sum");
  EXPECT_TRUE(is_command(l.toolbar[2].command, ShellCommand::AutoSum));
  EXPECT_EQ(l.toolbar[0].rect.left, 8);
  EXPECT_EQ(l.toolbar[0].rect.top, 6);
  EXPECT_EQ(l.toolbar[0].rect.height(), 32);
  // Tabs: one letter still 64 wide, a very long name capped at 180.
  ASSERT_EQ(l.tabs.size(), 3u);
  EXPECT_EQ(l.tabs[0].rect.width(), 64);
  EXPECT_EQ(l.tabs[1].rect.width(), 180);
  EXPECT_EQ(l.tabs[1].rect.left, l.tabs[0].rect.right + 4);
  EXPECT_EQ(l.tabs[0].rect.top, 766);
  EXPECT_EQ(l.add_sheet.width(), l.tabs[0].rect.height());
  EXPECT_GE(l.add_sheet.left, l.tabs[2].rect.right);
}

TEST(ShellLayout, NarrowWindowAtScaleTwoIsCompact) {
  grid::Metrics m;
  m.scale = 2.0;
  const auto l = layout_shell(vorn_ui::Rect{0, 0, 700, 800}, m, {"Sheet1"});
  ASSERT_EQ(l.toolbar.size(), 3u);
  EXPECT_TRUE(l.compact);
  EXPECT_EQ(l.toolbar[0].label, "File");
  EXPECT_EQ(l.toolbar[1].label, "Format");
  EXPECT_EQ(l.toolbar[2].label, "More");
  EXPECT_EQ(l.toolbar[2].menu, ToolbarMenu::More);
  EXPECT_DOUBLE_EQ(l.toolbar[2].rect.width(), m.padded_text_width("More \xE2\x96\xBE"));
  // A window too narrow for the four items is compact at any scale.
  EXPECT_TRUE(layout_shell(vorn_ui::Rect{0, 0, 200, 800}, grid::Metrics{}, {}).compact);
  EXPECT_EQ(toolbar_label("File", true), "File \xE2\x96\xBE");
  EXPECT_EQ(toolbar_label("Doc settings", false), "Doc settings");
}

TEST(ShellLayout, TheGridReceivesItsArea) {
  Harness h = Harness::sample();
  EXPECT_EQ(h.app->grid().bounds, h.app->shell_layout().grid_area);
  EXPECT_EQ(h.app->bounds(), (vorn_ui::Rect{0, 0, 1280, 800}));
}

TEST(AddSheet, NamesItAfterTheCountAndMakesItActive) {
  Harness h = Harness::sample();
  h.app->add_sheet(h.doc());
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Budget", "Sales", "Sheet3"}));
  h.app->add_sheet(h.doc());
  EXPECT_EQ(h.app->sheet_names().back(), "Sheet4");
  EXPECT_EQ(h.app->active_sheet(), 3u);
  EXPECT_EQ(h.app->status(), "Added sheet");
  EXPECT_EQ(h.app->grid().selection_label(), "A1");
  EXPECT_TRUE(h.app->grid().inputs.empty());
}

TEST(Dispatch, ARefusedActionShowsItsRefusalAndChangesNothing) {
  Harness h = Harness::sample();
  const Heads heads = h.doc().heads();
  // A rename aimed at a sheet that no longer exists.
  EXPECT_FALSE(h.app->dispatch(h.doc(), actions::TabrinAction::rename_sheet(0, "no-such-sheet", "Costs")));
  EXPECT_EQ(h.app->status(), "sheet target no longer matches its identity");
  EXPECT_EQ(h.doc().heads(), heads);
  // The dispatch record stays empty for a refusal.
  EXPECT_FALSE(h.app->take_dispatch_record().has_value());

  // Typed input that names a cell twice is refused as a whole, and says so.
  h.type({grid::GridInput::cell("1", 0, 30), grid::GridInput::cell("2", 0, 30)});
  EXPECT_EQ(h.app->status(), "the same cell appears more than once in one action");
  EXPECT_EQ(h.raw("A31"), "");
  EXPECT_EQ(h.doc().heads(), heads);
  h.frame();
  EXPECT_EQ(h.app->shown_status(), "the same cell appears more than once in one action");

  // An accepted action leaves the status alone.
  h.app->set_status("Ready");
  EXPECT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::rename_sheet(0, h.app->sheet_id_at(0), "Costs")));
  EXPECT_EQ(h.app->status(), "Ready");
}

TEST(OpenWorkbook, NoDataDirectoryOpensABlankWorkbookWithTheReason) {
  persistence::Coordinator::Platform platform;
  platform.path = [] { return std::optional<std::filesystem::path>{}; };
  Harness h = Harness::with_platform(std::move(platform));
  h.frame();
  EXPECT_TRUE(h.app->workbook_ready());
  EXPECT_EQ(h.app->status(), "Could not start workbook load: no per-user data directory is available");
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Sheet1"}));
  // A new blank workbook counts as saved: nothing is written until the user edits it.
  EXPECT_EQ(h.app->persistence().saved_heads(), h.doc().heads());
  EXPECT_FALSE(h.app->persistence().job_running());
}

TEST(OpenWorkbook, ExhaustedGenerationOpensABlankWorkbook) {
  persistence::Coordinator::Platform platform;
  platform.path = [] { return std::optional<std::filesystem::path>("/nonexistent/tabrin/workbook.automerge"); };
  Harness h = Harness::with_platform(std::move(platform));
  // Reach into the coordinator through a fresh app built the same way.
  const_cast<persistence::Coordinator&>(h.app->persistence()).set_generation_for_test(UINT64_MAX);
  h.frame();
  EXPECT_TRUE(h.app->workbook_ready());
  EXPECT_EQ(h.app->status(),
            "Could not start workbook load: workbook persistence generation is exhausted; restart Tabrin");
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Sheet1"}));
}

TEST(OpenWorkbook, AnEmptyDocumentWithPersistenceOnGetsSheet1AndIsNotSavedUntilEdited) {
  const auto dir = std::filesystem::temp_directory_path() / ("tabrin-open-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const auto file = dir / "vorn" / "tabrin" / "workbook.automerge";
  persistence::Coordinator::Platform platform;
  platform.path = [file] { return std::optional<std::filesystem::path>(file); };
  Harness h = Harness::with_platform(std::move(platform));
  // The load runs on its thread; frames poll it without waiting.
  testkit::wait_until(
      [&] {
        h.frame();
        return h.app->workbook_ready();
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(h.app->workbook_ready());
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Sheet1"}));
  EXPECT_EQ(h.app->status(), "Ready");
  for (int i = 0; i < 5; ++i) h.frame();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(h.app->persistence().job_running());

  // An edit is saved in the background, creating the directory chain.
  h.type_at("B3", "42");
  testkit::wait_until(
      [&] {
        h.frame();
        return h.app->persistence().saved_heads() == h.doc().heads();
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(h.app->persistence().saved_heads(), h.doc().heads());

  // The next start loads it.
  persistence::Coordinator::Platform again;
  again.path = [file] { return std::optional<std::filesystem::path>(file); };
  Harness next = Harness::with_platform(std::move(again));
  testkit::wait_until(
      [&] {
        next.frame();
        return next.app->workbook_ready();
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(next.app->workbook_ready());
  next.frame();
  EXPECT_EQ(next.raw("B3"), "42");
  // A merged file that nothing changed since counts as saved.
  EXPECT_EQ(next.app->persistence().saved_heads(), next.doc().heads());
  std::filesystem::remove_all(dir);
}

TEST(Launch, DescriptionAndCallbacks) {
  const auto d = launch_description(nullptr);
  EXPECT_EQ(d.app_id, "dev.vorn.tabrin");
  EXPECT_EQ(vorn_ui::launch::window_title(d.app_id), "Tabrin");
  ASSERT_EQ(d.shot_scenes.size(), 20u);
  EXPECT_EQ(d.shot_scenes.front(), "file");
  EXPECT_EQ(d.shot_scenes[14], "loading");
  EXPECT_EQ(d.shot_scenes.back(), "comments");
  EXPECT_EQ(default_window_size(), (std::pair<std::uint32_t, std::uint32_t>{1280, 800}));
  EXPECT_TRUE(launch_option_enabled());
  EXPECT_EQ(d.flags, (std::array<std::uint8_t, 4>{1, 0, 1, 1}));
  auto widget = d.create_app();
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->type_name(), "tabrin::app::TabrinApp");
  EXPECT_EQ(widget->widget_name(), "TabrinApp");

  // The registry decodes "tabrin.action" payloads into actions that apply to a document.
  vorn_ui::app::App application("dev.vorn.tabrin");
  register_actions(application);
  automerge::Document doc;
  EXPECT_TRUE(doc::add_default_sheet(doc, "Sheet1"));
  const auto id = doc::sheet_resource_id(doc, 0).value();
  const auto payload = actions::TabrinAction::rename_sheet(0, id, "Renamed").serialize();
  auto decoded = application.action_registry().decode(vorn_actions::EncodedAction{"tabrin.action", payload});
  ASSERT_TRUE(decoded);
  ASSERT_TRUE((*decoded)->apply(doc));
  EXPECT_EQ(doc::sheet_names(doc), (std::vector<std::string>{"Renamed"}));
  auto bad = application.action_registry().decode(vorn_actions::EncodedAction{"tabrin.action", "{}"});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is_decode());
}

}  // namespace
}  // namespace tabrin::app
