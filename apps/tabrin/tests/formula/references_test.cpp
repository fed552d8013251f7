// Finding references in formula text, their colour slots, moving them by an offset and adjusting
// them to inserted and deleted rows and columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/evaluator.hpp"
#include "formula/references.hpp"

namespace tabrin::formula {
namespace {

// Each reference as "TEXT@start-end".
std::vector<std::string> scanned(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& ref : scan_references(text))
    out.push_back(ref.text + "@" + std::to_string(ref.start) + "-" + std::to_string(ref.end));
  return out;
}

TEST(ScanReferences, WhatIsAReferenceAndWhatIsNot) {
  struct Case {
    std::string text;
    std::vector<std::string> refs;
  };
  const std::vector<Case> cases = {
      {"=SUM(a1:$B$2)*C3", {"A1:B2@5-12", "C3@14-16"}},
      {"=\"A1\"&B1", {"B1@6-8"}},  // string literals are never searched
      {"=\"unclosed A1", {}},      // an open literal runs to the end
      {"=1E5+E5", {"E5@5-7"}},     // the E5 after a digit is part of a number
      {"=2.5E3", {}},
      {"=A1.B2", {"A1@1-3"}},  // nothing right after "."
      {"=TRUE", {}},
      {"=LOG10(A1)", {"A1@7-9"}},         // a function name, though it reads as a cell
      {"=LOG10 (A1)", {"A1@8-10"}},       // white space before "(" changes nothing
      {"=A1B2+XFD0+A", {}},               // not of the cell form, row 0, no row
      {"=Sheet1+sheet", {"SHEET1@1-7"}},  // letters beyond the grid still name a column
      {"=$A$1+A$2+$B3", {"A1@1-5", "A2@6-9", "B3@10-13"}},
      {"=C4 : a1", {"A1:C4@1-8"}},  // corners ordered, spaces around ":"
      {"=B2:B2", {"B2:B2@1-6"}},
      {"=A1:SUM(B1)", {"A1@1-3", "B1@8-10"}},    // a function after ":" is no corner
      {"=A1:1", {"A1@1-3"}},                     // a number after ":" is no corner
      {"=MWLQKWU1+MWLQKWV1", {"MWLQKWU1@1-9"}},  // the last column that can be read
      {"=A4294967295+A4294967296", {"A4294967295@1-12"}},
      {"=é+B1", {"B1@3-5"}},  // positions count code points
      {"A1", {"A1@0-2"}},     // no "=" needed
      {"=_A1", {"A1@2-4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(scanned(c.text), c.refs) << c.text;
}

// References to other sheets point at no cell of this sheet: they are never found, marked,
// moved or rewritten, and the cells of this sheet that follow them still are.
TEST(ScanReferences, OtherSheetsAreNeverThisSheetsCells) {
  struct Case {
    std::string text;
    std::vector<std::string> refs;
  };
  const std::vector<Case> cases = {
      {"=Sheet2!A1", {}},
      {"=Sheet2!A1+B2", {"B2@11-13"}},
      {"=SUM(Data!B2:B4)+B4", {"B4@17-19"}},
      {"='My Data'!A1:B2*C1", {"C1@17-19"}},
      {"='It''s'!A1&A1", {"A1@12-14"}},
      {"=Data!A1:Data!B2", {}},
      {"=Data!A1 : B2+C3", {"C3@14-16"}},
      {"=Données!A1+A2", {"A2@12-14"}},
      {"=\"Data!A1\"&A1", {"A1@11-13"}},  // inside a literal it is only text
  };
  for (const auto& c : cases) EXPECT_EQ(scanned(c.text), c.refs) << c.text;

  const auto all = scan_references_with_sheets("=SUM('My Data'!$B$4:a2,B2)+x.y!C3");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (FormulaReference{"A2:B4", 5, 22, 0, 1, 1, 3, "My Data"}));
  EXPECT_EQ(all[1], (FormulaReference{"B2", 23, 25, 1, 1, 1, 1, ""}));
  EXPECT_EQ(all[2], (FormulaReference{"C3", 27, 33, 2, 2, 2, 2, "x.y"}));
}

TEST(ScanReferences, RectangleOfARangeIsOrdered) {
  const auto refs = scan_references("=$D$9:b2");
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0], (FormulaReference{"B2:D9", 1, 8, 1, 1, 3, 8}));
}

TEST(ReferenceColours, EqualNormalisedTextsShareASlot) {
  struct Case {
    std::string text;
    std::vector<std::size_t> slots;
  };
  const std::vector<Case> cases = {
      {"=A1+B2+A1", {0, 1, 0}},
      {"=A1:B2+$A$1:$B$2", {0, 0}},
      {"=B2:A1+A1:B2+a1+C3", {0, 0, 1, 2}},
      {"=1+2", {}},
  };
  for (const auto& c : cases) {
    const auto refs = scan_references(c.text);
    EXPECT_EQ(reference_color_indices(refs), c.slots) << c.text;
  }
}

TEST(OffsetReferences, MovesRelativePartsOnly) {
  struct Case {
    std::string raw;
    std::int64_t dc, dr;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"=A1+$B$1+B$2", 1, 1, "=B2+$B$1+C$2"},
      {"=A1", -1, -1, "=A1"},  // stops at column A and row 1
      {"=C5", -10, -2, "=A3"},
      {"=SUM(A1:B2)", 0, 2, "=SUM(A3:B4)"},
      {"=$A1+A$1", 2, 3, "=$A4+C$1"},
      {"A1", 1, 1, "A1"},  // not a formula
      {" =A1", 1, 1, " =A1"},
      {"=\"A1\"&A1", 0, 1, "=\"A1\"&A2"},  // literals untouched
      {"=SUM(A1)+LOG10(A1)", 1, 0, "=SUM(B1)+LOG10(B1)"},
      {"=A1+A0+A1B", 1, 1, "=B2+A0+A1B"},  // tokens that are no reference stay
      {"=1E5+Z9", 1, 0, "=1E5+AA9"},
      {"=a01", 0, 0, "=a01"},                               // no offset: unchanged
      {"=a01", 1, 0, "=B01"},                               // an unmoved row keeps its spelling
      {"=A1", INT64_MAX, INT64_MAX, "=MWLQKWU4294967295"},  // saturates at the last readable cell
      {"=B2", INT64_MIN, INT64_MIN, "=A1"},
      {"=Data!A1+A1", 1, 1, "=Data!A1+B2"},  // another sheet's reference stays
      {"=SUM('My Data'!A1:B2,A1)", 1, 0, "=SUM('My Data'!A1:B2,B1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(offset_references(c.raw, c.dc, c.dr), c.out) << c.raw;
}

using Rewrite = std::string (*)(std::string_view, std::uint32_t);

struct RewriteCase {
  Rewrite op;
  const char* name;
  std::string raw;
  std::uint32_t at;
  std::string out;
};

TEST(RewriteForLines, EachOperation) {
  const auto dr = &rewrite_for_delete_row;
  const auto ir = &rewrite_for_insert_row;
  const auto dc = &rewrite_for_delete_column;
  const auto ic = &rewrite_for_insert_column;
  const std::vector<RewriteCase> cases = {
      // Deleting row 2.
      {dr, "dr", "=A1+A2+A3", 1, "=A1+#REF!+A2"},
      {dr, "dr", "=$B$7", 2, "=$B$6"},  // "$" does not protect
      {dr, "dr", "=A5", 1, "=A4"},
      {dr, "dr", "=SUM(A1:A5)", 4, "=SUM(A1:A4)"},      // last line of a range: shrinks
      {dr, "dr", "=SUM(A1:A5)", 0, "=SUM(A1:A4)"},      // first line: shrinks
      {dr, "dr", "=SUM(A1:A5)", 2, "=SUM(A1:A4)"},      // inside
      {dr, "dr", "=SUM(A5:A1)", 4, "=SUM(A4:A1)"},      // corners written in reverse
      {dr, "dr", "=SUM(B3:D3)+1", 2, "=SUM(#REF!)+1"},  // every row of it deleted
      {dr, "dr", "=SUM(A2 : $B$6)", 1, "=SUM(A2 : $B$5)"},
      {dr, "dr", "=SUM(A6:B9)", 1, "=SUM(A5:B8)"},
      {dr, "dr", "=\"A2\"&A3&LOG10(A3)", 1, "=\"A2\"&A2&LOG10(A2)"},
      {dr, "dr", "=A1:#REF!+A3", 1, "=A1:#REF!+A2"},  // an old broken corner is left alone
      {dr, "dr", "A3", 0, "A3"},                      // not a formula
      {dr, "dr", "=a03", 0, "=a2"},
      // Inserting a row at 2.
      {ir, "ir", "=A1+A2", 1, "=A1+A3"},
      {ir, "ir", "=SUM(A1:A5)", 0, "=SUM(A2:A6)"},
      {ir, "ir", "=SUM(A1:A5)", 4, "=SUM(A1:A6)"},
      {ir, "ir", "=SUM(A1:A5)", 5, "=SUM(A1:A5)"},
      {ir, "ir", "=$A$1", 0, "=$A$2"},
      {ir, "ir", "=A4294967295", 0, "=#REF!"},  // nowhere left to go
      {ir, "ir", "=SUM(A4294967290:A4294967295)", 0, "=SUM(A4294967291:A4294967295)"},
      {ir, "ir", "=SUM(A4294967295:B4294967295)", 5, "=SUM(#REF!)"},
      // Deleting column B.
      {dc, "dc", "=A1+B1+C1", 1, "=A1+#REF!+B1"},
      {dc, "dc", "=SUM(A1:C1)", 2, "=SUM(A1:B1)"},
      {dc, "dc", "=SUM(B1:B9)", 1, "=SUM(#REF!)"},
      {dc, "dc", "=SUM(A1:B9)", 0, "=SUM(A1:A9)"},
      {dc, "dc", "=AA1", 0, "=Z1"},
      // Inserting a column at A.
      {ic, "ic", "=$A$1", 0, "=$B$1"},
      {ic, "ic", "=A1+B2", 1, "=A1+C2"},
      {ic, "ic", "=SUM(A1:C3)", 1, "=SUM(A1:D3)"},
      {ic, "ic", "=Z1", 0, "=AA1"},
      {ic, "ic", "=MWLQKWU1", 0, "=#REF!"},
      // Another sheet's references stay whatever moves on this one.
      {ir, "ir", "=Data!A5+A5", 0, "=Data!A5+A6"},
      {dr, "dr", "=Data!A5+A5", 4, "=Data!A5+#REF!"},
      {ic, "ic", "=SUM('My Data'!A1:C3)+C3", 0, "=SUM('My Data'!A1:C3)+D3"},
      {dc, "dc", "=Data!B1:Data!B9*B1", 1, "=Data!B1:Data!B9*#REF!"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.op(c.raw, c.at), c.out) << c.name << " " << c.raw << " at " << c.at;
}

// What the rewrites leave behind must evaluate to the reference error, not to a syntax error.
TEST(RewriteForLines, RefErrorTextEvaluatesToTheRefError) {
  for (const std::string raw : {"=#REF!", "=#ref!*2", "=SUM(#REF!)+1", "=A2:#REF!", "=1+#REF!"}) {
    RawInputs inputs;
    inputs[{0, 0}] = raw;
    const auto values = recalculate(inputs);
    const Value& v = values.at({0, 0});
    ASSERT_TRUE(v.is_error()) << raw;
    EXPECT_EQ(v.as_error(), ErrorKind::Ref) << raw;
  }
  RawInputs inputs;
  inputs[{0, 0}] = "=#REX!";
  EXPECT_EQ(recalculate(inputs).at({0, 0}), Value::error(ErrorKind::Error));
}

TEST(ShiftRef, SingleTokens) {
  EXPECT_EQ(shift_ref_for_delete_row("B7", 6), "#REF!");
  EXPECT_EQ(shift_ref_for_delete_row("$B$7", 2), "$B$6");
  EXPECT_EQ(shift_ref_for_delete_row("B7", 9), "B7");
  EXPECT_EQ(shift_ref_for_insert_row("B7", 6), "B8");
  EXPECT_EQ(shift_ref_for_delete_column("B7", 1), "#REF!");
  EXPECT_EQ(shift_ref_for_delete_column("C7", 1), "B7");
  EXPECT_EQ(shift_ref_for_insert_column("B7", 1), "C7");
  EXPECT_EQ(shift_ref_for_insert_column("B7", 2), "B7");
  EXPECT_EQ(shift_ref_for_delete_row("SUM", 0), std::nullopt);
  EXPECT_EQ(shift_ref_for_delete_row("A0", 0), std::nullopt);
  EXPECT_EQ(shift_ref_for_insert_row("A1B", 0), std::nullopt);
}

}  // namespace
}  // namespace tabrin::formula
