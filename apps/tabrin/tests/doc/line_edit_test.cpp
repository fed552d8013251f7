// Row and column insertion and deletion on a document: cells, formulas and formats move, anchors
// of charts and comment threads follow their rules, other sheets stay as they were.
#include <gtest/gtest.h>

#include <limits>

#include "doc/apply.hpp"
#include "doc/line_edit.hpp"
#include "doc_fixture.hpp"
#include "formula/evaluator.hpp"

namespace tabrin::doc {
namespace {

using namespace testing;
using A = actions::TabrinAction;
using model::CellFormat;
using model::Currency;

// Inputs in A1:A5 ("r1" ... "r5") and B3 holding a formula.
automerge::Document five_rows() {
  auto doc = three_sheets();
  for (std::uint32_t row = 0; row < 5; ++row)
    EXPECT_TRUE(set_cell_raw(doc, 0, 0, row, "r" + std::to_string(row + 1)));
  return doc;
}

TEST(LineEdit, DeletingARowDropsItsCellsAndMovesTheRestUp) {
  auto doc = five_rows();
  apply_ok(doc, A{A::DeleteRow{0, kSheetA, 2}});
  // Row 5's old position holds nothing, not an empty entry.
  EXPECT_EQ(cells_of(doc, 0), "{0,0:{raw:\"r1\"},0,1:{raw:\"r2\"},0,2:{raw:\"r4\"},0,3:{raw:\"r5\"}}");
}

TEST(LineEdit, InsertingARowPushesCellsDownAndLeavesAGap) {
  auto doc = five_rows();
  apply_ok(doc, A{A::InsertRow{0, kSheetA, 1}});
  const auto sheet = read_sheet(doc, 0, Currency::USD);
  EXPECT_EQ(sheet.raw, (std::map<CellCoord, std::string>{
                           {{0, 0}, "r1"}, {{0, 2}, "r2"}, {{0, 3}, "r3"}, {{0, 4}, "r4"}, {{0, 5}, "r5"}}));
}

TEST(LineEdit, FormulasAreRewrittenWhetherOrNotTheirCellMoves) {
  auto doc = three_sheets();
  EXPECT_TRUE(set_cell_raw(doc, 0, 0, 0, "=A5+SUM(A1:A5)"));  // row 1, above the deleted row: stays put
  EXPECT_TRUE(set_cell_raw(doc, 0, 2, 6, "=A2+$A$7"));        // moves up with its row
  EXPECT_TRUE(set_cell_raw(doc, 0, 3, 0, "=\"A5\"&LOG10(A5)"));
  EXPECT_TRUE(set_cell_raw(doc, 1, 0, 0, "=A5"));  // another sheet: untouched
  apply_ok(doc, A{A::DeleteRow{0, kSheetA, 1}});
  const auto sheet = read_sheet(doc, 0, Currency::USD);
  EXPECT_EQ(sheet.raw,
            (std::map<CellCoord, std::string>{
                {{0, 0}, "=A4+SUM(A1:A4)"}, {{2, 5}, "=#REF!+$A$6"}, {{3, 0}, "=\"A5\"&LOG10(A4)"}}));
  EXPECT_EQ(read_sheet(doc, 1, Currency::USD).raw.at({0, 0}), "=A5");
}

TEST(LineEdit, ColumnEditsMoveCellsFormulasAndFormats) {
  auto doc = three_sheets();
  EXPECT_TRUE(set_cell_raw(doc, 0, 0, 0, "=B1+C1"));
  EXPECT_TRUE(set_cell_raw(doc, 0, 2, 0, "7"));
  EXPECT_TRUE(set_cell_format(doc, 0, 2, 0, CellFormat::percent()));
  EXPECT_TRUE(set_cell_format(doc, 0, 3, 1, CellFormat::currency(Currency::EUR)));  // a format without input
  EXPECT_TRUE(set_cell_raw(doc, 0, 1, 0, "gone"));
  apply_ok(doc, A{A::DeleteColumn{0, kSheetA, 1}});
  auto sheet = read_sheet(doc, 0, Currency::USD);
  EXPECT_EQ(sheet.raw, (std::map<CellCoord, std::string>{{{0, 0}, "=#REF!+B1"}, {{1, 0}, "7"}}));
  EXPECT_EQ(sheet.formats, (std::map<CellCoord, CellFormat>{{{1, 0}, CellFormat::percent()},
                                                            {{2, 1}, CellFormat::currency(Currency::EUR)}}));
  apply_ok(doc, A{A::InsertColumn{0, kSheetA, 0}});
  sheet = read_sheet(doc, 0, Currency::USD);
  EXPECT_EQ(sheet.raw, (std::map<CellCoord, std::string>{{{1, 0}, "=#REF!+C1"}, {{2, 0}, "7"}}));
  EXPECT_EQ(sheet.formats.at({3, 1}), CellFormat::currency(Currency::EUR));
  EXPECT_EQ(cells_of(doc, 0),
            "{1,0:{raw:\"=#REF!+C1\"},2,0:{fmt:\"percent\",raw:\"7\"},3,1:{fmt:\"currency:EUR\"}}");
}

TEST(LineEdit, StoredFormatTextsAreWrittenBackCanonically) {
  auto doc = three_sheets();
  const auto cells = *sheet_cells_map(doc, 0);
  const auto a1 = *put_child_object(doc, cells, "0,0", automerge::ObjType::map);
  ASSERT_TRUE(doc.put(a1, "fmt", automerge::ScalarValue{std::string("currency")}));
  ASSERT_TRUE(doc.put(a1, "raw", automerge::ScalarValue{std::string("5")}));
  const auto b1 = *put_child_object(doc, cells, "1,0", automerge::ObjType::map);
  ASSERT_TRUE(doc.put(b1, "fmt", automerge::ScalarValue{std::string("no such format")}));
  ASSERT_TRUE(doc.put(b1, "raw", automerge::ScalarValue{std::string("6")}));
  apply_ok(doc, A{A::InsertRow{0, kSheetA, 5}});  // below everything: nothing moves
  EXPECT_EQ(cells_of(doc, 0), "{0,0:{fmt:\"currency:USD\",raw:\"5\"},1,0:{raw:\"6\"}}");
}

TEST(LineEdit, ADeletedCellReferenceEvaluatesToTheRefError) {
  auto doc = three_sheets();
  EXPECT_TRUE(set_cell_raw(doc, 0, 0, 0, "=B2*2"));
  apply_ok(doc, A{A::DeleteRow{0, kSheetA, 1}});
  const std::string raw = read_sheet(doc, 0, Currency::USD).raw.at({0, 0});
  ASSERT_EQ(raw, "=#REF!*2");
  formula::RawInputs inputs;
  inputs[{0, 0}] = raw;
  EXPECT_EQ(formula::recalculate(inputs).at({0, 0}), formula::Value::error(formula::ErrorKind::Ref));
}

TEST(LineEdit, CellsAtTheLargestCoordinateAreDroppedNotWrapped) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  auto doc = three_sheets();
  EXPECT_TRUE(set_cell_raw(doc, 0, 0, kMax, "last"));
  EXPECT_TRUE(set_cell_raw(doc, 0, 0, kMax - 1, "before last"));
  EXPECT_TRUE(set_cell_raw(doc, 0, kMax, 0, "last column"));
  ASSERT_TRUE(apply_line_edit(doc, 0, LineEdit::InsertRow, 0));
  const auto sheet = read_sheet(doc, 0, Currency::USD);
  EXPECT_EQ(sheet.raw,
            (std::map<CellCoord, std::string>{{{0, kMax}, "before last"}, {{kMax, 1}, "last column"}}));
  // Past the grid, but still representable: the rebuild itself keeps it (the action that would
  // ask for this is refused before it gets here).
  auto doc2 = three_sheets();
  EXPECT_TRUE(set_cell_raw(doc2, 0, 16383, 0, "edge"));
  ASSERT_TRUE(apply_line_edit(doc2, 0, LineEdit::InsertColumn, 0));
  EXPECT_EQ(read_sheet(doc2, 0, Currency::USD).raw.at({16384, 0}), "edge");
}

// The cell entries stored for sheet 0, whatever they hold.
std::size_t stored_cells(automerge::Document& doc) {
  return doc.keys(*sheet_cells_map(doc, 0)).value_or(std::vector<std::string>{}).size();
}

// Inputs, a format with an input and a format alone, spread over rows and columns.
automerge::Document mixed_cells() {
  auto doc = three_sheets();
  EXPECT_TRUE(set_cell_raw(doc, 0, 0, 0, "=B3+C2"));
  EXPECT_TRUE(set_cell_raw(doc, 0, 1, 2, "5"));
  EXPECT_TRUE(set_cell_format(doc, 0, 1, 2, CellFormat::percent()));
  EXPECT_TRUE(set_cell_format(doc, 0, 2, 1, CellFormat::currency(Currency::EUR)));
  EXPECT_TRUE(set_cell_raw(doc, 0, 3, 4, "text"));
  return doc;
}

// Every edit leaves exactly one entry per cell that holds something, and an insertion undone by
// the matching deletion gives back the very same entries.
TEST(LineEdit, PositionsLeftEmptyHoldNoEntry) {
  const struct {
    const char* name;
    A edit;
    A undo;
  } cases[] = {
      {"row 0", A{A::InsertRow{0, kSheetA, 0}}, A{A::DeleteRow{0, kSheetA, 0}}},
      {"row 2", A{A::InsertRow{0, kSheetA, 2}}, A{A::DeleteRow{0, kSheetA, 2}}},
      {"column 1", A{A::InsertColumn{0, kSheetA, 1}}, A{A::DeleteColumn{0, kSheetA, 1}}},
      {"column 0", A{A::InsertColumn{0, kSheetA, 0}}, A{A::DeleteColumn{0, kSheetA, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = mixed_cells();
    const std::string before = cells_of(doc, 0);
    apply_ok(doc, c.edit);
    EXPECT_EQ(stored_cells(doc), 4u) << cells_of(doc, 0);
    apply_ok(doc, c.undo);
    EXPECT_EQ(cells_of(doc, 0), before);
  }
  // Deleting a line that holds cells removes their entries too.
  auto doc = mixed_cells();
  apply_ok(doc, A{A::DeleteRow{0, kSheetA, 2}});
  EXPECT_EQ(cells_of(doc, 0), "{0,0:{raw:\"=#REF!+C2\"},2,1:{fmt:\"currency:EUR\"},3,3:{raw:\"text\"}}");
  apply_ok(doc, A{A::DeleteColumn{0, kSheetA, 2}});
  EXPECT_EQ(cells_of(doc, 0), "{0,0:{raw:\"=#REF!+#REF!\"},2,3:{raw:\"text\"}}");
}

// Repeated insertions do not grow the sheet's store: ten cells stay ten entries.
TEST(LineEdit, RepeatedInsertionsKeepTheEntryCount) {
  auto doc = three_sheets();
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_TRUE(set_cell_raw(doc, 0, i % 3, i, std::to_string(i)));
  for (int i = 0; i < 200; ++i) apply_ok(doc, A{A::InsertRow{0, kSheetA, 0}});
  for (int i = 0; i < 50; ++i) apply_ok(doc, A{A::InsertColumn{0, kSheetA, 1}});
  EXPECT_EQ(stored_cells(doc), 10u);
  const auto sheet = read_sheet(doc, 0, Currency::USD);
  EXPECT_EQ(sheet.raw.at({0, 200}), "0");
  EXPECT_EQ(sheet.raw.at({52, 208}), "8");
}

ChartRecord chart(const std::string& id, std::uint32_t c0, std::uint32_t r0, std::uint32_t c1,
                  std::uint32_t r1) {
  return ChartRecord{id, "T", c0, r0, c1, r1, ChartKind{ChartKind::line}};
}

CommentRecord thread(const std::string& id, std::uint32_t c0, std::uint32_t r0, std::uint32_t c1,
                     std::uint32_t r1) {
  // Each thread has one reply of its own, named after it.
  return CommentRecord{id, "ann", "body", {ReplyRecord{"4e91" + id.substr(4), "bo", "re"}}, c0, r0,
                       c1, r1,    false};
}

std::map<std::string, ChartRecord> charts_by_id(automerge::Document& doc) {
  std::map<std::string, ChartRecord> out;
  for (auto& c : read_charts(doc, 0)) out.emplace(c.chart_id, c);
  return out;
}

TEST(LineEdit, ChartsFollowInsertedColumns) {
  auto doc = three_sheets();
  EXPECT_TRUE(put_chart(doc, 0, chart(kChart, 1, 1, 2, 4)));   // B2:C5
  EXPECT_TRUE(put_chart(doc, 0, chart(kChart2, 0, 0, 0, 2)));  // A1:A3
  apply_ok(doc, A{A::InsertColumn{0, kSheetA, 1}});
  const auto charts = charts_by_id(doc);
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts.at(kChart), chart(kChart, 2, 1, 3, 4));
  EXPECT_EQ(charts.at(kChart2), chart(kChart2, 0, 0, 0, 2));
}

TEST(LineEdit, ChartsOnADeletedEdgeAreRemovedOthersShrinkOrMove) {
  const std::string c3 = "c3a7c3a7-0000-4000-8000-000000000003";
  auto doc = three_sheets();
  EXPECT_TRUE(put_chart(doc, 0, chart(kChart, 0, 3, 1, 5)));   // first row is row 4: removed
  EXPECT_TRUE(put_chart(doc, 0, chart(kChart2, 0, 1, 1, 5)));  // rows 2 to 6: shorter
  EXPECT_TRUE(put_chart(doc, 0, chart(c3, 0, 5, 1, 7)));       // rows 6 to 8: up by one
  apply_ok(doc, A{A::DeleteRow{0, kSheetA, 3}});
  const auto charts = charts_by_id(doc);
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts.at(kChart2), chart(kChart2, 0, 1, 1, 4));
  EXPECT_EQ(charts.at(c3), chart(c3, 0, 4, 1, 6));
}

TEST(LineEdit, CommentAnchorsOnADeletedLine) {
  const std::string k3 = "c0ee0003-0000-4000-8000-000000000003";
  const std::string k4 = "c0ee0004-0000-4000-8000-000000000004";
  auto doc = three_sheets();
  EXPECT_TRUE(put_comment(doc, 0, thread(kComment, 1, 3, 3, 8)));   // B4:D9: corner A on row 4
  EXPECT_TRUE(put_comment(doc, 0, thread(kComment2, 1, 3, 3, 3)));  // B4:D4: both corners on it
  EXPECT_TRUE(put_comment(doc, 0, thread(k3, 1, 0, 2, 3)));         // B1:C4: corner B on it
  EXPECT_TRUE(put_comment(doc, 0, thread(k4, 0, 1, 0, 9)));         // A2:A10: straddles it
  apply_ok(doc, A{A::DeleteRow{0, kSheetA, 3}});
  const auto threads = read_comments(doc, 0);
  std::map<std::string, CommentRecord> by_id;
  for (const auto& t : threads) by_id.emplace(t.comment_id, t);
  ASSERT_EQ(by_id.size(), 3u);
  EXPECT_EQ(by_id.at(kComment), thread(kComment, 3, 7, 3, 7));  // the single cell D8
  EXPECT_EQ(by_id.at(k3), thread(k3, 1, 0, 1, 0));              // the single cell B1
  EXPECT_EQ(by_id.at(k4), thread(k4, 0, 1, 0, 8));
  // The deleted thread took its reply with it; the others kept theirs.
  const std::string gone_reply = "4e91" + kComment2.substr(4);
  for (const auto& map : child_object(doc, sheet_map(doc, 0), key::comment_replies))
    EXPECT_TRUE(child_object(doc, map, gone_reply).empty());
  EXPECT_EQ(by_id.at(k4).replies.size(), 1u);
}

TEST(LineEdit, CommentAnchorsFollowInsertedRowsAndColumns) {
  auto doc = three_sheets();
  EXPECT_TRUE(put_comment(doc, 0, thread(kComment, 1, 1, 3, 4)));   // B2:D5
  EXPECT_TRUE(put_comment(doc, 0, thread(kComment2, 0, 0, 0, 0)));  // A1
  apply_ok(doc, A{A::InsertRow{0, kSheetA, 2}});
  apply_ok(doc, A{A::InsertColumn{0, kSheetA, 0}});
  std::map<std::string, CommentRecord> by_id;
  for (const auto& t : read_comments(doc, 0)) by_id.emplace(t.comment_id, t);
  EXPECT_EQ(by_id.at(kComment), thread(kComment, 2, 1, 4, 5));
  EXPECT_EQ(by_id.at(kComment2), thread(kComment2, 1, 0, 1, 0));
  EXPECT_EQ(by_id.at(kComment).replies.size(), 1u);
}

TEST(LineEdit, AnchorsAtTheLargestCoordinateAreDroppedOnInsertion) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  auto doc = three_sheets();
  EXPECT_TRUE(put_chart(doc, 0, chart(kChart, 0, 5, 0, kMax)));
  EXPECT_TRUE(put_chart(doc, 0, chart(kChart2, 0, 5, 0, kMax - 1)));
  EXPECT_TRUE(put_comment(doc, 0, thread(kComment, 0, kMax, 0, kMax)));
  EXPECT_TRUE(shift_annotations_for_insert_row(doc, 0, 0));
  const auto charts = charts_by_id(doc);
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts.at(kChart2), chart(kChart2, 0, 6, 0, kMax));
  EXPECT_TRUE(read_comments(doc, 0).empty());
}

