#include <gtest/gtest.h>

#include <set>

#include "actions/selection_actions.hpp"
#include "actions/specs.hpp"
#include "sample_fixture.hpp"

namespace tabrin::actions {
namespace {

using namespace testing;
using A = TabrinAction;

const vorn_actions::ActionSpec* find(const std::vector<vorn_actions::ActionSpec>& list,
                                     std::string_view id) {
  for (const auto& s : list) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// The action a fixed selection action runs, read back from its payload.
TabrinAction payload_of(const SelectionActions& sel, std::string_view id) {
  const auto* spec = find(sel.actions, id);
  EXPECT_NE(spec, nullptr) << id;
  if (!spec) return {};
  const auto& fixed = std::get<vorn_actions::FixedInput>(spec->input);
  auto a = TabrinAction::deserialize(fixed.payload().payload);
  EXPECT_TRUE(a.has_value()) << fixed.payload().payload;
  return a ? *a : TabrinAction{};
}

std::vector<CellWrite> writes(const TabrinAction& a) {
  const auto* cells = a.get_if<A::SetCells>();
  return cells ? cells->cells : std::vector<CellWrite>{};
}

SelectionActions build(const FakeSheet& sheet, CellRect bounds, model::CellPos cursor,
                       bool formula_view = false) {
  auto in = selection_over(sheet, {{"s1", "One"}}, 0, bounds, cursor);
  in.formula_view = formula_view;
  return build_selection_actions(in);
}

TEST(SelectionActions, ListOrderAndRangePart) {
  const auto sel = build(budget_sheet(), {1, 1, 1, 1}, {1, 1});
  std::vector<std::string> ids;
  for (const auto& s : sel.actions) ids.push_back(s.id);
  // B2: the cell above is the header "Jan", so no AutoSum.
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "insert-column-chart", "insert-line-chart", "comment-selection", "sum-selection",
                     "insert-row-active", "delete-row-active", "insert-column-active",
                     "delete-column-active", "format-currency", "format-percent", "clear-format",
                     "fill-down", "fill-right", "go-to-cell", "toggle-formula-view"}));
  ASSERT_TRUE(sel.range.has_value());
  EXPECT_EQ(sel.range->label, "B2");
  EXPECT_EQ(sel.range->sheet_id, "s1");
  EXPECT_EQ(sel.range->actions.size(), 13u);
  EXPECT_EQ(find(sel.range->actions, "go-to-cell"), nullptr);
  EXPECT_EQ(find(sel.range->actions, "toggle-formula-view"), nullptr);
  EXPECT_TRUE(find(sel.actions, "delete-row-active")->is_destructive);
  EXPECT_TRUE(find(sel.actions, "delete-column-active")->is_destructive);
  EXPECT_FALSE(find(sel.actions, "insert-row-active")->is_destructive);
  EXPECT_EQ(find(sel.actions, "toggle-formula-view")->label, "Show formulas");
  EXPECT_EQ(find(build(budget_sheet(), {1, 1, 1, 1}, {1, 1}, true).actions, "toggle-formula-view")->label,
            "Hide formulas");
}

TEST(SelectionActions, SingleCellSumAndEmptyFills) {
  const auto sel = build(budget_sheet(), {1, 1, 1, 1}, {1, 1});
  EXPECT_EQ(writes(payload_of(sel, "sum-selection")), (std::vector<CellWrite>{{1, 2, "=SUM(B2:B2)", {}}}));
  EXPECT_TRUE(writes(payload_of(sel, "fill-down")).empty());
  EXPECT_TRUE(writes(payload_of(sel, "fill-right")).empty());
}

TEST(SelectionActions, SumUnderARange) {
  const auto sel = build(budget_sheet(), {1, 1, 3, 4}, {1, 1});
  EXPECT_EQ(sel.range->label, "B2:D5");
  EXPECT_EQ(writes(payload_of(sel, "sum-selection")),
            (std::vector<CellWrite>{{1, 5, "=SUM(B2:B5)", {}}, {2, 5, "=SUM(C2:C5)", {}}, {3, 5, "=SUM(D2:D5)", {}}}));
  const auto chart = payload_of(sel, "insert-line-chart");
  ASSERT_TRUE(chart.get_if<A::PutChart>());
  EXPECT_EQ(chart.get_if<A::PutChart>()->kind, "line");
  EXPECT_EQ(chart.get_if<A::PutChart>()->title, "Selection chart");
  EXPECT_EQ(std::make_tuple(chart.get_if<A::PutChart>()->c0, chart.get_if<A::PutChart>()->r0,
                            chart.get_if<A::PutChart>()->c1, chart.get_if<A::PutChart>()->r1),
            std::make_tuple(1u, 1u, 3u, 4u));
}

