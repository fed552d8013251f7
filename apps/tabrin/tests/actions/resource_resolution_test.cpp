/*
 * Checks find_resource, which maps a resource id string to a vorn_actions::Resource. It draws on
 * the selection actions, a per-sheet annotation source and a predicate telling which sheets the
 * live document still has. The paging and tree-building helpers are checked over the same
 * selection. The fixture selects the range that resolves as B2:D5 on the Budget sheet, attaches
 * one chart and one comment to Budget only, and starts with Budget and Sales live.
 */
#include <gtest/gtest.h>

#include <set>

#include "actions/resource_resolution.hpp"
#include "actions/selection_actions.hpp"
#include "sample_fixture.hpp"

namespace tabrin::actions {
namespace {

using namespace testing;

class Resolution : public ::testing::Test {
 protected:
  Resolution() {
    const auto sheet = budget_sheet();
    selection = build_selection_actions(selection_over(sheet, sample_sheets(), 0, {1, 1, 3, 4}, {1, 1}));
    // Annotations are produced per sheet id on each lookup, and any sheet other than Budget gets
    // an empty set.
    annotations = [](std::string_view sheet_id) {
      SheetAnnotations a;
      if (sheet_id == kBudgetId) {
        a.charts.push_back({std::string(kChartId), "Q1", "column", 0, 0, 1, 3});
        a.comments.push_back({std::string(kCommentId), 1, 2, 1, 2, true});
      }
      return a;
    };
  }
  // The liveness lambda reads live at call time, so a test that erases from live changes every
  // later lookup.
  std::optional<vorn_actions::Resource> find(std::string_view id) {
    return find_resource(selection, annotations,
                         [this](std::string_view s) { return live.count(std::string(s)) > 0; }, id);
  }
  SelectionActions selection;
  AnnotationSource annotations;
  // The sheets the live document has; the selection's records may be older.
  std::set<std::string> live{std::string(kBudgetId), std::string(kSalesId)};
};

// Cell ids need exactly two plain decimal parts, with the column in 0..16383 and the row in
// 0..1048575. Signs, spaces, empty parts, extra parts and overlong numbers fail. Charts, comments
// and rows do not resolve here even though Budget has a chart and a comment.
TEST_F(Resolution, EveryIdentifierForm) {
  struct Case {
    std::string id;
    std::optional<std::string> label;  // absent: none
  };
  const std::string b(kBudgetId);
  const std::vector<Case> cases = {
      {"tabrin.workbook", "Workbook"},
      {"tabrin.sheet:" + b, "Budget"},
      {"tabrin.sheet:sheet-sales", "Sales"},
      {"tabrin.sheet:nope", std::nullopt},
      {"tabrin.sheet:", std::nullopt},
      {"tabrin.range:" + b + ":B2:D5", "B2:D5"},
      {"tabrin.range:" + b + ":B2", std::nullopt},  // not the current range
      {"tabrin.range:sheet-sales:B2:D5", std::nullopt},  // only the active sheet has one
      {"tabrin.chart:" + b + ":" + std::string(kChartId), std::nullopt},
      {"tabrin.comment:" + b + ":" + std::string(kCommentId), std::nullopt},
      {"tabrin.cell:" + b + ":3:4", "D5"},
      {"tabrin.cell:" + b + ":0:0", "A1"},
      {"tabrin.cell:" + b + ":16383:1048575", "XFD1048576"},
      {"tabrin.cell:" + b + ":25:99", "Z100"},  // empty cells resolve too
      {"tabrin.cell:" + b + ":16384:0", std::nullopt},
      {"tabrin.cell:" + b + ":0:1048576", std::nullopt},
      {"tabrin.cell:" + b + ":3:4:5", std::nullopt},
      {"tabrin.cell:" + b + ":3", std::nullopt},
      {"tabrin.cell:" + b, std::nullopt},
      {"tabrin.cell:" + b + ":-1:4", std::nullopt},
      {"tabrin.cell:" + b + ":+3:4", std::nullopt},
      {"tabrin.cell:" + b + ": 3:4", std::nullopt},
      {"tabrin.cell:" + b + "::4", std::nullopt},
      {"tabrin.cell:" + b + ":99999999999:4", std::nullopt},
      {"tabrin.cell:nope:3:4", std::nullopt},
      {"tabrin.row:" + b + ":3", std::nullopt},
      {"", std::nullopt},
      {"tabrin.workbook:x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto r = find(c.id);
    if (!c.label) {
      EXPECT_FALSE(r.has_value());
      continue;
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(r->label, *c.label);
  }
  // The workbook comes with its actions and its whole tree; a cell with its "open" action.
  const auto wb = find("tabrin.workbook");
  EXPECT_EQ(wb->children.size(), 2u);
  EXPECT_EQ(wb->actions.size(), 15u + 8u);
  const auto cell = find("tabrin.cell:" + b + ":3:4");
  ASSERT_EQ(cell->actions.size(), 1u);
  // The cell's single action is a FixedInput whose payload is the serialized RevealCell operation
  // for column 3, row 4 of Budget.
  EXPECT_EQ(std::get<vorn_actions::FixedInput>(cell->actions[0].input).action.payload,
            R"({"RevealCell":{"sheet_id":")" + b + R"(","col":3,"row":4}})");
}

// Liveness overrides the selection. Once a sheet leaves live, its sheet, cell and range ids stop
// resolving, yet the workbook id still resolves with no sheets live at all.
TEST_F(Resolution, RemovedSheetsResolveToNone) {
  // The selection (an older view) still lists Sales, but the document no longer has it.
  live.erase(std::string(kSalesId));
  EXPECT_FALSE(find("tabrin.sheet:sheet-sales").has_value());
  EXPECT_FALSE(find("tabrin.cell:sheet-sales:0:0").has_value());
  live.erase(std::string(kBudgetId));
  EXPECT_FALSE(find("tabrin.range:" + std::string(kBudgetId) + ":B2:D5").has_value());
  EXPECT_TRUE(find("tabrin.workbook").has_value());
}

// The page list here holds a single workbook root, so offset 1 is empty and a limit of 0 yields
// nothing. That root has no children, unlike the tree from build_action_resources, whose first
// sheet holds the range, the chart and the comment.
TEST_F(Resolution, WorkbookPages) {
  EXPECT_EQ(workbook_resources_page(selection, 0, 1).size(), 1u);
  EXPECT_EQ(workbook_resources_page(selection, 0, 10).at(0).children.size(), 0u);
  EXPECT_TRUE(workbook_resources_page(selection, 1, 10).empty());
  EXPECT_TRUE(workbook_resources_page(selection, 0, 0).empty());
  const auto all = build_action_resources(selection, annotations);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].children.at(0).children.size(), 3u);  // range, chart, comment
}

}  // namespace
}  // namespace tabrin::actions
