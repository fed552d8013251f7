// Selections of any size, up to the whole sheet in several ranges: the status line's summary comes
// from the stored cells and is worked out once per selection and commit; the palette's selection
// actions refuse what is too large before making anything the size of the selection, and apply
// what is not, through the same road as the real window. Every refusal brings the status bubble
// up, also when it is the same as the last one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "actions/specs.hpp"
#include "app/launch.hpp"
#include "doc/reader.hpp"
#include "harness.hpp"
#include "interaction_util.hpp"
#include "vorn_ui/requests.hpp"
#include "vorn_ui/scene.hpp"

namespace tabrin::app {
namespace {

using model::CellFormat;
using testing::Harness;
using testing::kCtrl;
using testing::key;
using testing::named;
using testing::send;

constexpr std::uint32_t kLastCol = 16'383, kLastRow = 1'048'575;
const grid::CellRect kSheetWide{0, 0, kLastCol, kLastRow};

// A new blank sheet holding B2 = 1, B3 = 2, C3 = 4, D10 = 8, E1 = B2+B3 (3) and a text in A1.
Harness numbers_sheet() {
  Harness h = Harness::sample();
  h.app->add_sheet(h.doc());
  for (const auto& [ref, text] : {std::pair{"A1", "label"}, {"B2", "1"}, {"B3", "2"}, {"C3", "4"}, {"D10", "8"},
                                  {"E1", "=B2+B3"}})
    h.type_at(ref, text);
  h.frame();
  h.app->set_status("Ready");
  return h;
}

// Selects the ranges in order (the last one is the primary range, its second corner the cursor).
void select_ranges(Harness& h, const std::vector<grid::CellRect>& ranges) {
  auto& g = h.app->grid();
  g.select_range(ranges.front().c0, ranges.front().r0, ranges.front().c1, ranges.front().r1);
  for (std::size_t i = 1; i < ranges.size(); ++i) g.add_range(ranges[i].c0, ranges[i].r0, ranges[i].c1, ranges[i].r1);
}

TEST(LargeSelection, StatusSummaryCountsStoredNumbersOnceWhateverTheArea) {
  const struct {
    const char* name;
    std::vector<grid::CellRect> ranges;
    std::optional<std::string> line;
  } cases[] = {
      {"the whole sheet", {kSheetWide}, "Sum 18.00    Avg 3.60    Count 5"},
      {"the whole sheet and a range inside it", {kSheetWide, {1, 1, 2, 2}}, "Sum 18.00    Avg 3.60    Count 5"},
      {"a range and then the whole sheet", {{1, 1, 2, 2}, kSheetWide}, "Sum 18.00    Avg 3.60    Count 5"},
      {"the whole sheet twice", {kSheetWide, kSheetWide}, "Sum 18.00    Avg 3.60    Count 5"},
      {"column B and B2:C3", {{1, 0, 1, kLastRow}, {1, 1, 2, 2}}, "Sum 7.00    Avg 2.33    Count 3"},
      {"two single cells", {{1, 1, 1, 1}, {3, 9, 3, 9}}, "Sum 9.00    Avg 4.50    Count 2"},
      {"row 3 to the sheet's end", {{0, 2, kLastCol, 2}}, "Sum 6.00    Avg 3.00    Count 2"},
      {"one number alone", {{3, 0, 3, kLastRow}}, std::nullopt},
  };
  Harness h = numbers_sheet();
  for (const auto& c : cases) {
    select_ranges(h, c.ranges);
    EXPECT_EQ(h.app->status_line(), c.line) << c.name;
  }
}

TEST(LargeSelection, StatusSummaryIsWorkedOutOncePerSelectionAndCommit) {
  Harness h = numbers_sheet();
  select_ranges(h, {kSheetWide, {1, 1, 1, 1}});
  h.frame();
  const std::uint64_t computed = h.app->summaries_computed();
  for (int i = 0; i < 3; ++i) h.frame();  // each frame asks in update and again in paint
  EXPECT_EQ(h.app->summaries_computed(), computed);
  EXPECT_EQ(h.app->shown_status(), "Sum 18.00    Avg 3.60    Count 5");
  // A new number is a new commit: worked out again, once.
  h.type_at("F7", "10");
  h.frame();
  h.frame();
  EXPECT_EQ(h.app->summaries_computed(), computed + 1);
  EXPECT_EQ(h.app->shown_status(), "Sum 28.00    Avg 4.67    Count 6");
  // So is a new selection.
  select_ranges(h, {{1, 1, 1, 2}});
  h.frame();
  h.frame();
  EXPECT_EQ(h.app->summaries_computed(), computed + 2);
  EXPECT_EQ(h.app->shown_status(), "Sum 3.00    Avg 1.50    Count 2");
}

// Chooses the palette entry with this label as a user does (Control+K, the label as the query,
// Enter); what the palette then hands to the runtime.
std::optional<vorn_ui::widget::command_palette::PaletteRequest> choose(Harness& h, std::string_view label) {
  send(h, key("k"), kCtrl);
  h.frame();
  for (const char c : label) send(h, key(std::string(1, c)));
  send(h, named(vorn_ui::NamedKey::Enter));
  return h.app->take_palette_request();
}

TEST(LargeSelection, PaletteActionsOverTooLargeASelectionShowTheirRefusal) {
  const struct {
    const char* label;
    const char* status;
  } cases[] = {
      {"Format as currency", "Selection is too large to format"},
      {"Format as percent", "Selection is too large to format"},
      {"Clear formatting", "Selection is too large to format"},
      {"Fill down", "Selection is too large to fill"},
      {"Fill right", "Selection is too large to fill"},
  };
  Harness h = numbers_sheet();
  for (const auto& c : cases) {
    // The whole sheet, then a cell added with Control+click.
    select_ranges(h, {kSheetWide, {2, 4, 2, 4}});
    h.frame();
    const auto heads = h.doc().heads();
    EXPECT_FALSE(choose(h, c.label)) << c.label << ": nothing is left to dispatch";
    EXPECT_FALSE(h.app->palette().is_open());
    h.frame();
    EXPECT_EQ(h.app->shown_status().substr(0, std::string_view(c.status).size()), c.status) << c.label;
    EXPECT_EQ(h.doc().heads(), heads) << c.label;
    h.app->set_status("Ready");
  }
}

// Whether the status pill painted at `when` reads `line`.
bool pill_reads(Harness& h, const std::string& line, vorn_ui::Instant when) {
  vorn_ui::Scene scene;
  vorn_ui::widget::DrawCtx ctx{when, vorn_ui::Size{h.width, h.height}};
  h.app->paint(scene, h.text, h.theme, vorn_ui::PresenceCtx::empty(), ctx);
  const auto texts = vorn_ui::scene_texts(scene);
  return std::find(texts.begin(), texts.end(), line) != texts.end();
}

TEST(LargeSelection, ARefusalGivenTwiceIsShownTwice) {
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    std::function<void(Harness&)> refuse;
    const char* status;
  } cases[] = {
      {"Control+D over column A",
       [](Harness& h) {
         h.app->grid().select_range(0, 0, 0, kLastRow);
         send(h, key("d"), kCtrl);
       },
       "Selection is too large to fill"},
      {"Control+R over one column",
       [](Harness& h) {
         testing::select(h, "B2", "B9");
         send(h, key("r"), kCtrl);
       },
       "Select two or more columns to fill right"},
      {"\"Fill down\" from the palette over column A",
       [](Harness& h) {
         h.app->grid().select_range(0, 0, 0, kLastRow);
         h.frame();
         EXPECT_FALSE(choose(h, "Fill down"));
       },
       "Selection is too large to fill"},
      {"the fill handle past the limit",
       [](Harness& h) {
         testing::select(h, "B2");
         h.app->grid().fill_request = grid::FillRequest{{1, 1, 1, 1}, {1, 2, 1, 20000}};
         h.app->fill_series(h.doc());
       },
       "Fill covers 19,999 cells; at most 16,384 can change at once"},
      {"a client's go-to-cell",
       [](Harness& h) {
         ASSERT_EQ(
             h.app->decode_operation(h.state, vorn_actions::OperationKind::View,
                                     actions::encode_operation(actions::TabrinOperation::GoToCell{"B0"})),
             vorn_ui::operation::DecodeResult(vorn_ui::operation::Handled{}));
       },
       "'B0' is not a valid cell reference"},
  };
  const vorn_ui::Instant t0 = vorn_ui::clock::now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FixedClock clock(t0);
    Harness h = numbers_sheet();
    const auto heads = h.doc().heads();
    for (const auto at : {t0, t0 + 1min}) {
      clock.at(at);
      c.refuse(h);
      h.frame();
      EXPECT_EQ(h.app->status(), c.status);
      const std::optional<std::string> line = h.app->status_line();
      ASSERT_TRUE(line);
      EXPECT_TRUE(pill_reads(h, *line, at)) << "not shown at +" << (at - t0) / 1s << " s";
      EXPECT_FALSE(pill_reads(h, *line, at + 30s)) << "the pill does not fade";
    }
    EXPECT_EQ(h.doc().heads(), heads);
  }
}

