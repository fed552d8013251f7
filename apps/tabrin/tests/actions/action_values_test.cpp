/*
 * Checks how actions and operations name themselves and print their debug text. The name and
 * variant index depend on the alternative's position, and the debug text renders every field in
 * declaration order, quoting strings and marking optional values.
 */
#include "actions/action.hpp"
#include "actions/operation.hpp"

#include <gtest/gtest.h>

namespace tabrin::actions {
namespace {

TEST(ActionValues, VariantNamesFollowDeclarationOrder) {
  EXPECT_EQ(TabrinAction{TabrinAction::ImportSheets{}}.name(), "ImportSheets");
  EXPECT_EQ(TabrinAction{TabrinAction::SetCommentResolved{}}.name(), "SetCommentResolved");
  // Indexes 16 and 8 pin the positions of these alternatives in their variants; inserting or
  // reordering alternatives changes them.
  EXPECT_EQ(TabrinAction{TabrinAction::SetDocSettings{}}.value.index(), 16u);
  EXPECT_EQ(TabrinOperation{TabrinOperation::RevealCell{}}.name(), "RevealCell");
  EXPECT_EQ(TabrinOperation{TabrinOperation::ToggleFormulaView{}}.value.index(), 8u);
}

TEST(ActionValues, DebugTextNamesEveryFieldInOrder) {
  TabrinAction a = TabrinAction::SetCell{0, "s-1", 1, 2, "say \"hi\"", std::nullopt};
  // Strings are quoted with inner quotes escaped. An absent optional prints as None, and a present
  // one as Some(...).
  EXPECT_EQ(a.debug_text(),
            R"(SetCell { sheet: 0, sheet_id: "s-1", col: 1, row: 2, raw: "say \"hi\"", fmt: None })");
  TabrinAction b = TabrinAction::SetCells{3, "s", {{0, 0, "1", "general"}}};
  EXPECT_EQ(b.debug_text(),
            R"(SetCells { sheet: 3, sheet_id: "s", cells: [CellWrite { col: 0, row: 0, raw: "1", fmt: Some("general") }] })");
  // Here the time format is left empty, so it prints as None.
  TabrinAction c = TabrinAction::SetDocSettings{model::Currency::EUR, model::DateFormat::Iso,
                                                std::nullopt};
  // Date styles carry their own diagnostic names, unlike their JSON names.
  EXPECT_EQ(c.debug_text(),
            "SetDocSettings { currency: Some(EUR), date_format: Some(Iso), time_format: None }");
}

}  // namespace
}  // namespace tabrin::actions
