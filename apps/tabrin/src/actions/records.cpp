/*
 * Describes each TabrinAction for display as an ActionContext. It carries a human label, the fixed
 * application reference, and a target resource kind, id and display text. The sheet, chart,
 * comment and cell ids use the same formats as the resource-tree id helpers. The range id here
 * names only the sheet.
 */
#include "actions/records.hpp"

#include <fmt/format.h>

#include "model/cell_ref.hpp"

namespace tabrin::actions {
namespace {

using vorn_actions::ActionContext;
using vorn_actions::ApplicationRef;
using vorn_actions::ResourceRef;

// Every context shares the one application reference, and only the label and target vary.
ActionContext context(std::string label, std::string kind, std::string id, std::string target) {
  ActionContext c;
  c.label = std::move(label);
  c.application = ApplicationRef{std::string(kApplicationId), std::string(kApplicationName)};
  c.target = ResourceRef{std::move(kind), std::move(id), std::move(target)};
  return c;
}

ActionContext sheet(std::string label, std::string_view sheet_id, std::string target) {
  return context(std::move(label), "tabrin.sheet", fmt::format("tabrin.sheet:{}", sheet_id),
                 std::move(target));
}

// `at` is 0-based and shown 1-based, so at 4 gives id "tabrin.row:s1:4" and text "Row 5". Widening
// first keeps at UINT32_MAX from wrapping to "Row 0".
ActionContext row(std::string label, std::string_view sheet_id, std::uint32_t at) {
  return context(std::move(label), "tabrin.row", fmt::format("tabrin.row:{}:{}", sheet_id, at),
                 fmt::format("Row {}", static_cast<std::uint64_t>(at) + 1));
}

// The id keeps the 0-based column index, and the letters are used only for display.
ActionContext column(std::string label, std::string_view sheet_id, std::uint32_t at) {
  return context(std::move(label), "tabrin.column",
                 fmt::format("tabrin.column:{}:{}", sheet_id, at), model::column_letters(at));
}

ActionContext chart(std::string label, std::string_view sheet_id, std::string_view chart_id,
                    std::string target) {
  return context(std::move(label), "tabrin.chart",
                 fmt::format("tabrin.chart:{}:{}", sheet_id, chart_id), std::move(target));
}

// Defaults the display text to "Comment thread" when no anchor cell is given.
ActionContext comment(std::string label, std::string_view sheet_id, std::string_view comment_id,
                      std::string target = "Comment thread") {
  return context(std::move(label), "tabrin.comment",
                 fmt::format("tabrin.comment:{}:{}", sheet_id, comment_id), std::move(target));
}

// The workbook id is a fixed string with no sheet part.
ActionContext workbook(std::string label, std::string target) {
  return context(std::move(label), "tabrin.workbook", "tabrin.workbook", std::move(target));
}

// Merges the lambdas into one visitor whose call operator is overloaded on each alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// The deduction guide lets Overloaded{...} be written without template arguments.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The id holds the sheet, then the 0-based column, then the 0-based row.
ActionContext cell_target(std::string label, std::string_view sheet_id, std::uint32_t col,
                          std::uint32_t row) {
  return context(std::move(label), "tabrin.cell",
                 fmt::format("tabrin.cell:{}:{}:{}", sheet_id, col, row),
                 model::cell_ref_text(col, row));
}

// The id names only the sheet, and the text is the count, so 3 entries gives "3 cells".
ActionContext range_target(std::string label, std::string_view sheet_id, std::size_t entries) {
  return context(std::move(label), "tabrin.range", fmt::format("tabrin.range:{}", sheet_id),
                 fmt::format("{} cells", entries));
}

// One lambda handles each action alternative, and std::visit fails to compile if an alternative
// has no matching lambda.
ActionContext describe_action(const TabrinAction& action) {
  using A = TabrinAction;
  return std::visit(
      Overloaded{
          [](const A::ImportSheets& a) {
            // The target text is the count of imported sheets, e.g. "2 imported sheet(s)".
            return workbook("Import workbook", fmt::format("{} imported sheet(s)", a.sheets.size()));
          },
          [](const A::SetCell& a) { return cell_target("Edit cell", a.sheet_id, a.col, a.row); },
          [](const A::SetFormat& a) {
            return cell_target("Format cell", a.sheet_id, a.col, a.row);
          },
          [](const A::SetCells& a) { return range_target("Edit range", a.sheet_id, a.cells.size()); },
          [](const A::SetFormats& a) {
            return range_target("Format range", a.sheet_id, a.cells.size());
          },
          [](const A::AddSheet& a) { return sheet("Add sheet", a.new_sheet_id, a.name); },
          [](const A::InsertSheet& a) { return sheet("Insert sheet", a.new_sheet_id, a.name); },
          [](const A::DeleteSheet& a) { return sheet("Delete sheet", a.sheet_id, "Sheet"); },
          [](const A::RenameSheet& a) { return sheet("Rename sheet", a.sheet_id, a.name); },
          [](const A::MoveSheet& a) { return sheet("Move sheet", a.sheet_id, "Sheet"); },
          [](const A::DuplicateSheet& a) {
            return sheet("Duplicate sheet", a.new_sheet_id, "Sheet");
          },
          [](const A::SetSheetColor& a) {
            return sheet("Change sheet color", a.sheet_id, "Sheet");
          },
          [](const A::InsertRow& a) { return row("Insert row", a.sheet_id, a.at); },
          [](const A::DeleteRow& a) { return row("Delete row", a.sheet_id, a.at); },
          [](const A::InsertColumn& a) { return column("Insert column", a.sheet_id, a.at); },
          [](const A::DeleteColumn& a) { return column("Delete column", a.sheet_id, a.at); },
          [](const A::SetDocSettings&) {
            return workbook("Update workbook settings", "Workbook");
          },
          [](const A::PutChart& a) {
            return chart("Update chart", a.sheet_id, a.chart_id, a.title);
          },
          [](const A::DeleteChart& a) {
            return chart("Delete chart", a.sheet_id, a.chart_id, "Chart");
          },
          [](const A::PutComment& a) {
            // Only a new comment shows its anchor cell, and the other comment actions use the
            // default thread text.
            return comment("Add comment", a.sheet_id, a.comment_id,
                           model::cell_ref_text(a.c0, a.r0));
          },
          [](const A::ReplyComment& a) {
            return comment("Reply to comment", a.sheet_id, a.comment_id);
          },
          [](const A::EditComment& a) { return comment("Edit comment", a.sheet_id, a.comment_id); },
          [](const A::DeleteComment& a) {
            return comment("Delete comment", a.sheet_id, a.comment_id);
          },
          [](const A::SetCommentResolved& a) {
            // The label follows the state being set: resolved true gives "Resolve comment".
            return comment(a.resolved ? "Resolve comment" : "Reopen comment", a.sheet_id,
                           a.comment_id);
          },
      },
      action.value);
}

}  // namespace tabrin::actions
