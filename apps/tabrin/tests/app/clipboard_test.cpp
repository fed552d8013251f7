// Copy, cut and paste: the text other programs see, snapshot pastes with moved references and
// repeats, cuts that move (also onto an overlapping place or another sheet), and text pasted as
// typed input.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <set>

#include "app/clipboard.hpp"
#include "doc/reader.hpp"
#include "interaction_util.hpp"
#include "vorn_ui/text_selection.hpp"

namespace tabrin::app {
namespace {

using namespace testing;
using model::CellFormat;

// Before each test the local clipboard is switched on and emptied, so nothing copied in one test
// can be pasted in the next.
class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    vorn_ui::text_selection::use_local_clipboard(true);
    vorn_ui::text_selection::clipboard_copy("");
  }
  static std::string clipboard_text() {
    return vorn_ui::text_selection::clipboard_paste().value_or("<none>");
  }
};

TEST_F(Clipboard, CopyPutsTabAndLineSeparatedShownValuesOnTheClipboard) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> cells;
    const char* first;
    const char* last;
    const char* text;
  };
  // Columns are joined by tabs and rows by line feeds with no final line feed; a formula gives its
  // shown value, and CHAR(9), CHAR(10) and CHAR(13) each become one space, so "a", tab, "b", line
  // feed, "c", carriage return reads "a b c ".
  const Case cases[] = {
      {"a full block", {{"J20", "1"}, {"K20", "2"}, {"J21", "3"}, {"K21", "4"}}, "J20", "K21", "1\t2\n3\t4"},
      {"an empty cell is an empty field",
       {{"J20", "1"}, {"J21", "3"}, {"K21", "4"}},
       "J20",
       "K21",
       "1\t\n3\t4"},
      {"shown values, not inputs", {{"J20", "=2*3"}, {"K20", "12%"}}, "J20", "K20", "6\t12.00%"},
      {"tabs and line breaks in a value become spaces",
       {{"J20", "=\"a\"&CHAR(9)&\"b\"&CHAR(10)&\"c\"&CHAR(13)"}},
       "J20",
       "J20",
       "a b c "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = Harness::sample();
    for (const auto& [ref, text] : c.cells) h.type_at(ref, text);
    select(h, c.first, c.last);
    h.app->copy_selection(false);
    EXPECT_EQ(clipboard_text(), c.text);
    ASSERT_TRUE(h.app->clipboard());
    EXPECT_EQ(h.app->clipboard()->text, c.text);
    // The status names the same label the grid gives the selection, e.g. "Copied J20:K21".
    EXPECT_EQ(h.app->status(), fmt::format("Copied {}", h.app->grid().selection_label()));
  }
  // Budget's B2 is shown as currency on the clipboard and kept as its input in the snapshot.
  Harness h = Harness::sample();
  select(h, "B2");
  h.app->copy_selection(false);
  // The text others see is formatted, while the snapshot's first row and first column keep the raw
  // input "1200" for a paste back into cells.
  EXPECT_EQ(clipboard_text(), "$1,200.00");
  EXPECT_EQ(h.app->clipboard()->cells.at(0).at(0).first, "1200");
}

// K22:K23 plus J20 (column 9, row 19, counted from zero) has the bounds J20:K23; the cut snapshot
// covers all of them, four rows, even where nothing is selected.
TEST_F(Clipboard, CopyOfSeveralRangesNamesTheTopLeftOfTheirBounds) {
  Harness h = Harness::sample();
  select(h, "K22", "K23");
  h.app->grid().add_range(9, 19, 9, 19);  // J20
  h.app->copy_selection(true);
  EXPECT_EQ(h.app->status(), "Cut bounding range J20");
  EXPECT_EQ(h.app->clipboard()->cells.size(), 4u);
}

