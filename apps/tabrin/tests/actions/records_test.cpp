/*
 * Checks describe_action, which turns each TabrinAction into a record holding a user-facing label,
 * a target made of kind, id and label, and an application entry named Tabrin. One table covers the
 * action variants and shows how ids join kind, sheet id and zero-based positions, while target
 * labels use spreadsheet names such as B3, AB1 or Row 5.
 */
#include <gtest/gtest.h>

#include "actions/records.hpp"

namespace tabrin::actions {
namespace {

using A = TabrinAction;

TEST(ActionRecords, LabelAndTargetPerVariant) {
  struct Case {
    TabrinAction action;
    std::string label, kind, id, target;
  };
  const std::string s = "s1";
  // Ids keep zero-based numbers, but labels are one-based and lettered: column 1, row 2 is B3,
  // column 27 is AB, and row 4 is Row 5. DeleteRow at 4294967295 labelled Row 4294967296 shows the
  // label does not wrap at 32 bits. PutComment targets its anchor cell (2, 9 → C10), and
  // SetCommentResolved picks Resolve or Reopen from its flag.
  const Case cases[] = {
      {A::ImportSheets{{{"a", "x", {}}, {"b", "y", {}}}}, "Import workbook", "tabrin.workbook",
       "tabrin.workbook", "2 imported sheet(s)"},
      {A::SetCell{0, s, 1, 2, "x", std::nullopt}, "Edit cell", "tabrin.cell", "tabrin.cell:s1:1:2",
       "B3"},
      {A::SetFormat{0, s, 27, 0, "text"}, "Format cell", "tabrin.cell", "tabrin.cell:s1:27:0", "AB1"},
      {A::SetCells{0, s, {}}, "Edit range", "tabrin.range", "tabrin.range:s1", "0 cells"},
      {A::SetFormats{0, s, {{0, 0, "text"}, {0, 1, "text"}}}, "Format range", "tabrin.range",
       "tabrin.range:s1", "2 cells"},
      {A::AddSheet{"New", "n"}, "Add sheet", "tabrin.sheet", "tabrin.sheet:n", "New"},
      {A::InsertSheet{0, std::nullopt, std::nullopt, "Ins", "n"}, "Insert sheet", "tabrin.sheet",
       "tabrin.sheet:n", "Ins"},
      {A::DeleteSheet{0, s}, "Delete sheet", "tabrin.sheet", "tabrin.sheet:s1", "Sheet"},
      {A::RenameSheet{0, s, "Renamed"}, "Rename sheet", "tabrin.sheet", "tabrin.sheet:s1", "Renamed"},
      {A::MoveSheet{0, s, 1, std::nullopt, std::nullopt}, "Move sheet", "tabrin.sheet",
       "tabrin.sheet:s1", "Sheet"},
      // The copy is the target, not the source.
      {A::DuplicateSheet{0, s, "copy"}, "Duplicate sheet", "tabrin.sheet", "tabrin.sheet:copy",
       "Sheet"},
      {A::SetSheetColor{0, s, 1u}, "Change sheet color", "tabrin.sheet", "tabrin.sheet:s1", "Sheet"},
      {A::InsertRow{0, s, 4}, "Insert row", "tabrin.row", "tabrin.row:s1:4", "Row 5"},
      {A::DeleteRow{0, s, 0}, "Delete row", "tabrin.row", "tabrin.row:s1:0", "Row 1"},
      {A::DeleteRow{0, s, 4294967295u}, "Delete row", "tabrin.row", "tabrin.row:s1:4294967295",
       "Row 4294967296"},
      {A::InsertColumn{0, s, 0}, "Insert column", "tabrin.column", "tabrin.column:s1:0", "A"},
      {A::DeleteColumn{0, s, 26}, "Delete column", "tabrin.column", "tabrin.column:s1:26", "AA"},
      {A::SetDocSettings{}, "Update workbook settings", "tabrin.workbook", "tabrin.workbook",
       "Workbook"},
      {A::PutChart{0, s, "c", "Sales", "line", 0, 0, 1, 1}, "Update chart", "tabrin.chart",
       "tabrin.chart:s1:c", "Sales"},
      {A::DeleteChart{0, s, "c"}, "Delete chart", "tabrin.chart", "tabrin.chart:s1:c", "Chart"},
      {A::PutComment{0, s, "m", 2, 9, 3, 10, "You", "b"}, "Add comment", "tabrin.comment",
       "tabrin.comment:s1:m", "C10"},
      {A::ReplyComment{0, s, "m", "r", "You", "b"}, "Reply to comment", "tabrin.comment",
       "tabrin.comment:s1:m", "Comment thread"},
      {A::EditComment{0, s, "m", "b"}, "Edit comment", "tabrin.comment", "tabrin.comment:s1:m",
       "Comment thread"},
      {A::DeleteComment{0, s, "m"}, "Delete comment", "tabrin.comment", "tabrin.comment:s1:m",
       "Comment thread"},
      {A::SetCommentResolved{0, s, "m", true}, "Resolve comment", "tabrin.comment",
       "tabrin.comment:s1:m", "Comment thread"},
      {A::SetCommentResolved{0, s, "m", false}, "Reopen comment", "tabrin.comment",
       "tabrin.comment:s1:m", "Comment thread"},
      // Identities are not checked here: a non-UUID still gets its record.
      {A::DeleteSheet{0, "not a uuid"}, "Delete sheet", "tabrin.sheet", "tabrin.sheet:not a uuid",
       "Sheet"},
  };
  // Details, note and related are asserted empty for every variant, so filling them for any one
  // variant fails this test.
  for (const auto& c : cases) {
    const auto ctx = describe_action(c.action);
    SCOPED_TRACE(c.action.debug_text());
    EXPECT_EQ(ctx.label, c.label);
    ASSERT_TRUE(ctx.target.has_value());
    EXPECT_EQ(ctx.target->kind, c.kind);
    EXPECT_EQ(ctx.target->id, c.id);
    EXPECT_EQ(ctx.target->label, c.target);
    ASSERT_TRUE(ctx.application.has_value());
    EXPECT_EQ(ctx.application->name, "Tabrin");
    EXPECT_TRUE(ctx.details.empty());
    EXPECT_FALSE(ctx.note.has_value());
    EXPECT_FALSE(ctx.related.has_value());
  }
}

// Only the shape of the application id is fixed: 15 characters, two dots, ending in .Tabrin. The
// prefix is left free.
TEST(ActionRecords, ApplicationIdentifierShape) {
  const auto app = describe_action(A::AddSheet{"a", "b"}).application.value();
  EXPECT_EQ(app.id.size(), 15u);
  EXPECT_EQ(std::count(app.id.begin(), app.id.end(), '.'), 2);
  EXPECT_TRUE(app.id.ends_with(".Tabrin"));
}

}  // namespace
}  // namespace tabrin::actions