TEST(SelectionActions, AutoSumTable) {
  struct Case {
    const char* what;
    FakeSheet sheet;
    model::CellPos cursor;
    std::optional<std::string> raw;  // absent: no autosum action
  };
  FakeSheet run;
  run.put("C2", "10").put("C3", " 2.5 ").put("C4", "=A1");
  FakeSheet broken = run;
  broken.put("C4", "x");
  FakeSheet top;
  top.put("A1", "1").put("A2", "2");
  const std::vector<Case> cases = {
      {"run of numbers and a formula", run, {2, 4}, "=SUM(C2:C4)"},
      {"a text above", broken, {2, 4}, std::nullopt},
      {"first row", run, {2, 0}, std::nullopt},
      {"run reaching row 1", top, {0, 2}, "=SUM(A1:A2)"},
      {"empty cell above", run, {2, 6}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sel = build(c.sheet, {c.cursor.col, c.cursor.row, c.cursor.col, c.cursor.row}, c.cursor);
    const auto* spec = find(sel.actions, "autosum-active");
    if (!c.raw) {
      EXPECT_EQ(spec, nullptr);
      EXPECT_EQ(sel.actions.size(), 15u);
      continue;
    }
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, "AutoSum column");
    EXPECT_EQ(payload_of(sel, "autosum-active"),
              TabrinAction(A::SetCell{0, "s1", c.cursor.col, c.cursor.row, *c.raw, std::nullopt}));
    EXPECT_EQ(sel.actions.size(), 16u);
  }
}

TEST(SelectionActions, FillsMoveReferencesAndKeepSourceFormat) {
  FakeSheet sheet;
  sheet.put("B1", "=A1").format("B1", model::CellFormat::percent()).put("A3", "=$A$1+B3");
  const auto down = build(sheet, {1, 0, 1, 2}, {1, 0});
  EXPECT_EQ(writes(payload_of(down, "fill-down")),
            (std::vector<CellWrite>{{1, 1, "=A2", "percent"}, {1, 2, "=A3", "percent"}}));
  // Fill right over A3:C3 from A3 (general format); B1 has no part in it.
  const auto right = build(sheet, {0, 2, 2, 2}, {0, 2});
  EXPECT_EQ(writes(payload_of(right, "fill-right")),
            (std::vector<CellWrite>{{1, 2, "=$A$1+C3", "general"}, {2, 2, "=$A$1+D3", "general"}}));
  // An empty source writes empty inputs.
  const auto empty = build(sheet, {4, 0, 4, 1}, {4, 0});
  EXPECT_EQ(writes(payload_of(empty, "fill-down")), (std::vector<CellWrite>{{4, 1, "", "general"}}));
}

// Over a block, each column fills down from its own top cell and each row fills right from its
// own first cell, written line by line; the other direction's copies are not mixed in.
TEST(SelectionActions, FillsOverABlockCopyEachLineFromItsOwnSource) {
  FakeSheet sheet;
  sheet.put("B2", "=A1").put("C2", "x").format("C2", model::CellFormat::percent()).put("B3", "=Z9");
  const auto sel = build(sheet, {1, 1, 2, 2}, {1, 1});  // B2:C3
  EXPECT_EQ(writes(payload_of(sel, "fill-down")),
            (std::vector<CellWrite>{{1, 2, "=A2", "general"}, {2, 2, "x", "percent"}}));
  EXPECT_EQ(writes(payload_of(sel, "fill-right")),
            (std::vector<CellWrite>{{2, 1, "=B1", "general"}, {2, 2, "=AA9", "general"}}));
  const auto tall = build(sheet, {1, 1, 2, 3}, {1, 1});  // B2:C4: two columns, three rows down
  EXPECT_EQ(writes(payload_of(tall, "fill-down")),
            (std::vector<CellWrite>{{1, 2, "=A2", "general"},
                                    {1, 3, "=A3", "general"},
                                    {2, 2, "x", "percent"},
                                    {2, 3, "x", "percent"}}));
}

TEST(SelectionActions, FormatsCoverEverySelectedCellOnce) {
  const std::vector<CellRect> ranges = {{1, 1, 2, 2}, {0, 0, 1, 1}};
  EXPECT_EQ(selected_cells(ranges), (std::vector<model::CellPos>{
                                        {1, 1}, {2, 1}, {1, 2}, {2, 2}, {0, 0}, {1, 0}, {0, 1}}));
  const std::vector<SheetRef> records = {{"s1", "One"}};
  FakeSheet sheet;
  auto in = selection_over(sheet, records, 0, {0, 0, 2, 2}, {0, 0});
  in.ranges = ranges;
  in.currency = model::Currency::EUR;
  const auto sel = build_selection_actions(in);
  const auto a = payload_of(sel, "format-currency");
  ASSERT_TRUE(a.get_if<A::SetFormats>());
  const auto& cells = a.get_if<A::SetFormats>()->cells;
  ASSERT_EQ(cells.size(), 7u);
  EXPECT_EQ(cells[4], (FormatWrite{0, 0, "currency:EUR"}));
}