// An insertion that would push content off the last row or column is refused before it writes;
// content one line short of the edge, or a deletion, is fine.
TEST(LineEdit, InsertionThatWouldPushContentOffTheGridIsRefused) {
  constexpr std::uint32_t kLastRow = 1'048'575, kLastCol = 16'383;
  const std::string rows = "cannot insert a row: cells, charts or comments on the last row would leave the sheet";
  const std::string cols =
      "cannot insert a column: cells, charts or comments in the last column would leave the sheet";
  using Setup = void (*)(automerge::Document&);
  const struct {
    const char* name;
    Setup setup;
    A action;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"input on the last row",
       [](automerge::Document& d) { EXPECT_TRUE(set_cell_raw(d, 0, 4, kLastRow, "x")); },
       A{A::InsertRow{0, kSheetA, 0}}, rows},
      {"format on the last row",
       [](automerge::Document& d) { EXPECT_TRUE(set_cell_format(d, 0, 0, kLastRow, CellFormat::percent())); },
       A{A::InsertRow{0, kSheetA, 1'048'574}}, rows},
      {"chart ending on the last row",
       [](automerge::Document& d) { EXPECT_TRUE(put_chart(d, 0, chart(kChart, 0, 10, 2, kLastRow))); },
       A{A::InsertRow{0, kSheetA, 3}}, rows},
      {"comment on the last row",
       [](automerge::Document& d) {
         EXPECT_TRUE(put_comment(d, 0, thread(kComment, 1, kLastRow, 1, kLastRow)));
       },
       A{A::InsertRow{0, kSheetA, 3}}, rows},
      {"input in the last column",
       [](automerge::Document& d) { EXPECT_TRUE(set_cell_raw(d, 0, kLastCol, 9, "x")); },
       A{A::InsertColumn{0, kSheetA, 0}}, cols},
      {"chart in the last column",
       [](automerge::Document& d) { EXPECT_TRUE(put_chart(d, 0, chart(kChart, kLastCol, 0, kLastCol, 1))); },
       A{A::InsertColumn{0, kSheetA, 16'382}}, cols},
      {"comment reaching the last column",
       [](automerge::Document& d) { EXPECT_TRUE(put_comment(d, 0, thread(kComment, 3, 0, kLastCol, 0))); },
       A{A::InsertColumn{0, kSheetA, 5}}, cols},
      // Accepted: the content stays inside the grid, or lies on the other axis' edge.
      {"input one row short",
       [](automerge::Document& d) { EXPECT_TRUE(set_cell_raw(d, 0, 0, kLastRow - 1, "x")); },
       A{A::InsertRow{0, kSheetA, 0}}, ""},
      {"input in the last column, row insertion",
       [](automerge::Document& d) { EXPECT_TRUE(set_cell_raw(d, 0, kLastCol, 0, "x")); },
       A{A::InsertRow{0, kSheetA, 0}}, ""},
      {"empty raw and general format on the last row",
       [](automerge::Document& d) {
         EXPECT_TRUE(set_cell_format(d, 0, 0, kLastRow, CellFormat::general()));
         EXPECT_TRUE(set_cell_raw(d, 0, 0, kLastRow, ""));
       },
       A{A::InsertRow{0, kSheetA, 0}}, ""},
      {"another sheet's last row",
       [](automerge::Document& d) { EXPECT_TRUE(set_cell_raw(d, 1, 0, kLastRow, "x")); },
       A{A::InsertRow{0, kSheetA, 0}}, ""},
      {"deletion with input on the last row",
       [](automerge::Document& d) { EXPECT_TRUE(set_cell_raw(d, 0, 0, kLastRow, "x")); },
       A{A::DeleteRow{0, kSheetA, 0}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = three_sheets();
    EXPECT_TRUE(set_cell_raw(doc, 0, 0, 0, "top"));
    c.setup(doc);
    const std::string before = dump(doc);
    const auto result = apply_action(doc, c.action);
    if (c.refusal.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().display();
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), c.refusal);
    EXPECT_EQ(dump(doc), before);
  }
}

// What a deleted line takes with it is counted before it goes (for the question asked first), by
// the same rules the deletion follows: the counts match what applying the deletion removes. Charts
// and threads lie on, across, beside and at either end of line 4 (index 3), in rows and in columns.
TEST(LineEdit, TheContentOfALineIsWhatDeletingItRemoves) {
  const struct {
    std::uint32_t first, last;  // the anchor's lines along the deleted direction
    std::uint32_t across;       // its other coordinate (both corners)
  } anchors[] = {{3, 3, 1}, {3, 3, 5}, {3, 8, 2}, {1, 3, 2}, {1, 8, 4}, {0, 2, 3}, {4, 9, 3}, {2, 2, 3}};
  for (const bool rows : {true, false}) {
    SCOPED_TRACE(rows ? "rows" : "columns");
    auto doc = three_sheets();
    const auto at = [&](std::uint32_t line, std::uint32_t other) {
      return rows ? std::pair{other, line} : std::pair{line, other};
    };
    std::size_t replies_written = 0;
    for (std::size_t i = 0; i < std::size(anchors); ++i) {
      const auto& a = anchors[i];
      const auto [c0, r0] = at(a.first, a.across);
      const auto [c1, r1] = at(a.last, a.across);
      const std::string n = std::to_string(i);
      ASSERT_TRUE(put_chart(doc, 0, ChartRecord{"chart-" + n, "Chart " + n, c0, r0, c1, r1, ChartKind{}}));
      CommentRecord thread{"thread-" + n, "ann", "body " + n, {}, c0, r0, c1, r1, false};
      for (std::size_t r = 0; r < i % 3; ++r)
        thread.replies.push_back({"reply-" + n + "-" + std::to_string(r), "bo", "re"});
      replies_written += thread.replies.size();
      ASSERT_TRUE(put_comment(doc, 0, thread));
    }
    for (std::uint32_t other = 0; other < 6; ++other) {  // six cells on the line, one beside it
      const auto [c, r] = at(3, other);
      ASSERT_TRUE(set_cell_raw(doc, 0, c, r, "x" + std::to_string(other)));
    }
    const auto [bc, br] = at(4, 0);
    ASSERT_TRUE(set_cell_raw(doc, 0, bc, br, "beside"));
    ASSERT_EQ(replies_written, 7u);

    const DeletedContent counted = content_of_line(doc, 0, rows, 3);
    const auto before_cells = read_sheet(doc, 0, Currency::USD).raw.size();
    const auto before_charts = read_charts(doc, 0).size();
    std::size_t before_replies = 0;
    const auto before_threads = read_comments(doc, 0);
    for (const auto& t : before_threads) before_replies += t.replies.size();
    apply_ok(doc, rows ? A{A::DeleteRow{0, kSheetA, 3}} : A{A::DeleteColumn{0, kSheetA, 3}});
    std::size_t after_replies = 0;
    const auto after_threads = read_comments(doc, 0);
    for (const auto& t : after_threads) after_replies += t.replies.size();

    EXPECT_EQ(counted, (DeletedContent{6, 4, 2, 1}));
    EXPECT_EQ(counted.cells, before_cells - read_sheet(doc, 0, Currency::USD).raw.size());
    EXPECT_EQ(counted.charts, before_charts - read_charts(doc, 0).size());
    EXPECT_EQ(counted.threads, before_threads.size() - after_threads.size());
    EXPECT_EQ(counted.replies, before_replies - after_replies);
  }
}

TEST(LineEdit, TheContentOfASheetIsEverythingItHolds) {
  auto doc = three_sheets();
    EXPECT_TRUE(content_of_sheet(doc, 2).empty());
  ASSERT_TRUE(set_cell_raw(doc, 2, 0, 0, "a"));
  ASSERT_TRUE(set_cell_raw(doc, 2, 9, 900, "b"));
  ASSERT_TRUE(set_cell_format(doc, 2, 4, 4, CellFormat::percent()));  // a format alone is no input
  ASSERT_TRUE(put_chart(doc, 2, ChartRecord{kChart, "Mix", 0, 0, 1, 1, ChartKind{}}));
  ASSERT_TRUE(put_comment(doc, 2, CommentRecord{kComment2, "a", "b", {{kReply, "c", "d"}, {kReply2, "e", "f"}}, 0, 0, 0, 0, false}));
  EXPECT_EQ(content_of_sheet(doc, 2), (DeletedContent{2, 1, 1, 2}));
}

}  // namespace
}  // namespace tabrin::doc
