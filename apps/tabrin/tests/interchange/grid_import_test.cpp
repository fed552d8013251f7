/*
 * Tests two steps of moving a document sheet into and out of the interchange form. `sheet_grid`
 * turns a `doc::SheetData` into a grid: it sizes the grid from the populated cells, evaluates
 * formulas into text and numbers, and carries or infers formats. `build_import_action` goes the
 * other way: it turns interchange sheets into one `ImportSheets` action, whose cells pick their
 * formats from the typed text. That action is applied to a fresh document, and the total number of
 * populated cells is checked against the workbook limit.
 */
#include <gtest/gtest.h>

#include "automerge/document.hpp"
#include "doc/apply.hpp"
#include "doc/reader.hpp"
#include "interchange/import_action.hpp"
#include "interchange/sheet.hpp"

namespace tabrin::interchange {
namespace {

using model::CellFormat;

// Keys of `doc::CellCoord` are column first, while `grid.cell` takes the row first: the entry `{1,
// 0}` below is read back as `g.cell(0, 1)`.
doc::SheetData sheet_of(std::map<doc::CellCoord, std::string> raw, std::map<doc::CellCoord, CellFormat> formats = {}) {
  return doc::SheetData{"S", std::move(raw), std::move(formats)};
}

TEST(SheetGrid, LayoutValuesAndFormats) {
  const auto grid = sheet_grid(sheet_of({{{2, 2}, "x"}}));
  // The grid runs from A1 to the last populated cell, so a lone cell at index 2 in both directions
  // gives 3 rows by 3 columns.
  EXPECT_EQ(grid.row_count(), 3u);
  EXPECT_EQ(grid.column_count(), 3u);
  EXPECT_EQ(grid.cell(2, 2).text, "x");
  // A cell that was never written has no text at all, rather than an empty string.
  EXPECT_FALSE(grid.cell(0, 0).text);

  const auto usd = CellFormat::currency(model::Currency::USD);
  const auto g = sheet_grid(sheet_of({{{0, 0}, "1234.5"}, {{1, 0}, "=1/4"}, {{2, 0}, "=A1"}, {{3, 0}, "=1/0"},
                                      {{4, 0}, "hello"}, {{5, 0}, "=1/10^12"}},
                                     {{{0, 0}, usd}}));
  EXPECT_EQ(g.cell(0, 0).text, "1234.5");  // plain text, the writers apply the format
  EXPECT_EQ(g.cell(0, 0).format, usd);
  EXPECT_EQ(g.cell(0, 1).text, "0.25");
  EXPECT_EQ(g.cell(0, 1).formula, "=1/4");
  EXPECT_EQ(g.cell(0, 1).format, CellFormat::general());
  EXPECT_EQ(g.cell(0, 2).format, usd);  // inferred through the reference
  EXPECT_EQ(g.cell(0, 3).text, "#DIV/0!");
  EXPECT_EQ(g.cell(0, 4).text, "hello");
  EXPECT_EQ(g.cell(0, 5).text, "1e-12");  // every digit, not the display's ten decimals
  ASSERT_TRUE(g.cell(0, 5).number);
  // The number is the exact double the formula computed, not the text parsed back.
  EXPECT_EQ(*g.cell(0, 5).number, 1.0 / 1e12);
}

TEST(ImportAction, FormatsFromTypedInputAndLimits) {
  InterchangeSheet sheet("Data", 1, 1);
  const auto put = [&](std::uint32_t row, std::uint32_t col, std::string text, CellFormat f = CellFormat::general(),
                       std::optional<std::string> formula = std::nullopt) {
    InterchangeCell cell;
    cell.text = std::move(text);
    cell.format = f;
    cell.formula = std::move(formula);
    sheet.set_cell(row, col, std::move(cell));
  };
  put(0, 0, "$5");
  put(0, 1, "12%");
  put(0, 2, "hello");
  put(1, 0, "10", CellFormat::date(model::DateFormat::Iso), "=A1*2");
  put(1, 1, "007", CellFormat::text());
  auto built = build_import_action(std::vector<InterchangeSheet>{sheet}, model::Currency::USD);
  ASSERT_TRUE(built);
  // Each of the five `put` calls counts once, formula cells included.
  EXPECT_EQ(built->cell_count, 5u);
  const auto& imported = std::get<actions::TabrinAction::ImportSheets>(built->action.value).sheets;
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported[0].name, "Data");
  // `CellWrite` is column first, so `put(0, 1, "12%")` becomes `{1, 0, ...}`. The formats follow
  // the typed text: "$5" becomes currency and "12%" becomes percent, while "hello" gets none.
  // Where a cell has a formula, the formula is written instead of its cached text "10", and the
  // cell keeps its given date format.
  const std::vector<actions::CellWrite> expected = {
      {0, 0, "$5", "currency:USD"}, {1, 0, "12%", "percent"}, {2, 0, "hello", std::nullopt},
      {0, 1, "=A1*2", "date:ISO"},  {1, 1, "007", "text"},
  };
  EXPECT_EQ(imported[0].cells, expected);

  // The action applies to a fresh document; every sheet gets its own new identity.
  automerge::Document document;
  // The same sheet three times, with the same name each time, still yields three sheets once
  // applied.
  auto three = build_import_action({sheet, sheet, sheet}, model::Currency::EUR);
  ASSERT_TRUE(three);
  ASSERT_TRUE(doc::apply_action(document, three->action));
  EXPECT_EQ(doc::sheet_count(document), 3u);
  // The arguments read as sheet index 2, column 0, row 1: the formula cell of the third copy.
  EXPECT_EQ(doc::cell_raw(document, 2, 0, 1), "=A1*2");

  // Two sheets of 40,000 cells fail after the second.
  InterchangeSheet big("Big", 1, 1);
  // One sheet of 40,000 cells is under 65,536. Two of them make 80,000, so the limit counts cells
  // across the whole workbook, not per sheet.
  for (std::uint32_t i = 0; i < 40'000; ++i) {
    InterchangeCell cell;
    cell.text = "x";
    big.set_cell(i, 0, cell);
  }
  EXPECT_TRUE(build_import_action({big}, model::Currency::USD));
  auto over = build_import_action({big, big}, model::Currency::USD);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "the workbook contains more than 65536 populated cells");
}

}  // namespace
}  // namespace tabrin::interchange
