/*
 * Tests sheet naming: the default name for a new sheet, the comparison of names, and the numbered
 * or copy names used when a wanted name is taken. Those names are cut to fit a character limit.
 */
#include "model/sheet_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabrin::model {
namespace {

using Names = std::vector<std::string>;

// Counting starts at the number of sheets plus one. With Sheet1 and Sheet3 that gives 3, which is
// taken, so Sheet4; with Sheet5 and Sheet7 it gives Sheet3, even though Sheet1 and Sheet2 are
// free.
TEST(SheetName, NewSheetsTakeTheFirstUnusedNumberFromTheCountOn) {
  struct Case {
    const char* what;
    Names names;
    const char* want;
  };
  const Case cases[] = {
      {"empty workbook", {}, "Sheet1"},
      {"numbers in order", {"Sheet1", "Sheet2"}, "Sheet3"},
      {"after deleting Sheet2", {"Sheet1", "Sheet3"}, "Sheet4"},
      {"taken in another case", {"Sheet1", "sheet3"}, "Sheet4"},
      {"taken with blanks around", {"Sheet1", " Sheet3 "}, "Sheet4"},
      {"several taken", {"Sheet3", "Sheet4", "SHEET5"}, "Sheet6"},
      {"a lower number free is not reused", {"Sheet5", "Sheet7"}, "Sheet3"},
      {"other names", {"Budget", "Plan"}, "Sheet3"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_free_sheet_name(c.names), c.want) << c.what;
}

TEST(SheetName, SameNameIgnoresLetterCaseAndBlanksAtTheEnds) {
  EXPECT_TRUE(same_sheet_name("Offset", "offset"));
  EXPECT_TRUE(same_sheet_name("ÉTÉ", "été"));
  EXPECT_TRUE(same_sheet_name("  Plan\t", "plan"));
  EXPECT_FALSE(same_sheet_name("Plan 2", "Plan2"));
  EXPECT_FALSE(same_sheet_name("Plan", "Plan (2)"));
}

TEST(SheetName, TakenNamesGetTheFirstFreeNumberInParentheses) {
  struct Case {
    const char* what;
    Names names;
    std::string name;
    std::size_t max_chars;
    std::string want;
  };
  // max_chars counts characters, not bytes, and the base is cut so that it and the suffix fit.
  // With a limit of 8, "abcdef" becomes "abcd (2)"; with 6, five é become two.
  const Case cases[] = {
      {"free", {"Data"}, "Plan", 100, "Plan"},
      {"taken", {"Data"}, "Data", 100, "Data (2)"},
      {"taken in another case", {"data"}, "DATA", 100, "DATA (2)"},
      {"second and third taken", {"Data", "Data (2)", "data (3)"}, "Data", 100, "Data (4)"},
      {"cut to fit", {"abcdef"}, "abcdef", 8, "abcd (2)"},
      {"cut by whole characters", {"ééééé"}, "ééééé", 6, "éé (2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(unused_sheet_name(c.names, c.name, c.max_chars), c.want) << c.what;
}

TEST(SheetName, CopiesOfLongNamesKeepToTheLimit) {
  EXPECT_EQ(sheet_copy_name(Names{"Data"}, "Data", 100), "Data copy");
  EXPECT_EQ(sheet_copy_name(Names{"Data", "Data copy"}, "Data", 100), "Data copy (2)");
  EXPECT_EQ(sheet_copy_name(Names{"abcdefgh"}, "abcdefgh", 8), "abc copy");
  EXPECT_EQ(sheet_copy_name(Names{"éééééééé"}, "éééééééé", 7), "éé copy");
}

}  // namespace
}  // namespace tabrin::model