TEST(LargeSelection, WholeColumnFormatIsAppliedWhereTheSelectionAllowsIt) {
  // A press on column C's header selects the laid-out column; its currency format reaches every
  // one of those cells through the runtime's request runner and the registered decoder.
  Harness h = numbers_sheet();
  const auto& g = h.app->grid();
  const vorn_ui::Rect c1 = g.cell_rect(2, 0);
  send(h, testing::press({(c1.left + c1.right) / 2, g.bounds.top + 4}));
  send(h, testing::release({(c1.left + c1.right) / 2, g.bounds.top + 4}));
  const std::uint32_t rows = g.extent_rows;
  ASSERT_EQ(g.selection_label(), "C1:C" + std::to_string(rows));
  auto request = choose(h, "Format as currency");
  ASSERT_TRUE(request);
  vorn_ui::app::App runtime_app{std::string(kAppId)};
  register_actions(runtime_app);
  vorn_ui::requests::RequestRunner runner;
  auto done = runner.carry_out(*request, *h.app, h.state, runtime_app);
  ASSERT_TRUE(done) << done.error().message;
  h.frame();
  for (std::uint32_t row = 0; row < rows; ++row)
    ASSERT_EQ(h.format(model::cell_ref_text(2, row)), CellFormat::currency(model::Currency::USD)) << row;
  EXPECT_EQ(h.format(model::cell_ref_text(2, rows)), CellFormat::general());
  EXPECT_EQ(h.format("B3"), CellFormat::general());
  EXPECT_EQ(h.shown("C3"), "$4.00");
}