// The copied block is J20:K20. Pasting at L22 moves it two columns right and two rows down, so
// =K20*2 becomes =M22*2 and =L20+$A$1 becomes =N22+$A$1 with the absolute $A$1 kept. A target
// repeats the block only when its size is a whole multiple: four rows down gives four copies and
// four wide gives two, while three wide, or a target smaller than the block, gets exactly one.
TEST_F(Clipboard, SnapshotPasteMovesReferencesAndRepeatsOverAMultipleOfTheBlock) {
  struct Case {
    const char* name;
    const char* first;
    const char* last;
    std::vector<std::pair<const char*, const char*>> expect;  // cell, raw ("" = untouched/empty)
    const char* status;
  };
  const Case cases[] = {
      {"one place",
       "L22",
       "L22",
       {{"L22", "=M22*2"}, {"M22", "=N22+$A$1"}, {"L23", ""}},
       "Pasted into L22:M22"},
      {"four rows down",
       "L22",
       "L25",
       {{"L22", "=M22*2"}, {"L23", "=M23*2"}, {"L25", "=M25*2"}, {"M25", "=N25+$A$1"}, {"L26", ""}},
       "Pasted into L22:M25"},
      {"twice across",
       "L22",
       "O22",
       {{"N22", "=O22*2"}, {"O22", "=P22+$A$1"}, {"P22", ""}},
       "Pasted into L22:O22"},
      {"three wide is no multiple of two",
       "L22",
       "N22",
       {{"L22", "=M22*2"}, {"N22", ""}},
       "Pasted into L22:M22"},
      {"a narrower selection pastes the whole block",
       "L22",
       "L22",
       {{"M22", "=N22+$A$1"}},
       "Pasted into L22:M22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = Harness::sample();
    h.type_at("J20", "=K20*2");
    h.type_at("K20", "=L20+$A$1");
    h.type_at("J21", "0.5");
    // The percent format is set on the grid directly; the snapshot picks it up and it must arrive
    // at L22.
    h.app->grid().formats[model::CellPos{9, 19}] = CellFormat::percent();  // as the grid shows it
    select(h, "J20", "K20");
    h.app->copy_selection(false);
    select(h, c.first, c.last);
    ASSERT_TRUE(send(h, key("v"), kCtrl));
    for (const auto& [ref, raw] : c.expect) EXPECT_EQ(h.raw(ref), raw) << ref;
    EXPECT_EQ(h.app->status(), c.status);
    // Dropping the 12 characters of "Pasted into " leaves the range, which must also be the new
    // selection.
    EXPECT_EQ(h.app->grid().selection_label(), std::string(c.status).substr(12));
    EXPECT_EQ(h.format("L22"), CellFormat::percent()) << "the format travels with the cell";
    EXPECT_TRUE(h.app->clipboard()) << "a copy can be pasted again";
  }
}

// A cut moves inputs as they are: =J20+1 stays =J20+1 at L21 even though J20 moved. After the
// paste the record is gone but the clipboard text "1\n2" stays, so the next paste types in shown
// values: 1 and 2.
TEST_F(Clipboard, CutAndPasteMovesTheBlockOnceWithItsInputsUnchanged) {
  Harness h = Harness::sample();
  h.type_at("J20", "1");
  h.type_at("J21", "=J20+1");
  select(h, "J20", "J21");
  h.app->copy_selection(true);
  EXPECT_EQ(h.raw("J20"), "1") << "a cut changes nothing before the paste";
  select(h, "L20");
  h.app->paste(h.doc());
  EXPECT_EQ(h.raw("J20"), "");
  EXPECT_EQ(h.raw("J21"), "");
  EXPECT_EQ(h.raw("L20"), "1");
  EXPECT_EQ(h.raw("L21"), "=J20+1") << "a cut moves the input as it is";
  EXPECT_EQ(h.app->status(), "Pasted into L20:L21");
  EXPECT_FALSE(h.app->clipboard()) << "a cut pastes once";
  // The clipboard still holds the text: the next paste types it in.
  select(h, "N20");
  h.app->paste(h.doc());
  EXPECT_EQ(h.raw("N20"), "1");
  EXPECT_EQ(h.raw("N21"), "2");
}

// The 2 × 2 block a, b / c, d at J20:K21 is cut and pasted so that the old and new places overlap;
// clearing the old cells must not wipe the cells that were just written, and the whole move counts
// as one change.
TEST_F(Clipboard, CutPastedOntoAnOverlappingPlaceMovesInOneAction) {
  struct Case {
    const char* name;
    const char* target;
    std::vector<std::pair<const char*, const char*>> expect;
    const char* status;
    std::size_t changes = 1;  // one action (a paste that changes nothing records none)
  };
  const Case cases[] = {
      {"one row down",
       "J21",
       {{"J20", ""}, {"J21", "a"}, {"K21", "b"}, {"J22", "c"}, {"K22", "d"}},
       "Pasted into J21:K22"},
      {"one row up", "J19", {{"J19", "a"}, {"K20", "d"}, {"J21", ""}, {"K21", ""}}, "Pasted into J19:K20"},
      {"one column right",
       "K20",
       {{"J20", ""}, {"K20", "a"}, {"L20", "b"}, {"L21", "d"}, {"J21", ""}},
       "Pasted into K20:L21"},
      {"onto itself", "J20", {{"J20", "a"}, {"K21", "d"}}, "Pasted into J20:K21", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = Harness::sample();
    // GridInput::cell takes the text, then column and row from zero: (9, 19) is J20.
    h.type({grid::GridInput::cell("a", 9, 19), grid::GridInput::cell("b", 10, 19),
            grid::GridInput::cell("c", 9, 20), grid::GridInput::cell("d", 10, 20)});
    select(h, "J20", "K21");
    h.app->copy_selection(true);
    const std::size_t changes_before = h.doc().change_count();
    select(h, c.target);
    h.app->paste(h.doc());
    for (const auto& [ref, raw] : c.expect) EXPECT_EQ(h.raw(ref), raw) << ref;
    EXPECT_EQ(h.app->status(), c.status);
    EXPECT_EQ(h.doc().change_count(), changes_before + c.changes);
  }
}

// Cells of any sheet as the document holds them, found by the sheet's identity.
struct SheetCells {
  // Reads a sheet's stored cells by its id, so sheets that are not shown can be checked as well.
  doc::SheetData data;
  // A cell without an entry reads as "", the same as a cleared one; the reference is assumed to
  // parse.
  std::string raw(std::string_view ref) const {
    const auto pos = model::parse_cell_ref(ref);
    const auto it = data.raw.find(doc::CellCoord{pos->col, pos->row});
    return it == data.raw.end() ? std::string() : it->second;
  }
  // A cell without a stored format reads as general.
  CellFormat format(std::string_view ref) const {
    const auto pos = model::parse_cell_ref(ref);
    const auto it = data.formats.find(doc::CellCoord{pos->col, pos->row});
    return it == data.formats.end() ? CellFormat::general() : it->second;
  }
};

// An id no sheet has yields empty cells rather than a failure.
SheetCells sheet_cells(Harness& h, const std::string& sheet_id) {
  const auto pos = doc::sheet_index_by_id(h.doc(), sheet_id);
  if (!pos) return {};
  return {doc::read_sheet(h.doc(), *pos, model::Currency::USD)};
}

// Fails the test when the id names no sheet, so later steps cannot run on the wrong sheet.
void switch_to(Harness& h, const std::string& sheet_id) {
  const auto pos = doc::sheet_index_by_id(h.doc(), sheet_id);
  ASSERT_TRUE(pos);
  h.app->switch_sheet(h.doc(), *pos);
}

// The sample's Budget D2:E3 holds 1200 and =SUM(B2:D2) over 510 and =SUM(B3:D3), all shown as
// currency; Sales holds other numbers in the same cells.
TEST_F(Clipboard, CutOnOneSheetPastedOnAnotherMovesTheBlockThere) {
  const CellFormat money{model::FormatKind::Currency, 0};
  struct Expect {
    bool budget;  // the cell is Budget's, else Sales'
    const char* ref;
    const char* raw;
  };
  struct Case {
    const char* name;
    // What happens between the cut and the paste (the sheets' identities: Budget, Sales).
    std::function<void(Harness&, const std::string&, const std::string&)> between;
    bool on_budget;  // pasted on Budget, else on Sales
    const char* target;
    std::vector<Expect> expect;
    std::size_t changes;  // changes the paste adds to the document
    bool cut_kept;        // the record stays on the clipboard (as a copy)
  };
  const auto nothing = [](Harness&, const std::string&, const std::string&) {};
  // Moves Budget after Sales and checks that Sales is now at index 0, so each case following it
  // finds its sheets by id and not by position.
  const auto move_budget_last = [](Harness& h, const std::string& budget, const std::string& sales) {
    h.app->dispatch(h.doc(), actions::TabrinAction::MoveSheet{0, budget, 1, std::nullopt, sales});
    h.app->commit(h.doc());
    ASSERT_EQ(doc::sheet_index_by_id(h.doc(), sales), 0u);
  };
  // D2:E3 pasted at H10 keeps its inputs; Sales' own D2 and E3 stay; Budget's D2 and E3 are
  // cleared while C2, outside the block, keeps 1200.
  const std::vector<Expect> moved_to_h10 = {
      {false, "H10", "1200"},      {false, "I10", "=SUM(B2:D2)"}, {false, "H11", "510"},
      {false, "I11", "=SUM(B3:D3)"}, {false, "D2", "14200"},      {false, "E3", "11500"},
      {true, "D2", ""},            {true, "E3", ""},              {true, "C2", "1200"}};
  // A move between sheets is two changes, clearing the source and writing the destination; a paste
  // back on its own sheet is one. When the source sheet is gone, the cut is pasted as a copy, so
  // references shift by the offset: =SUM(B2:D2) from E2 to I10 moves four columns and eight rows
  // to =SUM(F10:H10), and the record stays as a copy.
  const Case cases[] = {
      {"another sheet", nothing, false, "H10", moved_to_h10, 2, false},
      {"the same cells on another sheet",
       nothing,
       false,
       "D2",
       {{false, "D2", "1200"}, {false, "E3", "=SUM(B3:D3)"}, {true, "D2", ""}, {true, "E3", ""}},
       2,
       false},
      {"overlapping cells on another sheet",
       nothing,
       false,
       "E3",
       {{false, "D2", "14200"},
        {false, "E2", "15800"},
        {false, "E3", "1200"},
        {false, "F4", "=SUM(B3:D3)"},
        {true, "D2", ""},
        {true, "E3", ""}},
       2,
       false},
      {"the source renamed in between",
       [](Harness& h, const std::string& budget, const std::string&) {
         // Renaming keeps the sheet's id, so the cut still finds its source.
         h.app->dispatch(h.doc(), actions::TabrinAction::rename_sheet(0, budget, "Costs"));
         h.app->commit(h.doc());
       },
       false,
       "H10",
       moved_to_h10,
       2,
       false},
      {"the source moved after the destination", move_budget_last, false, "H10", moved_to_h10, 2, false},
      {"its own sheet after it moved",
       move_budget_last,
       true,
       "H10",
       {{true, "H10", "1200"}, {true, "I11", "=SUM(B3:D3)"}, {true, "D2", ""}, {false, "D2", "14200"}},
       1,
       false},
      {"the source deleted: a copy",
       [](Harness& h, const std::string& budget, const std::string&) {
         h.app->dispatch(h.doc(), actions::TabrinAction::DeleteSheet{0, budget});
         h.app->commit(h.doc());
       },
       false,
       "H10",
       {{false, "H10", "1200"}, {false, "I10", "=SUM(F10:H10)"}, {false, "I11", "=SUM(F11:H11)"},
        {false, "D2", "14200"}, {false, "E3", "11500"}},
       1,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = Harness::sample();
    // Both ids are captured before anything is renamed, moved or deleted, so every check follows
    // the sheets by identity.
    const std::string budget = h.app->sheet_id_at(0), sales = h.app->sheet_id_at(1);
    ASSERT_EQ(h.app->sheet_names().at(0), "Budget");
    select(h, "D2", "E3");
    h.app->copy_selection(true);
    c.between(h, budget, sales);
    switch_to(h, c.on_budget ? budget : sales);
    select(h, c.target);
    // Clears any earlier record so that the one checked below belongs to the paste alone.
    h.app->take_dispatch_record();
    const auto heads_before = h.doc().heads();
    const std::size_t changes_before = h.doc().change_count();
    ASSERT_TRUE(send(h, key("v"), kCtrl));

    const SheetCells budget_cells = sheet_cells(h, budget), sales_cells = sheet_cells(h, sales);
    for (const auto& e : c.expect)
      EXPECT_EQ((e.budget ? budget_cells : sales_cells).raw(e.ref), e.raw) << (e.budget ? "Budget " : "Sales ") << e.ref;
    const SheetCells& destination = c.on_budget ? budget_cells : sales_cells;
    const auto target = model::parse_cell_ref(c.target);
    const std::string corner = model::cell_ref_text(target->col, target->row);
    // The far corner is one column and one row past the target, the bottom right of the 2 × 2
    // block.
    const std::string far = model::cell_ref_text(target->col + 1, target->row + 1);
    EXPECT_EQ(destination.format(corner), money) << "the format moves with the block";
    EXPECT_EQ(destination.format(far), money);
    // Only a paste that moves clears the source's formats; a kept copy leaves them.
    if (!c.cut_kept) {
      EXPECT_EQ(budget_cells.format("D2"), CellFormat::general()) << "the old place loses it";
    }
    EXPECT_EQ(h.app->status(), fmt::format("Pasted into {}:{}", corner, far));
    EXPECT_EQ(h.raw(corner), "1200") << "the window shows the sheet pasted on";
    EXPECT_EQ(h.doc().change_count(), changes_before + c.changes);
    // The runtime is handed the heads from before the paste's first action: both are one step.
    EXPECT_EQ(h.app->take_dispatch_record(), std::optional(heads_before));
    EXPECT_EQ(h.app->clipboard().has_value(), c.cut_kept);
    if (c.cut_kept) {
      EXPECT_FALSE(h.app->clipboard()->cut);
    }
  }
}

// Both refusals happen on Sales: at XFD1, the last column, the block's second column has no place,
// and A1:A16385 is one cell over the 16,384 that one action may change. Neither sheet may change,
// no change or dispatch record may appear, and the record must still be a cut.
TEST_F(Clipboard, ACutRefusedOnAnotherSheetLeavesBothSheetsAsTheyWere) {
  struct Case {
    const char* name;
    const char* first;
    const char* last;
    const char* target;
    const char* message;
  };
  const Case cases[] = {
      {"past the grid's last column", "D2", "E3", "XFD1", "cell coordinate is outside the workbook grid"},
      {"more cells than one action takes", "A1", "A16385", "H1",
       "Paste covers 16,385 cells; at most 16,384 can change at once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = Harness::sample();
    const std::string budget = h.app->sheet_id_at(0), sales = h.app->sheet_id_at(1);
    select(h, c.first, c.last);
    h.app->copy_selection(true);
    const SheetCells budget_before = sheet_cells(h, budget), sales_before = sheet_cells(h, sales);
    switch_to(h, sales);
    select(h, c.target);
    h.app->take_dispatch_record();
    const std::size_t changes_before = h.doc().change_count();
    h.app->paste(h.doc());
    EXPECT_EQ(h.app->status(), c.message);
    EXPECT_EQ(h.doc().change_count(), changes_before);
    EXPECT_EQ(sheet_cells(h, budget).data, budget_before.data);
    EXPECT_EQ(sheet_cells(h, sales).data, sales_before.data);
    EXPECT_FALSE(h.app->take_dispatch_record());
    ASSERT_TRUE(h.app->clipboard());
    EXPECT_TRUE(h.app->clipboard()->cut) << "the cut can still be pasted elsewhere";
  }
}

// Plans a 3 × 3 cut at column 5, row 5 onto targets shifted by (dc, dr) without a document. The
// block covers 5 + dc through 7 + dc, so the overlap is (3 − |dc|) × (3 − |dr|): for (1, 0) it is
// 2 × 3 = 6, giving three cleared cells and twelve in all; (3, 0) overlaps nothing, giving 9 and
// 18; (0, 0) overlaps all nine, so nothing is cleared.
TEST_F(Clipboard, NoCellIsNamedTwiceWhenACutMoves) {
  ClipboardRecord record;
  record.cut = true;
  record.origin_col = 5;
  record.origin_row = 5;
  record.cells.assign(3, std::vector<std::pair<std::string, CellFormat>>(3, {"x", CellFormat::general()}));
  for (const auto& [dc, dr] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-1, -1}, std::pair{2, 2},
                               std::pair{0, 0}, std::pair{3, 0}}) {
    const grid::CellRect target{static_cast<std::uint32_t>(5 + dc), static_cast<std::uint32_t>(5 + dr),
                                static_cast<std::uint32_t>(5 + dc), static_cast<std::uint32_t>(5 + dr)};
    const auto plan = snapshot_paste_plan(record, target, true);
    ASSERT_TRUE(plan);
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::size_t cleared = 0;
    for (const auto& cell : plan->cells) {
      EXPECT_TRUE(seen.insert({cell.col, cell.row}).second) << "named twice at " << dc << "," << dr;
      // Every written cell holds "x", so an empty input can only be a cleared one.
      cleared += cell.raw.empty();
    }
    // The old cells the block does not land on are cleared; the nine new ones are written.
    const std::size_t overlap =
        static_cast<std::size_t>(std::max(0, 3 - std::abs(dc))) * std::max(0, 3 - std::abs(dr));
    EXPECT_EQ(cleared, 9 - overlap);
    EXPECT_EQ(plan->cells.size(), 18 - overlap);
    EXPECT_EQ(plan->last,
              (model::CellPos{static_cast<std::uint32_t>(7 + dc), static_cast<std::uint32_t>(7 + dr)}));
  }
}

// The clipboard text was not copied here, so it is typed in: carriage returns are dropped and a
// final line feed adds no row, "12%" becomes 0.12 with percent format, plain words get text
// format, and an empty field clears K20's "old".
TEST_F(Clipboard, TextFromElsewhereIsPastedAsTypedInput) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::tuple<const char*, const char*, CellFormat>> expect;
    const char* status;
  };
  const Case cases[] = {
      {"lines with carriage returns",
       "x\r\ny\r\n",
       {{"J20", "x", CellFormat::text()},
        {"J21", "y", CellFormat::text()},
        {"J22", "", CellFormat::general()}},
       "Pasted into J20:J21"},
      {"tabs split fields; an empty field clears",
       "1\t\t12%\nfoo",
       {{"J20", "1", CellFormat::general()},
        {"K20", "", CellFormat::general()},
        {"L20", "0.12", CellFormat::percent()},
        {"J21", "foo", CellFormat::text()}},
       "Pasted into J20:J21"},
      {"currency typed with its symbol",
       "\xE2\x82\xAC"
       "5",
       {{"J20", "5", CellFormat::currency(model::Currency::EUR)}},
       "Pasted into J20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = Harness::sample();
    h.type_at("K20", "old");
    select(h, "J20");
    vorn_ui::text_selection::clipboard_copy(c.text);
    ASSERT_TRUE(send(h, key("v"), kCtrl));
    for (const auto& [ref, raw, format] : c.expect) {
      EXPECT_EQ(h.raw(ref), raw) << ref;
      EXPECT_EQ(h.format(ref), format) << ref;
    }
    EXPECT_EQ(h.app->status(), c.status);
  }
}

// What a window shows reads back as the same amount in another window of the same currency:
// the text of copied cells, pasted where there is no snapshot of them.
TEST_F(Clipboard, ShownAmountsPasteBackAsTheAmountsShown) {
  // The source's copied text shows normalised amounts: "-12,5 €" becomes "-12,50 €" and "1,234.5"
  // becomes "1,234.50". A second harness has no snapshot of them, so the text is typed in: the
  // euro amounts come back as EUR currency, "1,234.50" as a number, and "3,5" stays text.
  Harness source = Harness::sample();
  ASSERT_TRUE(source.app->dispatch(
      source.doc(), actions::TabrinAction::SetDocSettings{model::Currency::EUR, std::nullopt, std::nullopt}));
  source.frame();
  source.type_at("J20", "3,00 €");
  source.type_at("K20", "1.234,50 €");
  source.type_at("L20", "-12,5 €");
  source.type_at("M20", "1,234.5");
  source.type_at("N20", "3,5");
  select(source, "J20", "N20");
  source.app->copy_selection(false);
  ASSERT_EQ(clipboard_text(), "3,00 €\t1.234,50 €\t-12,50 €\t1,234.50\t3,5");

  Harness h = Harness::sample();
  ASSERT_TRUE(h.app->dispatch(
      h.doc(), actions::TabrinAction::SetDocSettings{model::Currency::EUR, std::nullopt, std::nullopt}));
  h.frame();
  select(h, "J20");
  ASSERT_TRUE(send(h, key("v"), kCtrl));
  const CellFormat eur = CellFormat::currency(model::Currency::EUR);
  for (const auto& [ref, raw, format] : {std::tuple{"J20", "3", eur},
                                         {"K20", "1234.5", eur},
                                         {"L20", "-12.5", eur},
                                         {"M20", "1234.5", CellFormat::number()},
                                         {"N20", "3,5", CellFormat::text()}}) {
    EXPECT_EQ(h.raw(ref), raw) << ref;
    EXPECT_EQ(h.format(ref), format) << ref;
  }
  EXPECT_EQ(h.shown("J20"), "3,00 €");
  EXPECT_EQ(h.app->status(), "Pasted into J20:N20");
}

// One action writes at most 16,384 cells: a larger paste is not sent and says why.
TEST_F(Clipboard, APasteOfMoreCellsThanOneActionTakesNamesTheLimit) {
  // A1:A65536 is 65,536 cells, four times the limit, so the paste is refused and the status names
  // both counts.
  Harness h = Harness::sample();
  h.type_at("A1", "1");
  select(h, "A1", "A65536");
  h.app->copy_selection(false);
  const auto changes = h.doc().change_count();
  select(h, "J1");
  h.app->paste(h.doc());
  EXPECT_EQ(h.app->status(), "Paste covers 65,536 cells; at most 16,384 can change at once");
  // Text from elsewhere: 16,385 lines of one field.
  std::string lines;
  // Each "7\n" is one row, and the final line feed adds none, so this is 16,385 cells.
  for (int i = 0; i < 16'385; ++i) lines += "7\n";
  vorn_ui::text_selection::clipboard_copy(lines);
  h.app->paste(h.doc());
  EXPECT_EQ(h.app->status(), "Paste covers 16,385 cells; at most 16,384 can change at once");
  EXPECT_EQ(h.doc().change_count(), changes);
  EXPECT_EQ(h.raw("J1"), "");
  // 16,384 lines are one action.
  lines.resize(lines.size() - 2);
  vorn_ui::text_selection::clipboard_copy(lines);
  h.app->paste(h.doc());
  EXPECT_EQ(h.app->status(), "Pasted into J1:J16384");
  EXPECT_EQ(h.raw("J16384"), "7");
}

// An empty clipboard and one holding only a line break both say the clipboard is empty. Once the
// clipboard's text differs from the snapshot of =K20, the text is pasted, and the snapshot is kept
// for later.
TEST_F(Clipboard, TextThatDiffersFromTheSnapshotWinsAndNothingToPasteSaysSo) {
  Harness h = Harness::sample();
  select(h, "J20");
  h.app->paste(h.doc());
  EXPECT_EQ(h.app->status(), "Clipboard is empty");
  vorn_ui::text_selection::clipboard_copy("\r\n");
  h.app->paste(h.doc());
  EXPECT_EQ(h.app->status(), "Clipboard is empty");

  h.type_at("J20", "=K20");
  h.app->copy_selection(false);
  vorn_ui::text_selection::clipboard_copy("from elsewhere");
  select(h, "L20");
  h.app->paste(h.doc());
  EXPECT_EQ(h.raw("L20"), "from elsewhere");
  EXPECT_TRUE(h.app->clipboard()) << "the snapshot stays for later";
}

TEST_F(Clipboard, ARefusedPasteShowsTheRefusalAndKeepsACut) {
  Harness h = Harness::sample();
  // Two fields pasted at the last column: the second lies beyond the sheet and the action is
  // refused as a whole.
  h.app->grid().select_cell(16383, 0);
  vorn_ui::text_selection::clipboard_copy("1\t2");
  // Setting "Ready" first makes any refusal visible as a changed status.
  h.app->set_status("Ready");
  h.app->paste(h.doc());
  EXPECT_NE(h.app->status(), "Ready");
  EXPECT_EQ(h.app->status().find("Pasted"), std::string::npos) << h.app->status();
  EXPECT_EQ(h.raw("XFD1"), "");

  h.type_at("J20", "1");
  h.type_at("K20", "2");
  select(h, "J20", "K20");
  h.app->copy_selection(true);
  // The cut lands at XFD1 too, so its second column falls outside the sheet; the source must keep
  // its cells and the record must stay a cut.
  h.app->grid().select_cell(16383, 0);
  h.app->paste(h.doc());
  EXPECT_EQ(h.app->status().find("Pasted"), std::string::npos) << h.app->status();
  EXPECT_EQ(h.raw("J20"), "1") << "nothing of a refused cut is lost";
  ASSERT_TRUE(h.app->clipboard());
  EXPECT_TRUE(h.app->clipboard()->cut);
}

}  // namespace
}  // namespace tabrin::app
