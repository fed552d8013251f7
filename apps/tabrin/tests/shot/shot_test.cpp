// The screenshot scenes: each renders at the window size twice with identical bytes, and shows
// what it is meant to show (checked on the painted display list, not on pixels).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/launch.hpp"
#include "shot/render_shot.hpp"
#include "shot/scenes.hpp"
#include "vorn_ui/clock.hpp"
#include "vorn_ui/text_selection.hpp"

namespace tabrin::shot {
namespace {

using vorn_ui::launch::ShotRequest;

// Renders scenes into frames and checks their painted text, fills and app state.
class Shot : public ::testing::Test {
 protected:
  // Runs once for the suite. The folder name carries the process id so concurrent runs use
  // separate folders, and the data folder is only named, never created;
  // AShotNeverTouchesTheWorkbookFile relies on its absence.
  static void SetUpTestSuite() {
    // The settings file of an empty folder: every shot sees the default locale.
    static const auto dir = std::filesystem::temp_directory_path() / ("tabrin-shot-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  // What the runtime does around the screenshot callback.
  void SetUp() override {
    // The fixed clock makes time-dependent output the same on both renders of a scene; TearDown
    // releases it after each test.
    vorn_ui::clock::fix_now(vorn_ui::clock::shot_instant());
    vorn_ui::text_selection::use_local_clipboard(true);
  }
  void TearDown() override { vorn_ui::clock::release_now(); }

  // shot_theme is called last because it reads the request, after scene and size are filled in.
  static ShotRequest request(std::optional<std::string> scene,
                             std::optional<std::pair<std::uint32_t, std::uint32_t>> size = std::nullopt) {
    ShotRequest r;
    r.scene = std::move(scene);
    r.size = size;
    r.theme = vorn_ui::launch::shot_theme(r);
    return r;
  }

  // Renders without writing a file. A failed render is reported with its message and the test
  // stops at the dereference.
  static ShotFrame frame(std::optional<std::string> scene,
                         std::optional<std::pair<std::uint32_t, std::uint32_t>> size = std::nullopt) {
    auto f = render_frame(request(std::move(scene), size));
    EXPECT_TRUE(f.has_value()) << (f ? "" : f.error().message);
    return std::move(*f);
  }
};

std::vector<std::string> texts(const ShotFrame& f) { return vorn_ui::scene_texts(f.scene); }

// Matches whole painted text runs only; shows_containing matches a part.
bool shows(const ShotFrame& f, std::string_view text) {
  const auto all = texts(f);
  return std::find(all.begin(), all.end(), text) != all.end();
}

bool shows_containing(const ShotFrame& f, std::string_view part) {
  const auto all = texts(f);
  return std::any_of(all.begin(), all.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

std::size_t count_of(const ShotFrame& f, std::string_view text) {
  const auto all = texts(f);
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
}

// Every filled rectangle (plain or rounded) that covers `r` within half a unit.
bool has_fill_covering(const ShotFrame& f, vorn_ui::Rect r) {
  for (const auto& c : f.scene.commands()) {
    vorn_ui::Rect got;
    if (const auto* fill = std::get_if<vorn_ui::cmd::FillRect>(&c)) {
      got = fill->rect;
    } else if (const auto* round = std::get_if<vorn_ui::cmd::FillRoundedRect>(&c)) {
      got = round->rect.rect;
    } else {
      continue;
    }
    // The half-unit slack lets fractional edges still count as covering the rectangle.
    if (got.left <= r.left + 0.5 && got.top <= r.top + 0.5 && got.right >= r.right - 0.5 &&
        got.bottom >= r.bottom - 0.5)
      return true;
  }
  return false;
}

TEST_F(Shot, TheSceneTableMatchesTheLaunchListAndUnknownNamesGiveThePlainWorkbook) {
  std::vector<std::string> table;
  for (const auto& e : scene_table()) table.emplace_back(e.name);
  auto launch = app::shot_scene_names();
  // Twenty named scenes; both lists are sorted so only their contents are compared.
  ASSERT_EQ(table.size(), 20u);
  std::sort(table.begin(), table.end());
  std::sort(launch.begin(), launch.end());
  EXPECT_EQ(table, launch);
  EXPECT_EQ(find_scene(std::nullopt), &scene_none);
  // Lookup is case-sensitive: "Charts" finds no scene and gives the plain workbook, like no name
  // or an unknown one.
  EXPECT_EQ(find_scene("Charts"), &scene_none);
  EXPECT_EQ(find_scene("nothing"), &scene_none);
  // "charts" and "comments" lead to the same scene entry.
  EXPECT_EQ(find_scene("charts"), find_scene("comments"));
}

TEST_F(Shot, EverySceneRendersTwiceWithIdenticalBytes) {
  // The unnamed plain workbook is rendered as well as every named scene.
  std::vector<std::optional<std::string>> names{std::nullopt};
  for (const auto& e : scene_table()) names.emplace_back(std::string(e.name));
  for (const auto& name : names) {
    SCOPED_TRACE(name.value_or("(none)"));
    const auto first = frame(name);
    const auto second = frame(name);
    EXPECT_EQ(first.width, 1280u);
    EXPECT_EQ(first.height, 800u);
    const auto a = encode_frame(first);
    const auto b = encode_frame(second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // A PNG of 1280 × 800: the signature and the header's width and height.
    ASSERT_GT(a->size(), 24u);
    EXPECT_EQ((*a)[1], 'P');
    EXPECT_EQ(((*a)[16] << 24 | (*a)[17] << 16 | (*a)[18] << 8 | (*a)[19]), 1280);
    EXPECT_EQ(((*a)[20] << 24 | (*a)[21] << 16 | (*a)[22] << 8 | (*a)[23]), 800);
  }
}

TEST_F(Shot, ThePlainSampleWorkbook) {
  const auto f = frame(std::nullopt);
  EXPECT_TRUE(shows(f, "Budget"));
  EXPECT_TRUE(shows(f, "Sales"));
  EXPECT_TRUE(shows(f, "E2"));  // the name box
  EXPECT_TRUE(shows(f, "File \xE2\x96\xBE"));
  EXPECT_TRUE(shows(f, "\xCE\xA3 Sum"));
  EXPECT_FALSE(shows(f, "Opening workbook\xE2\x80\xA6"));
  // Column 4, row 1 is E2, the cell the name box shows.
  EXPECT_EQ(f.app->grid().cursor, (model::CellPos{4, 1}));
  // Never the workbook file: persistence stays off.
  EXPECT_TRUE(f.app->persistence().persistence_off);
}

TEST_F(Shot, MenusAndPopovers) {
  const auto file = frame("file");
  for (const char* entry : {"New sheet", "Import CSV", "Export CSV", "Import Excel (.xlsx)", "Export Excel (.xlsx)",
                            "Import Calc (.ods)", "Export Calc (.ods)"})
    EXPECT_TRUE(shows(file, entry)) << entry;
  // A fill covering the menu's rectangle shows the open menu is painted with a background.
  EXPECT_TRUE(has_fill_covering(file, file.app->menus().menu_rect()));
  EXPECT_EQ(file.app->menus().open_menu(), app::ToolbarMenu::File);

  const auto format = frame("format");
  for (const char* entry : {"General", "Number", "Percent", "Date", "Time", "Boolean", "Text", "Clear format"})
    EXPECT_TRUE(shows(format, entry)) << entry;

  // At the window size the toolbar has no More item, so nothing opens (as the design keeps it).
  const auto more_wide = frame("more");
  EXPECT_FALSE(shows(more_wide, "AutoSum"));
  EXPECT_TRUE(more_wide.app->menus().menu_items().empty());
  // 320 by 640 puts the shell in compact layout, where the toolbar does have a More item.
  const auto more = frame("more", std::pair{320u, 640u});
  ASSERT_TRUE(more.app->shell_layout().compact);
  EXPECT_TRUE(shows(more, "More \xE2\x96\xBE"));
  for (const char* entry : {"AutoSum", "Document settings", "Show formulas"}) EXPECT_TRUE(shows(more, entry)) << entry;

  const auto settings = frame("docsettings");
  for (const char* t : {"Document settings", "Currency", "Date", "Time", "Default", "USD", "EUR", "INR", "ISO", "Long",
                        "24-hour", "12-hour"})
    EXPECT_TRUE(shows(settings, t)) << t;
  EXPECT_TRUE(shows_containing(settings, "Applies to this workbook. Active cell: "));
  EXPECT_EQ(settings.app->menus().popover_rect().width(), 440);

  const auto tabs = frame("tabmenu");
  for (const char* t : {"Rename", "Duplicate", "Insert sheet", "Move left", "Move right", "Delete", "Colour"})
    EXPECT_TRUE(shows(tabs, t)) << t;
  // The tab menu is open on the first sheet tab.
  EXPECT_EQ(tabs.app->menus().tab_menu(), std::optional<std::size_t>(0));

  const auto palette = frame("commandpalette");
  EXPECT_TRUE(palette.app->palette().is_open());
  EXPECT_TRUE(has_fill_covering(palette, palette.app->bounds()));  // the scrim
}

TEST_F(Shot, EditingAndPointing) {
  const auto editing = frame("editing");
  ASSERT_TRUE(editing.app->grid().editor);
  const std::string sum = editing.app->grid().editor->text;
  // rfind at position 0 checks that the editor text starts with "=SUM(".
  EXPECT_EQ(sum.rfind("=SUM(", 0), 0u) << sum;
  EXPECT_EQ(editing.app->grid().cursor, (model::CellPos{4, 1}));

  const auto point = frame("pointmode");
  ASSERT_TRUE(point.app->grid().editor);
  EXPECT_EQ(point.app->grid().editor->text, "=B2+C2");
  // Column 2, row 9 is C10, the cell holding the formula being edited.
  EXPECT_EQ(point.app->grid().cursor, (model::CellPos{2, 9}));
  // Both references drawn in the formula bar (highlighted pieces) and outlined in the grid.
  EXPECT_GE(count_of(point, "B2"), 1u);
  EXPECT_GE(count_of(point, "C2"), 1u);
  std::size_t outlines = 0;
  for (const auto& c : point.scene.commands())
    if (std::holds_alternative<vorn_ui::cmd::StrokeRect>(c)) ++outlines;
  // At least one outline per reference drawn in the grid.
  EXPECT_GE(outlines, 2u);

  const auto bar = frame("fbarselect");
  ASSERT_TRUE(bar.app->grid().editor);
  // A character range within the formula bar's text, from 5 to 10.
  EXPECT_EQ(bar.app->grid().editor_selection_chars(), (std::pair<std::size_t, std::size_t>{5, 10}));
}

TEST_F(Shot, SelectionsAndTheirSummary) {
  const auto summary = frame("summary");
  // B2:B6 holds five cells, matching "Count 5" in the status pill.
  EXPECT_EQ(summary.app->grid().selection_label(), "B2:B6");
  EXPECT_TRUE(shows_containing(summary, "Sum ")) << "the selection summary in the status pill";
  EXPECT_TRUE(shows_containing(summary, "Count 5"));
  EXPECT_TRUE(shows(summary, "B2:B6"));

  const auto multi = frame("multiselect");
  EXPECT_EQ(multi.app->grid().selected_ranges().size(), 2u);
  // The two ranges hold 11 cells between them.
  EXPECT_TRUE(shows_containing(multi, "Count 11"));
}

TEST_F(Shot, ScrollingFillingAndPasting) {
  const auto scrolled = frame("scrollbars");
  EXPECT_GT(scrolled.app->grid().scroll_x, 0);
  EXPECT_GT(scrolled.app->grid().scroll_y, 0);
  EXPECT_FALSE(shows(scrolled, "A"));  // column A has scrolled out of view

  const auto fill = frame("fillseries");
  for (const char* t : {"Fill demo", "Count", "Weekday", "Task", "1", "2", "3", "6", "Mon", "Tue", "Sat", "Task 1",
                        "Task 6"})
    EXPECT_TRUE(shows(fill, t)) << t;
  EXPECT_EQ(fill.app->grid().selection_label(), "B16:B21");

  const auto paste = frame("pasteformula");
  EXPECT_EQ(paste.app->grid().selection_label(), "F2");
  // Column 5, row 1 is F2, the pasted cell.
  const std::string f2 = paste.app->grid().cell_raw(5, 1);
  EXPECT_EQ(f2.rfind("=SUM(C2", 0), 0u) << f2;  // the formula moved one column right
}

TEST_F(Shot, StatusScenes) {
  const auto loading = frame("loading");
  EXPECT_TRUE(shows(loading, "Opening workbook\xE2\x80\xA6"));
  // The loading cover fills at least the whole grid area.
  EXPECT_TRUE(has_fill_covering(loading, loading.app->shell_layout().grid_area));

  EXPECT_TRUE(shows(frame("error"), "Excel import failed: the workbook is password protected"));
  EXPECT_TRUE(shows(frame("conflict"), "Budget was updated by a collaborator; showing the latest value"));
  const auto reduced = frame("reducedmotion");
  EXPECT_TRUE(shows(reduced, "Changes saved"));
  EXPECT_TRUE(reduced.app->reduced_motion());
}

TEST_F(Shot, ChartsAndComments) {
  for (const char* name : {"charts", "comments"}) {
    const auto f = frame(name);
    // Both scene names produce the same two charts and one resolved thread.
    ASSERT_EQ(f.app->charts().size(), 2u) << name;
    ASSERT_EQ(f.app->comments().size(), 1u);
    const auto& thread = f.app->comments()[0];
    EXPECT_TRUE(thread.resolved);
    ASSERT_EQ(thread.replies.size(), 1u);
    EXPECT_EQ(thread.replies[0].author, "Sam");
    EXPECT_TRUE(shows(f, "Quarterly spend"));
    EXPECT_TRUE(shows(f, "Monthly trend"));
    EXPECT_TRUE(shows(f, "B2:E2 \xC2\xB7 Alex \xC2\xB7 Resolved"));
    EXPECT_TRUE(shows_containing(f, "Check the rent increase before"));  // shortened to the card
    EXPECT_TRUE(shows(f, "1 reply \xC2\xB7 Reopen"));
    EXPECT_TRUE(shows(f, "2 charts and 1 resolved comment thread added"));
    EXPECT_EQ(count_of(f, "Delete"), 3u);  // two chart cards and the comment card
    // Identities are valid version-4 UUIDs, and the same in every shot.
    const std::string& id = f.app->charts()[0].chart_id;
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    // A second render of the same scene produces the same chart identity.
    EXPECT_EQ(frame(name).app->charts()[0].chart_id, id);
  }
}

TEST_F(Shot, WritesThePngAndFailsCleanlyWhenItCannot) {
  // The folder is removed first so render_shot has to create the nested parents itself.
  const auto dir = std::filesystem::temp_directory_path() / ("tabrin-shot-out-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto r = request("summary");
  r.output = dir / "nested" / "summary.png";
  ::testing::internal::CaptureStdout();
  const auto ok = render_shot(r);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << ok.error().message;
  // On success render_shot prints the path it wrote, exactly once.
  EXPECT_EQ(out, "tabrin: wrote shot to " + r.output->string() + "\n");
  // More than 1000 bytes, so more than a header was written.
  EXPECT_GT(std::filesystem::file_size(*r.output), 1000u);

  // A parent that is a file: the shot fails with a message and leaves nothing behind.
  auto bad = request("summary");
  // The parent path is the PNG just written, a file, so no folder can be made there.
  bad.output = *r.output / "inside.png";
  const auto failed = render_shot(bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message.rfind("Tabrin screenshot failed: ", 0), 0u) << failed.error().message;

  // Without an output path nothing is rendered or written.
  EXPECT_TRUE(render_shot(request("summary")));
  std::filesystem::remove_all(dir);
}

TEST_F(Shot, AShotNeverTouchesTheWorkbookFile) {
  const auto data = std::filesystem::path(std::getenv("XDG_DATA_HOME"));
  // Removed before rendering so any file the scenes write would make the folder appear again.
  std::filesystem::remove_all(data);
  for (const auto& e : scene_table()) (void)frame(std::string(e.name));
  EXPECT_FALSE(std::filesystem::exists(data));
}

}  // namespace
}  // namespace tabrin::shot
