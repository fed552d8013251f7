/*
 * Checks that the resource tree built from the sample workbook prints exactly as kSampleTree. The
 * test turns a selection input over the Budget sheet into selection actions with
 * build_selection_actions. It passes those actions, together with an annotation source that looks
 * up charts and comments by sheet id, to resource_tree, and compares the text from describe_tree
 * with the expected text. The annotation source fills in only Budget, so the Sales node carries
 * nothing but its sheet actions. Any change to action order, labels, destructive flags, payloads
 * or node layout shows up as a difference in the compared text.
 */
#include <gtest/gtest.h>

#include "actions/resource_tree.hpp"
#include "actions/selection_actions.hpp"
#include "sample_fixture.hpp"
#include "tree_text.hpp"

namespace tabrin::actions {
namespace {

using namespace testing;

// The sample workbook with the cursor on E2, a column chart Q1 over A1:B4 and an open comment
// thread over B3:D5 on Budget. The sample argument 7 shows what each prompted action makes of a
// text: a row number reads, a column letter does not.
constexpr std::string_view kSampleTree = R"TREE(tabrin.workbook tabrin.workbook "Workbook"
  - insert-column-chart "Create column chart from selection" Document s=12013 => tabrin.action {"PutChart":{"sheet":0,"sheet_id":"sheet-budget","chart_id":"<uuid>","title":"Selection chart","kind":"column","c0":4,"r0":1,"c1":4,"r1":1}}
  - insert-line-chart "Create line chart from selection" Document s=12013 => tabrin.action {"PutChart":{"sheet":0,"sheet_id":"sheet-budget","chart_id":"<uuid>","title":"Selection chart","kind":"line","c0":4,"r0":1,"c1":4,"r1":1}}
  - comment-selection "Comment on selection" Document s=12013 => tabrin.action {"PutComment":{"sheet":0,"sheet_id":"sheet-budget","comment_id":"<uuid>","c0":4,"r0":1,"c1":4,"r1":1,"author":"You","body":"New comment"}}
  - sum-selection "Sum selection" Document s=12013 => tabrin.action {"SetCells":{"sheet":0,"sheet_id":"sheet-budget","cells":[{"col":4,"row":2,"raw":"=SUM(E2:E2)","fmt":null}]}}
  - insert-row-active "Insert row above" Document s=12013 => tabrin.action {"InsertRow":{"sheet":0,"sheet_id":"sheet-budget","at":1}}
  - delete-row-active "Delete row" Document s=12013 destructive => tabrin.action {"DeleteRow":{"sheet":0,"sheet_id":"sheet-budget","at":1}}
  - insert-column-active "Insert column left" Document s=12013 => tabrin.action {"InsertColumn":{"sheet":0,"sheet_id":"sheet-budget","at":4}}
  - delete-column-active "Delete column" Document s=12013 destructive => tabrin.action {"DeleteColumn":{"sheet":0,"sheet_id":"sheet-budget","at":4}}
  - format-currency "Format as currency" Document s=12013 => tabrin.action {"SetFormats":{"sheet":0,"sheet_id":"sheet-budget","cells":[{"col":4,"row":1,"fmt":"currency:USD"}]}}
  - format-percent "Format as percent" Document s=12013 => tabrin.action {"SetFormats":{"sheet":0,"sheet_id":"sheet-budget","cells":[{"col":4,"row":1,"fmt":"percent"}]}}
  - clear-format "Clear formatting" Document s=12013 => tabrin.action {"SetFormats":{"sheet":0,"sheet_id":"sheet-budget","cells":[{"col":4,"row":1,"fmt":"general"}]}}
  - fill-down "Fill down" Document s=12013 => tabrin.action {"SetCells":{"sheet":0,"sheet_id":"sheet-budget","cells":[]}}
  - fill-right "Fill right" Document s=12013 => tabrin.action {"SetCells":{"sheet":0,"sheet_id":"sheet-budget","cells":[]}}
  - go-to-cell "Go to cell…" View s=00001 kind=tabrin.operation param(value,"Cell reference",1) prompt("Cell reference","e.g. B12") 7=> tabrin.operation {"GoToCell":{"reference":"7"}}
  - toggle-formula-view "Show formulas" View s=00001 kind=tabrin.operation => tabrin.operation "ToggleFormulaView"
  - import-csv "Import CSV" Effect s=02013 kind=tabrin.operation exec=6/0 returns=8 param(path,"Direct spreadsheet path",0) prompt("Direct spreadsheet path","path (omit to use the system file picker)",optional) 7=> tabrin.operation {"ImportCsv":{"path":"7"}}
  - import-xlsx "Import Excel workbook" Effect s=02013 kind=tabrin.operation exec=6/0 returns=8 param(path,"Direct spreadsheet path",0) prompt("Direct spreadsheet path","path (omit to use the system file picker)",optional) 7=> tabrin.operation {"ImportXlsx":{"path":"7"}}
  - import-ods "Import OpenDocument spreadsheet" Effect s=02013 kind=tabrin.operation exec=6/0 returns=8 param(path,"Direct spreadsheet path",0) prompt("Direct spreadsheet path","path (omit to use the system file picker)",optional) 7=> tabrin.operation {"ImportOds":{"path":"7"}}
  - export-csv "Export CSV" Effect s=02013 kind=tabrin.operation exec=6/0 returns=8 param(path,"Direct spreadsheet path",0) prompt("Direct spreadsheet path","path (omit to use the system file picker)",optional) 7=> tabrin.operation {"ExportCsv":{"path":"7"}}
  - export-xlsx "Export Excel workbook" Effect s=02013 kind=tabrin.operation exec=6/0 returns=8 param(path,"Direct spreadsheet path",0) prompt("Direct spreadsheet path","path (omit to use the system file picker)",optional) 7=> tabrin.operation {"ExportXlsx":{"path":"7"}}
  - export-ods "Export OpenDocument spreadsheet" Effect s=02013 kind=tabrin.operation exec=6/0 returns=8 param(path,"Direct spreadsheet path",0) prompt("Direct spreadsheet path","path (omit to use the system file picker)",optional) 7=> tabrin.operation {"ExportOds":{"path":"7"}}
  - commands "Open command palette" View s=00001 kind=tabrin.operation => tabrin.operation "OpenCommandPalette"
  - new-sheet "New sheet" Document s=02013 param(value,"Name",1) prompt("Name","sheet name…") 7=> tabrin.action {"AddSheet":{"name":"7","new_sheet_id":"<uuid>"}}
  tabrin.sheet tabrin.sheet:sheet-budget "Budget"
    - open "Open sheet" View s=00001 kind=tabrin.operation => tabrin.operation {"RevealSheet":{"sheet_id":"sheet-budget"}}
    - rename "Rename sheet" Document s=02013 param(value,"Name",1) prompt("Name","sheet name…") 7=> tabrin.action {"RenameSheet":{"idx":0,"sheet_id":"sheet-budget","name":"7"}}
    - delete "Delete sheet" Document s=12013 destructive => tabrin.action {"DeleteSheet":{"idx":0,"sheet_id":"sheet-budget"}}
    - insert-row "Insert row above…" Document s=02013 param(value,"Row",1) prompt("Row","1-based row number (e.g. 5)") 7=> tabrin.action {"InsertRow":{"sheet":0,"sheet_id":"sheet-budget","at":6}}
    - insert-column "Insert column left…" Document s=02013 param(value,"Column",1) prompt("Column","column letter (e.g. C)") 7=> tabrin.action {"Refused":"'7' is not a column letter (A, B, C, ...)"}
    tabrin.range tabrin.range:sheet-budget:E2 "E2"
      - insert-column-chart "Create column chart from selection" Document s=12013 => tabrin.action {"PutChart":{"sheet":0,"sheet_id":"sheet-budget","chart_id":"<uuid>","title":"Selection chart","kind":"column","c0":4,"r0":1,"c1":4,"r1":1}}
      - insert-line-chart "Create line chart from selection" Document s=12013 => tabrin.action {"PutChart":{"sheet":0,"sheet_id":"sheet-budget","chart_id":"<uuid>","title":"Selection chart","kind":"line","c0":4,"r0":1,"c1":4,"r1":1}}
      - comment-selection "Comment on selection" Document s=12013 => tabrin.action {"PutComment":{"sheet":0,"sheet_id":"sheet-budget","comment_id":"<uuid>","c0":4,"r0":1,"c1":4,"r1":1,"author":"You","body":"New comment"}}
      - sum-selection "Sum selection" Document s=12013 => tabrin.action {"SetCells":{"sheet":0,"sheet_id":"sheet-budget","cells":[{"col":4,"row":2,"raw":"=SUM(E2:E2)","fmt":null}]}}
      - insert-row-active "Insert row above" Document s=12013 => tabrin.action {"InsertRow":{"sheet":0,"sheet_id":"sheet-budget","at":1}}
      - delete-row-active "Delete row" Document s=12013 destructive => tabrin.action {"DeleteRow":{"sheet":0,"sheet_id":"sheet-budget","at":1}}
      - insert-column-active "Insert column left" Document s=12013 => tabrin.action {"InsertColumn":{"sheet":0,"sheet_id":"sheet-budget","at":4}}
      - delete-column-active "Delete column" Document s=12013 destructive => tabrin.action {"DeleteColumn":{"sheet":0,"sheet_id":"sheet-budget","at":4}}
      - format-currency "Format as currency" Document s=12013 => tabrin.action {"SetFormats":{"sheet":0,"sheet_id":"sheet-budget","cells":[{"col":4,"row":1,"fmt":"currency:USD"}]}}
      - format-percent "Format as percent" Document s=12013 => tabrin.action {"SetFormats":{"sheet":0,"sheet_id":"sheet-budget","cells":[{"col":4,"row":1,"fmt":"percent"}]}}
      - clear-format "Clear formatting" Document s=12013 => tabrin.action {"SetFormats":{"sheet":0,"sheet_id":"sheet-budget","cells":[{"col":4,"row":1,"fmt":"general"}]}}
      - fill-down "Fill down" Document s=12013 => tabrin.action {"SetCells":{"sheet":0,"sheet_id":"sheet-budget","cells":[]}}
      - fill-right "Fill right" Document s=12013 => tabrin.action {"SetCells":{"sheet":0,"sheet_id":"sheet-budget","cells":[]}}
    tabrin.chart tabrin.chart:sheet-budget:chart-q1 "Q1 | column | A1:B4"
      - open "Open chart range" View s=00001 kind=tabrin.operation => tabrin.operation {"RevealCell":{"sheet_id":"sheet-budget","col":0,"row":0}}
      - edit "Edit chart" Document s=02013 param(value,"Title | type | source range",1) prompt("Title | type | source range","Current: Q1 | column | A1:B4") 7=> tabrin.action {"PutChart":{"sheet":0,"sheet_id":"sheet-budget","chart_id":"chart-q1","title":"","kind":"invalid","c0":1,"r0":1,"c1":0,"r1":0}}
      - delete "Delete chart" Document s=12013 destructive => tabrin.action {"DeleteChart":{"sheet":0,"sheet_id":"sheet-budget","chart_id":"chart-q1"}}
    tabrin.comment tabrin.comment:sheet-budget:comment-1 "B3"
      - open "Open comment anchor" View s=00001 kind=tabrin.operation => tabrin.operation {"RevealCell":{"sheet_id":"sheet-budget","col":1,"row":2}}
      - edit "Edit comment" Document s=02013 param(value,"Comment",1) prompt("Comment","comment…") 7=> tabrin.action {"EditComment":{"sheet":0,"sheet_id":"sheet-budget","comment_id":"comment-1","body":"7"}}
      - reply "Reply to comment" Document s=02013 param(value,"Reply",1) prompt("Reply","reply…") 7=> tabrin.action {"ReplyComment":{"sheet":0,"sheet_id":"sheet-budget","comment_id":"comment-1","reply_id":"<uuid>","author":"You","body":"7"}}
      - toggle-resolved "Resolve comment" Document s=12013 => tabrin.action {"SetCommentResolved":{"sheet":0,"sheet_id":"sheet-budget","comment_id":"comment-1","resolved":true}}
      - delete "Delete comment" Document s=12013 destructive => tabrin.action {"DeleteComment":{"sheet":0,"sheet_id":"sheet-budget","comment_id":"comment-1"}}
  tabrin.sheet tabrin.sheet:sheet-sales "Sales"
    - open "Open sheet" View s=00001 kind=tabrin.operation => tabrin.operation {"RevealSheet":{"sheet_id":"sheet-sales"}}
    - rename "Rename sheet" Document s=02013 param(value,"Name",1) prompt("Name","sheet name…") 7=> tabrin.action {"RenameSheet":{"idx":1,"sheet_id":"sheet-sales","name":"7"}}
    - delete "Delete sheet" Document s=12013 destructive => tabrin.action {"DeleteSheet":{"idx":1,"sheet_id":"sheet-sales"}}
    - insert-row "Insert row above…" Document s=02013 param(value,"Row",1) prompt("Row","1-based row number (e.g. 5)") 7=> tabrin.action {"InsertRow":{"sheet":1,"sheet_id":"sheet-sales","at":6}}
    - insert-column "Insert column left…" Document s=02013 param(value,"Column",1) prompt("Column","column letter (e.g. C)") 7=> tabrin.action {"Refused":"'7' is not a column letter (A, B, C, ...)"}
)TREE";

// Builds the annotation source used by the test: one chart and one comment on Budget, nothing
// anywhere else. The Budget entries are what give the expected tree its tabrin.chart and
// tabrin.comment nodes, each with its own open, edit and delete actions.
AnnotationSource sample_annotations() {
  // The source is a callable from a sheet id to a SheetAnnotations. Each call builds a fresh
  // value, so nothing is shared or accumulated between calls.
  return [](std::string_view sheet_id) {
    SheetAnnotations a;
    // For every other id, Sales included, the returned annotations stay empty. This is why the
    // expected Sales node has no chart or comment children.
    if (sheet_id == kBudgetId) {
      // The four numbers read as zero-based corners: columns 0 to 1 are A to B and rows 0 to 3 are
      // rows 1 to 4. That gives the label "Q1 | column | A1:B4". Its open action reveals the
      // top-left corner at col 0, row 0, and delete names chart-q1.
      a.charts.push_back({std::string(kChartId), "Q1", "column", 0, 0, 1, 3});
      // The corners 1, 2, 3, 4 cover columns B to D and rows 3 to 5. The node is labelled by its
      // top-left cell B3, and opening it reveals col 1, row 2. The false flag marks the thread as
      // unresolved, so toggle-resolved reads "Resolve comment" and its payload sets resolved to
      // true.
      a.comments.push_back({std::string(kCommentId), 1, 2, 3, 4, false});
    }
    return a;
  };
}

// One end-to-end comparison of the whole tree. It covers the workbook-level actions, both sheet
// nodes, the range node for the selection, and the chart and comment nodes from the annotations.
TEST(ResourceTree, SampleWorkbookWithChartAndComment) {
  const auto sheet = budget_sheet();
  // Active sheet 0 is Budget, and both bounds and cursor are the single cell E2, at zero-based col
  // 4, row 1. From this come c0=4 r0=1 in the chart, comment and format payloads, InsertRow and
  // DeleteRow at 1, and InsertColumn and DeleteColumn at 4. sum-selection writes =SUM(E2:E2) into
  // the cell below, row 2. Both fills have no cells, because a single cell has nothing to fill
  // into. No autosum-active entry appears, since the cell above, E1, holds the header text "Q1
  // Total".
  const auto in = selection_over(sheet, sample_sheets(), 0, {4, 1, 4, 1}, {4, 1});
  // The range node for E2 repeats the selection actions except go-to-cell and toggle-formula-view.
  // Those two appear only at workbook level in the expected text.
  const auto tree = resource_tree(build_selection_actions(in), sample_annotations());
  // Prompted actions are shown run with the sample argument 7. Insert row reads it as a 1-based
  // row number, so "7" becomes at 6. Insert column refuses it because it is not a letter.
  // Go-to-cell, the file paths, the names and the comment bodies take it as plain text.
  EXPECT_EQ(describe_tree(tree), kSampleTree);
}

}  // namespace
}  // namespace tabrin::actions