// A sheet of `count` numbers down column A from A1, B1 = "keep" and, when `corner`, "far" in the
// sheet's last cell, written through actions that each stay within the limit.
Harness filled_column(std::uint32_t count, bool corner) {
  Harness h = numbers_sheet();
  const std::string sheet_id = h.app->sheet_id_at(h.app->active_sheet());
  std::vector<actions::CellInput> cells;
  const auto flush = [&] {
    EXPECT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::set_cells(h.app->active_sheet(), sheet_id,
                                                                          std::exchange(cells, {}))));
  };
  for (std::uint32_t row = 0; row < count; ++row) {
    cells.push_back(actions::CellInput{0, row, std::to_string(row + 1), std::nullopt});
    if (cells.size() == 16'384) flush();
  }
  cells.push_back(actions::CellInput{1, 0, "keep", std::nullopt});
  if (corner) cells.push_back(actions::CellInput{kLastCol, kLastRow, "far", std::nullopt});
  flush();
  h.app->commit(h.doc());
  h.frame();
  return h;
}

// Delete clears only the cells that hold something, however large the selection: more of them
// than one action takes go out in several actions, as one step of the user.
TEST(LargeSelection, DeleteClearsAWholeColumnOrTheWholeSheet) {
  const struct {
    const char* name;
    std::uint32_t count;
    grid::CellRect selection;
    bool keeps_b1;
  } cases[] = {
      {"column A, few cells", 17, {0, 0, 0, kLastRow}, true},
      {"column A, more cells than one action takes", 40'000, {0, 0, 0, kLastRow}, true},
      {"the whole sheet", 17, kSheetWide, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = filled_column(c.count, true);
    select_ranges(h, {c.selection});
    h.app->take_dispatch_record();
    const auto heads = h.doc().heads();
    ASSERT_TRUE(send(h, named(vorn_ui::NamedKey::Delete)));
    h.frame();
    EXPECT_EQ(h.raw("A1"), "");
    EXPECT_EQ(h.raw("A17"), "");
    EXPECT_EQ(h.raw(model::cell_ref_text(0, c.count - 1)), "");
    EXPECT_EQ(h.raw("B1"), c.keeps_b1 ? "keep" : "");
    EXPECT_EQ(h.raw("XFD1048576"), c.keeps_b1 ? "far" : "");
    EXPECT_EQ(h.raw("B3"), c.keeps_b1 ? "2" : "") << "a cell of the sheet the test started from";
    // The runtime is handed the heads from before the first of the actions: one step.
    EXPECT_EQ(h.app->take_dispatch_record(), std::optional(heads));
  }
}

TEST(LargeSelection, AClearInSeveralActionsIsCheckedWholeBeforeAnyIsSent) {
  Harness h = filled_column(16'400, false);
  const auto heads = h.doc().heads();
  // 16,400 clears and, past the first action's share, one input too large for a cell.
  std::vector<grid::GridInput> inputs;
  for (std::uint32_t row = 0; row < 16'400; ++row) inputs.push_back(grid::GridInput::cell("", 0, row));
  inputs.push_back(grid::GridInput::cell(std::string(32'769, 'x'), 3, 0));
  inputs.push_back(grid::GridInput::marker());
  h.type(inputs);
  EXPECT_EQ(h.app->status(), "cell input is too large");
  EXPECT_EQ(h.doc().heads(), heads);
  EXPECT_EQ(h.raw("A1"), "1");
  EXPECT_EQ(h.raw("A16400"), "16400");
}

// A clear in several actions is one step also when a part that passed validation is refused when
// it is dispatched (here a text that is not UTF-8, which validation lets through): nothing of the
// parts before it stays, and the sheet, its history and the runtime's record are as they were.
TEST(LargeSelection, AClearInSeveralActionsRefusedHalfwayLeavesTheSheetAsItWas) {
  Harness h = filled_column(16'400, false);
  h.app->take_dispatch_record();
  const auto heads = h.doc().heads();
  const auto changes = h.doc().change_count();
  // 16,400 clears of column A and, in the second action's share, one text that is not UTF-8.
  std::vector<grid::GridInput> inputs;
  for (std::uint32_t row = 0; row < 16'400; ++row) inputs.push_back(grid::GridInput::cell("", 0, row));
  inputs.push_back(grid::GridInput::cell("caf\xE9", 3, 0));  // Latin-1
  inputs.push_back(grid::GridInput::marker());
  h.type(inputs);
  EXPECT_EQ(h.app->status(), "could not encode action: a text of the action is not valid UTF-8");
  EXPECT_EQ(h.doc().pending_ops(), 0u);
  EXPECT_EQ(h.doc().heads(), heads);
  EXPECT_EQ(h.doc().change_count(), changes);
  EXPECT_FALSE(h.app->take_dispatch_record()) << "a refused step was reported to the runtime";
  const auto column = doc::read_sheet(h.doc(), h.app->active_sheet(), model::Currency::USD).raw;
  for (std::uint32_t row = 0; row < 16'400; ++row)
    ASSERT_EQ(column.at({0, row}), std::to_string(row + 1)) << "A" << row + 1 << " was cleared";
  EXPECT_EQ(h.raw("B1"), "keep");
  EXPECT_EQ(h.raw("D1"), "");
  h.frame();
  EXPECT_EQ(h.raw("A1"), "1");
  EXPECT_EQ(h.raw("A16400"), "16400");
}

}  // namespace
}  // namespace tabrin::app
