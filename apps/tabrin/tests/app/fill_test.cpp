// Fill down and right (the top row or leftmost column copied with references moved and its
// format) and the fill handle (the fill series continued, selected and named).
#include <gtest/gtest.h>

#include "interaction_util.hpp"

namespace tabrin::app {
namespace {

using namespace testing;
using model::CellFormat;

// Relative parts of a reference shift by the distance from the source cell while $-anchored parts
// stay, so J20's =L20 becomes =L23 three rows down and =M20 one column right. Cells just past the
// selection (J24, M20) stay blank.
TEST(Fill, DownAndRightMoveRelativeReferencesAndCopyTheFormat) {
  struct Case {
    const char* name;
    const char* chord;
    const char* first;
    const char* last;
    std::vector<std::pair<const char*, const char*>> expect;
    const char* status;
  };
  const Case cases[] = {
      {"down",
       "d",
       "J20",
       "K23",
       {{"J21", "=L21*2+$A$1"},
        {"J23", "=L23*2+$A$1"},
        {"K21", "=$M20+M$1"},
        {"K23", "=$M22+M$1"},
        {"J24", ""}},
       "Filled down J20:K23"},
      {"right",
       "r",
       "J20",
       "L21",
       {{"K20", "=M20*2+$A$1"}, {"L20", "=N20*2+$A$1"}, {"K21", "hello"}, {"L21", "hello"}, {"M20", ""}},
       "Filled right J20:L21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = Harness::sample();
    h.type_at("J20", "=L20*2+$A$1");
    h.type_at("K20", "=$M19+M$1");
    h.type_at("J21", "hello");
    select(h, "J20");
    // Only J20 gets the percent format, so the check at the end can pass only if the fill copies
    // it.
    h.app->run_toolbar_command(h.doc(), ApplyFormat{model::CellFormat::percent()});  // J20
    h.frame();
    select(h, c.first, c.last);
    ASSERT_TRUE(send(h, key(c.chord), kCtrl));
    for (const auto& [ref, raw] : c.expect) EXPECT_EQ(h.raw(ref), raw) << ref;
    EXPECT_EQ(h.app->status(), c.status);
    // J23 is the last row of the down fill and L20 the last column of J20's row in the right fill.
    EXPECT_EQ(h.format(c.chord == std::string("d") ? "J23" : "L20"), CellFormat::percent());
  }
}

// A fill down needs a source row and at least one target row, and a fill right needs the same in
// columns. Both refusals leave the change count as it was.
TEST(Fill, OneRowOrOneColumnIsNotEnough) {
  Harness h = Harness::sample();
  h.type_at("J20", "1");
  select(h, "J20", "L20");
  const auto changes = h.doc().change_count();
  send(h, key("d"), kCtrl);
  EXPECT_EQ(h.app->status(), "Select two or more rows to fill down");
  select(h, "J20", "J25");
  send(h, key("r"), kCtrl);
  EXPECT_EQ(h.app->status(), "Select two or more columns to fill right");
  EXPECT_EQ(h.doc().change_count(), changes);
}

// One action writes at most 16,384 cells; a larger fill is not sent and says why.
TEST(Fill, MoreChangesThanOneActionTakesAreNamedWithTheLimit) {
  Harness h = Harness::sample();
  h.type_at("J20", "1");
  const auto changes = h.doc().change_count();
  // Fill down over J20:K8212 writes two columns of 8,192 rows: exactly as many as one action takes.
  select(h, "J20", "K8212");
  send(h, key("d"), kCtrl);
  EXPECT_EQ(h.app->status(), "Filled down J20:K8212");
  EXPECT_EQ(h.raw("K8212"), "");
  EXPECT_EQ(h.raw("J8212"), "1");
  const auto after = h.doc().change_count();
  EXPECT_GT(after, changes);
  // One more row makes 8,193 target rows in two columns, which is 16,386 cells, so nothing is
  // written.
  select(h, "J20", "K8213");
  send(h, key("d"), kCtrl);
  EXPECT_EQ(h.app->status(), "Fill covers 16,386 cells; at most 16,384 can change at once");
  select(h, "J20", "AD839");  // 20 columns right of J, 820 rows
  send(h, key("r"), kCtrl);
  // J to AD spans 21 columns, so 20 are written in each of 820 rows, which gives 16,400.
  EXPECT_EQ(h.app->status(), "Fill covers 16,400 cells; at most 16,384 can change at once");
  // The handle: J20 dragged down to J16405 continues over 16,385 cells.
  select(h, "J20");
  // Rectangles are zero-based column, row, column, row. Here the source is J20 alone and the
  // target is J21:J16405, 16,385 rows.
  h.app->grid().fill_request = grid::FillRequest{{9, 19, 9, 19}, {9, 20, 9, 16404}};
  h.app->fill_series(h.doc());
  EXPECT_EQ(h.app->status(), "Fill covers 16,385 cells; at most 16,384 can change at once");
  // The request is cleared even when the fill is refused.
  EXPECT_FALSE(h.app->grid().fill_request);
  EXPECT_EQ(h.doc().change_count(), after);
}

TEST(Fill, TheHandleContinuesTheSeriesAndSelectsSourceAndTarget) {
  Harness h = Harness::sample();
  h.type_at("J20", "1");
  h.type_at("J21", "2");
  h.type_at("L30", "Mon");
  h.type_at("M30", "Tue");
  h.type_at("L31", "Jan");
  h.type_at("M31", "Feb");
  // The source J20:J21 holds 1 and 2, so a step of 1 continues through J22:J24 as 3, 4, 5.
  h.app->grid().fill_request = grid::FillRequest{{9, 19, 9, 20}, {9, 21, 9, 23}};
  h.app->fill_series(h.doc());
  EXPECT_EQ(h.raw("J22"), "3");
  EXPECT_EQ(h.raw("J24"), "5");
  // The new selection spans source and target together.
  EXPECT_EQ(h.app->grid().selection_label(), "J20:J24");
  EXPECT_EQ(h.app->status(), "Filled J20:J24");
  EXPECT_FALSE(h.app->grid().fill_request);

  // Right: each source row continues along its own row.
  h.app->grid().fill_request = grid::FillRequest{{11, 29, 12, 30}, {13, 29, 15, 30}};
  // Mon, Tue continue as day names (N30 Wed, P30 Fri), and Jan, Feb continue as month names (N31
  // Mar, P31 May).
  h.app->fill_series(h.doc());
  EXPECT_EQ(h.raw("N30"), "Wed");
  EXPECT_EQ(h.raw("P30"), "Fri");
  EXPECT_EQ(h.raw("N31"), "Mar");
  EXPECT_EQ(h.raw("P31"), "May");
  EXPECT_EQ(h.app->status(), "Filled L30:P31");

  // No request: nothing happens.
  h.app->set_status("Ready");
  // Without a fill_request the call writes nothing and keeps the status. J20 still holds the
  // number 1.
  h.app->fill_series(h.doc());
  EXPECT_EQ(h.app->status(), "Ready");
  const auto snapshot = h.app->cell_snapshot(9, 19);
  EXPECT_EQ(snapshot.raw, "1");
  EXPECT_TRUE(snapshot.value.is_number());
  EXPECT_EQ(h.app->cell_snapshot(30, 30).raw, "");
}

TEST(Fill, DraggingTheHandleAndReleasingFills) {
  Harness h = Harness::sample();
  h.type_at("J20", "1");
  h.type_at("J21", "2");
  select(h, "J20", "J21");
  h.frame();
  const auto handle = h.app->grid().fill_handle_rect();
  ASSERT_TRUE(handle);
  // Pressing the handle's centre and releasing over J23 fills J22:J23 from J20:J21, so the series
  // 1, 2 reaches 4 at J23.
  ASSERT_TRUE(send(h, press(centre(*handle))));
  send(h, vorn_ui::PointerMoved{cell_centre(h, "J23")});
  ASSERT_TRUE(send(h, release(cell_centre(h, "J23"))));
  EXPECT_EQ(h.raw("J23"), "4");
  EXPECT_EQ(h.app->status(), "Filled J20:J23");
}

}  // namespace
}  // namespace tabrin::app
