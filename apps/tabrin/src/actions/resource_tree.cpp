/*
 * Builds the resource tree that exposes the workbook's actions. The workbook root has one child
 * per sheet. Each sheet may hold a child for the current selection range, then its charts and
 * comments from the annotation callback. Actions are view or effect operations, text prompts whose
 * handlers build document actions, or ready-made document actions carrying the sheet's position
 * and id. The id helpers give the string ids that resource lookup matches against.
 */
#include "actions/resource_tree.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "actions/specs.hpp"
#include "model/cell_ref.hpp"
#include "model/text.hpp"

namespace tabrin::actions {
namespace {

using vorn_actions::Resource;

// Formats as "title | kind | start:end", using the chart's two corner cells.
std::string chart_label(const ChartItem& chart) {
  return fmt::format("{} | {} | {}:{}", chart.title, chart.kind,
                     model::cell_ref_text(chart.c0, chart.r0),
                     model::cell_ref_text(chart.c1, chart.r1));
}

// A row of the workbook's import and export table, pairing an action id and label with its
// operation.
struct WorkbookOperation {
  std::string_view id;
  std::string_view label;
  TabrinOperation operation;
};

// `pos` is the sheet's index in the selection, and the edit and delete actions carry it along with
// the sheet id. The edit prompt shows the current label as its placeholder.
Resource chart_resource(const SheetRef& sheet, std::uint64_t pos, const ChartItem& chart) {
  const std::string label = chart_label(chart);
  Resource r("tabrin.chart", chart_resource_id(sheet.id, chart.chart_id), label);
  r.with_action(operation_action_spec("open", "Open chart range", OperationKind::View,
                                      TabrinOperation::RevealCell{sheet.id, chart.c0, chart.r0}));
  r.with_action(text_argument_spec("edit", "Edit chart", "Title | type | source range",
                                   fmt::format("Current: {}", label),
                                   edit_chart_handler(sheet.id, chart.chart_id, pos)));
  r.with_action(document_action_spec("delete", "Delete chart",
                                     TabrinAction::DeleteChart{pos, sheet.id, chart.chart_id}));
  return r;
}

// The label is the anchor cell's text. The toggle action sets the opposite of the current resolved
// state, and its label names that change.
Resource comment_resource(const SheetRef& sheet, std::uint64_t pos, const CommentItem& comment) {
  Resource r("tabrin.comment", comment_resource_id(sheet.id, comment.comment_id),
             model::cell_ref_text(comment.c0, comment.r0));
  r.with_action(operation_action_spec("open", "Open comment anchor", OperationKind::View,
                                      TabrinOperation::RevealCell{sheet.id, comment.c0, comment.r0}));
  r.with_action(text_argument_spec("edit", "Edit comment", "Comment", "comment…",
                                   edit_comment_handler(sheet.id, comment.comment_id, pos)));
  r.with_action(text_argument_spec("reply", "Reply to comment", "Reply", "reply…",
                                   reply_comment_handler(sheet.id, comment.comment_id, pos)));
  r.with_action(document_action_spec(
      "toggle-resolved", comment.resolved ? "Reopen comment" : "Resolve comment",
      TabrinAction::SetCommentResolved{pos, sheet.id, comment.comment_id, !comment.resolved}));
  r.with_action(document_action_spec("delete", "Delete comment",
                                     TabrinAction::DeleteComment{pos, sheet.id, comment.comment_id}));
  return r;
}

// Precondition: pos < selection.sheets.size(). A name that is empty or only Unicode space is shown
// by position instead, so pos 2 gives "Sheet3".
Resource sheet_resource(const SelectionActions& selection, const AnnotationSource& annotations,
                        std::uint64_t pos) {
  const SheetRef& sheet = selection.sheets[pos];
  std::string label = sheet.name;
  if (model::trim_unicode_space(label).empty()) label = fmt::format("Sheet{}", pos + 1);
  Resource r("tabrin.sheet", sheet_resource_id(sheet.id), std::move(label));
  r.with_action(operation_action_spec("open", "Open sheet", OperationKind::View,
                                      TabrinOperation::RevealSheet{sheet.id}));
  r.with_action(text_argument_spec("rename", "Rename sheet", "Name", "sheet name…",
                                   rename_sheet_handler(sheet.id, pos)));
  r.with_action(document_action_spec("delete", "Delete sheet", TabrinAction::DeleteSheet{pos, sheet.id}));
  r.with_action(text_argument_spec("insert-row", "Insert row above…", "Row",
                                   "1-based row number (e.g. 5)", insert_row_handler(sheet.id, pos)));
  r.with_action(text_argument_spec("insert-column", "Insert column left…", "Column",
                                   "column letter (e.g. C)", insert_column_handler(sheet.id, pos)));

  // Only the sheet holding the selection gets a range child, and that child takes the selection's
  // own actions.
  if (selection.range && selection.range->sheet_id == sheet.id) {
    Resource range("tabrin.range", range_resource_id(sheet.id, selection.range->label),
                   selection.range->label);
    range.actions = selection.range->actions;
    r.with_child(std::move(range));
  }
  // With an empty callback the sheet has no chart or comment children. Range lookup relies on this
  // to build a smaller tree.
  if (annotations) {
    const SheetAnnotations found = annotations(sheet.id);
    // Charts come before comments, each in the order the callback returned them.
    for (const auto& chart : found.charts) r.with_child(chart_resource(sheet, pos, chart));
    for (const auto& comment : found.comments) r.with_child(comment_resource(sheet, pos, comment));
  }
  return r;
}

}  // namespace

std::string sheet_resource_id(std::string_view sheet_id) {
  return fmt::format("tabrin.sheet:{}", sheet_id);
}
std::string range_resource_id(std::string_view sheet_id, std::string_view range_label) {
  return fmt::format("tabrin.range:{}:{}", sheet_id, range_label);
}
std::string cell_resource_id(std::string_view sheet_id, std::uint32_t col, std::uint32_t row) {
  return fmt::format("tabrin.cell:{}:{}:{}", sheet_id, col, row);
}
std::string chart_resource_id(std::string_view sheet_id, std::string_view chart_id) {
  return fmt::format("tabrin.chart:{}:{}", sheet_id, chart_id);
}
std::string comment_resource_id(std::string_view sheet_id, std::string_view comment_id) {
  return fmt::format("tabrin.comment:{}:{}", sheet_id, comment_id);
}

// Actions are added in order: the selection's own actions, the six import/export path operations,
// the command palette, then the new-sheet prompt. That prompt's handler receives the existing
// sheet names.
Resource workbook_resource(const SelectionActions& selection) {
  Resource r("tabrin.workbook", std::string(kWorkbookId), "Workbook");
  r.actions = selection.actions;
  using Op = TabrinOperation;
  const WorkbookOperation paths[] = {
      {"import-csv", "Import CSV", Op::ImportCsv{}},
      {"import-xlsx", "Import Excel workbook", Op::ImportXlsx{}},
      {"import-ods", "Import OpenDocument spreadsheet", Op::ImportOds{}},
      {"export-csv", "Export CSV", Op::ExportCsv{}},
      {"export-xlsx", "Export Excel workbook", Op::ExportXlsx{}},
      {"export-ods", "Export OpenDocument spreadsheet", Op::ExportOds{}},
  };
  for (const auto& p : paths) {
    r.with_action(path_operation_spec(std::string(p.id), std::string(p.label), p.operation,
                                      OperationKind::Effect));
  }
  r.with_action(operation_action_spec("commands", "Open command palette", OperationKind::View,
                                      Op::OpenCommandPalette{}));
  r.with_action(text_argument_spec("new-sheet", "New sheet", "Name", "sheet name…",
                                   new_sheet_handler(selection.sheet_names)));
  return r;
}

// Sheets become children in selection order, and each receives its index as `pos`.
Resource resource_tree(const SelectionActions& selection, const AnnotationSource& annotations) {
  Resource root = workbook_resource(selection);
  const std::size_t n = selection.sheets.size();
  root.children.reserve(n);
  for (std::size_t i = 0; i < n; ++i) root.with_child(sheet_resource(selection, annotations, i));
  return root;
}

// Holds a single "open" action and no children.
Resource cell_resource(std::string_view sheet_id, std::uint32_t col, std::uint32_t row) {
  Resource r("tabrin.cell", cell_resource_id(sheet_id, col, row), model::cell_ref_text(col, row));
  r.with_action(operation_action_spec("open", "Open cell", OperationKind::View,
                                      TabrinOperation::RevealCell{std::string(sheet_id), col, row}));
  return r;
}

// These addresses pair a resource id with "open", the action id that sheet_resource and
// cell_resource register.
vorn_actions::ActionAddress open_sheet_address(std::string_view sheet_id) {
  return {sheet_resource_id(sheet_id), "open"};
}

vorn_actions::ActionAddress open_cell_address(std::string_view sheet_id, std::uint32_t col,
                                              std::uint32_t row) {
  return {cell_resource_id(sheet_id, col, row), "open"};
}

}  // namespace tabrin::actions