TEST(SelectionActions, NoRangePastTheSheetRecords) {
  const std::vector<SheetRef> records = {{"s1", "One"}};
  FakeSheet sheet;
  const auto sel = build_selection_actions(selection_over(sheet, records, 3, {0, 0, 0, 0}, {0, 0}));
  EXPECT_FALSE(sel.range.has_value());
  EXPECT_EQ(payload_of(sel, "insert-row-active"), TabrinAction(A::InsertRow{3, "", 0}));
}

// A column of a million rows (the largest selection offered as an edit): large payloads are
// written when run, not when listed, and the bytes run are those the action would have had if
// encoded at once.
TEST(SelectionActions, LargePayloadsAreWrittenWhenRun) {
  const std::vector<SheetRef> records = {{"s1", "One"}};
  FakeSheet sheet;
  sheet.put("C1", "=B1").format("C1", model::CellFormat::number());
  const CellRect column{2, 0, 2, 999'999};
  const auto sel = build_selection_actions(selection_over(sheet, records, 0, column, {2, 0}));
  for (const char* id : {"format-currency", "format-percent", "clear-format", "fill-down"}) {
    SCOPED_TRACE(id);
    const auto& fixed = std::get<vorn_actions::FixedInput>(find(sel.actions, id)->input);
    EXPECT_TRUE(fixed.deferred != nullptr);
    EXPECT_TRUE(fixed.action.payload.empty());
  }
  // Percent over the column, compared with the action built directly.
  std::vector<FormatInput> cells;
  for (std::uint32_t r = 0; r < 1'000'000; ++r) cells.push_back({2, r, model::CellFormat::percent()});
  const auto expected = encode_action(TabrinAction::set_formats(0, "s1", cells));
  const auto* spec = find(sel.actions, "format-percent");
  EXPECT_EQ(std::get<vorn_actions::FixedInput>(spec->input).payload(), expected);
  // Fill down captured C1 when listed: the last of 999,999 writes is =B1000000 with C1's format.
  const std::string fill = find(sel.actions, "fill-down")->handler(ActionArgs{}).payload;
  EXPECT_TRUE(fill.ends_with(R"({"col":2,"row":999999,"raw":"=B1000000","fmt":"number"}]}})"));
  EXPECT_TRUE(fill.starts_with(R"({"SetCells":{"sheet":0,"sheet_id":"s1","cells":[{"col":2,"row":1,"raw":"=B2","fmt":"number"},)"));
  // Small payloads stay encoded up front.
  EXPECT_FALSE(std::get<vorn_actions::FixedInput>(find(sel.actions, "sum-selection")->input).deferred);
}

// Past a million cells the formats and fills are offered as refusals: their payload is the short
// refusal itself (nothing the size of the selection is made, listed or run), and the decoder
// turns it into an action refused with the message. Formats count the distinct selected cells;
// fills cover the bounds of the selection.
TEST(SelectionActions, SelectionsPastTheLimitAreOfferedAsRefusals) {
  constexpr std::uint32_t kLastCol = 16'383, kLastRow = 1'048'575;
  const CellRect sheet_wide{0, 0, kLastCol, kLastRow};
  const struct {
    const char* name;
    std::vector<CellRect> ranges;
    bool formats_refused;
    bool fills_refused;
  } cases[] = {
      {"the whole sheet", {sheet_wide}, true, true},
      {"the whole sheet and one cell", {sheet_wide, {1, 1, 1, 1}}, true, true},
      {"one cell and the whole sheet", {{1, 1, 1, 1}, sheet_wide}, true, true},
      {"a whole column", {{2, 0, 2, kLastRow}}, true, true},
      {"one cell past a million", {{2, 0, 2, 1'000'000}}, true, true},
      {"exactly a million", {{2, 0, 2, 999'999}}, false, false},
      {"two ranges overlapping to a million", {{0, 0, 0, 599'999}, {0, 400'000, 0, 999'999}}, false, false},
      {"the same range many times", std::vector<CellRect>(40, CellRect{0, 0, 9, 99'999}), false, false},
      {"two ranges side by side past a million", {{0, 0, 0, 599'999}, {1, 0, 1, 599'999}}, true, true},
      {"two far corners", {{0, 0, 0, 0}, {kLastCol, kLastRow, kLastCol, kLastRow}}, false, true},
  };
  const std::vector<SheetRef> records = {{"s1", "One"}};
  FakeSheet sheet;
  sheet.put("A1", "7");
  ActionRegistry registry;
  register_actions(registry, [](automerge::Document&, const TabrinAction&) -> std::expected<void, vorn_actions::ActionError> {
    ADD_FAILURE() << "a refusal was applied";
    return {};
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellRect bounds = c.ranges.front();
    for (const auto& r : c.ranges) {
      bounds = {std::min(bounds.c0, r.c0), std::min(bounds.r0, r.r0), std::max(bounds.c1, r.c1),
                std::max(bounds.r1, r.r1)};
    }
    auto in = selection_over(sheet, records, 0, bounds, {bounds.c1, bounds.r1});
    in.ranges = c.ranges;
    const auto sel = build_selection_actions(in);
    const struct {
      const char* id;
      bool refused;
      const char* message;
    } checks[] = {
        {"format-currency", c.formats_refused, "Selection is too large to format"},
        {"format-percent", c.formats_refused, "Selection is too large to format"},
        {"clear-format", c.formats_refused, "Selection is too large to format"},
        {"fill-down", c.fills_refused, "Selection is too large to fill"},
        {"fill-right", c.fills_refused, "Selection is too large to fill"},
    };
    for (const auto& check : checks) {
      SCOPED_TRACE(check.id);
      for (const auto* list : {&sel.actions, &sel.range->actions}) {
        const auto* spec = find(*list, check.id);
        ASSERT_NE(spec, nullptr);
        const auto& fixed = std::get<vorn_actions::FixedInput>(spec->input);
        EXPECT_EQ(refusal_message(fixed.action).has_value(), check.refused);
        if (!check.refused) continue;
        EXPECT_FALSE(fixed.deferred);
        EXPECT_EQ(refusal_message(fixed.action), check.message);
        EXPECT_EQ(spec->handler(ActionArgs{}), fixed.action);
        EXPECT_EQ(spec->payload_kind, std::optional<std::string>("tabrin.action"));
        auto decoded = registry.decode(fixed.action);
        ASSERT_TRUE(decoded);
        automerge::Document doc;
        const auto applied = (*decoded)->apply(doc);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), vorn_actions::ActionError::refused(check.message));
      }
    }
  }
}

// The distinct cells of overlapping ranges, counted and listed without visiting a cell twice,
// against a plain walk of every range with a set of the cells seen.
TEST(SelectionActions, SelectedCellsMatchAPlainWalkOfTheRanges) {
  const std::vector<std::vector<CellRect>> cases = {
      {{0, 0, 0, 0}},
      {{1, 1, 2, 2}, {0, 0, 1, 1}},
      {{0, 0, 5, 5}, {2, 2, 3, 3}},                  // inside an earlier range: nothing new
      {{2, 2, 3, 3}, {0, 0, 5, 5}},                  // around an earlier range: a ring
      {{0, 0, 9, 0}, {3, 0, 4, 3}, {0, 2, 9, 2}},    // crossing bars
      {{0, 0, 2, 2}, {0, 0, 2, 2}, {0, 0, 2, 2}},    // the same range again and again
      {{0, 0, 1, 9}, {2, 0, 3, 9}, {1, 4, 2, 5}},    // touching, then a bridge over the seam
      {{5, 5, 6, 6}, {0, 0, 0, 0}, {4, 4, 7, 7}},
  };
  for (const auto& ranges : cases) {
    std::vector<model::CellPos> plain;
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (const auto& r : ranges)
      for (std::uint32_t row = r.r0; row <= r.r1; ++row)
        for (std::uint32_t col = r.c0; col <= r.c1; ++col)
          if (seen.insert({col, row}).second) plain.push_back({col, row});
    EXPECT_EQ(selected_cells(ranges), plain) << ranges.size() << " ranges from " << ranges.front().c0;
    EXPECT_EQ(covered_cells(ranges), plain.size());
  }
  // Sizes that a plain walk could not afford.
  const CellRect sheet_wide{0, 0, 16'383, 1'048'575};
  EXPECT_EQ(covered_cells({sheet_wide, {1, 1, 1, 1}, sheet_wide}), 16'384ull * 1'048'576);
  EXPECT_EQ(covered_cells({{0, 0, 0, 1'048'575}, {0, 0, 16'383, 0}}), 1'048'576ull + 16'383);
}

}  // namespace
}  // namespace tabrin::actions
