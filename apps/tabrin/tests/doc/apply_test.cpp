// Application of each variant through apply_action (validation included): what is written, where,
// and in which order.
#include <gtest/gtest.h>

#include "actions/dispatch.hpp"
#include "actions/records.hpp"
#include "doc/apply.hpp"
#include "doc_fixture.hpp"

namespace tabrin::doc {
namespace {

using namespace testing;
using A = actions::TabrinAction;
using model::CellFormat;
using model::Currency;

TEST(Apply, ImportSheetsAppendsInOrderWithCells) {
  auto doc = workbook({{"Existing", kSheetA}});
  apply_ok(doc, A{A::ImportSheets{{{"I1", kSheetB, {{0, 0, "1", "percent"}, {1, 0, "", "text"}}},
                                   {"I2", kSheetC, {{2, 3, "=A1", {}}}},
                                   {"I3", kNewId, {}}}}});
  // Imported sheets go after the existing one in the order listed, and each keeps the identity it
  // was given.
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Existing", "I1", "I2", "I3"}));
  EXPECT_EQ(sheet_resource_id(doc, 2), kSheetC);
  EXPECT_EQ(sheet_resource_id(doc, 3), kNewId);
  // A cell imported with an empty input and a format keeps only fmt, with no raw key; one with
  // both input and format keeps both.
  EXPECT_EQ(cells_of(doc, 1), "{0,0:{fmt:\"percent\",raw:\"1\"},1,0:{fmt:\"text\"}}");
  EXPECT_EQ(cells_of(doc, 2), "{2,3:{raw:\"=A1\"}}");
  // Importing sets no active sheet in the workbook map.
  EXPECT_EQ(store::current(doc, *workbook_map(doc), key::active), std::nullopt);
}

TEST(Apply, ImportedAndCopiedSheetsTakeUnusedNames) {
  auto doc = workbook({{"Data", kSheetA}});
  // A file imported twice, and an import whose two sheets share a name (letter case aside).
  apply_ok(doc, A{A::ImportSheets{{{"data", kSheetB, {}}}}});
  apply_ok(doc, A{A::ImportSheets{{{"Data", kSheetC, {}}, {"DATA", kNewId, {}}}}});
  // Names clash without regard to letter case, and the suffix is the lowest number whose name is
  // still free. So "data" takes (2); then "Data" finds "data (2)" taken and takes (3), and "DATA"
  // takes (4).
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Data", "data (2)", "Data (3)", "DATA (4)"}));
  // The suffix keeps a name of 100 characters within the limit.
  const std::string long_name(100, 'x');
  apply_ok(doc, A{A::ImportSheets{{{long_name, "e0000001-0000-4000-8000-000000000001", {}},
                                   {long_name, "e0000002-0000-4000-8000-000000000002", {}}}}});
  // The first long name keeps its 100 characters; the second is cut to 96 so that " (2)", four
  // characters, brings it back to 100.
  EXPECT_EQ(sheet_names(doc).back(), std::string(96, 'x') + " (2)");
  // Copies of one sheet.
  apply_ok(doc, A{A::DuplicateSheet{0, kSheetA, "f0000001-0000-4000-8000-000000000001"}});
  apply_ok(doc, A{A::DuplicateSheet{0, kSheetA, "f0000002-0000-4000-8000-000000000002"}});
  // Each copy of index 0 goes right after its source. The second copy lands at 1 as "Data copy
  // (2)", because "Data copy" is taken, and it pushes the first copy to 2.
  EXPECT_EQ(sheet_names(doc)[1], "Data copy (2)");
  EXPECT_EQ(sheet_names(doc)[2], "Data copy");
  // A copy of a sheet whose name has the most characters allowed stays within the limit.
  const std::size_t last = sheet_names(doc).size() - 1;
  apply_ok(doc, A{A::DuplicateSheet{last, "e0000002-0000-4000-8000-000000000002",
                                    "f0000003-0000-4000-8000-000000000003"}});
  // The source is the 96 x's plus " (2)"; its copy, appended at the end, reads 95 x's plus "
  // copy", 100 characters, and the source's suffix does not carry over.
  EXPECT_EQ(sheet_names(doc).back(), std::string(95, 'x') + " copy");
}

TEST(Apply, SetCellTargetsTheIdentityAndHandlesFormats) {
  auto doc = three_sheets();
  apply_ok(doc, A{A::SetCell{0, kSheetB, 1, 1, "5", "percent"}});  // stale position 0
  // The identity wins over the stale position, so the write lands on the second sheet and the
  // first stays empty.
  EXPECT_EQ(cells_of(doc, 1), "{1,1:{fmt:\"percent\",raw:\"5\"}}");
  EXPECT_EQ(cells_of(doc, 0), "{}");
  apply_ok(doc, A{A::SetCell{1, kSheetB, 1, 1, "6", std::nullopt}});  // absent fmt leaves it
  EXPECT_EQ(cells_of(doc, 1), "{1,1:{fmt:\"percent\",raw:\"6\"}}");
  apply_ok(doc, A{A::SetCell{1, kSheetB, 1, 1, "", std::nullopt}});  // formatted: kept with empty raw
  EXPECT_EQ(cells_of(doc, 1), "{1,1:{fmt:\"percent\",raw:\"\"}}");
  apply_ok(doc, A{A::SetCell{1, kSheetB, 1, 1, "7", "general"}});
  EXPECT_EQ(cells_of(doc, 1), "{1,1:{fmt:\"general\",raw:\"7\"}}");
  apply_ok(doc, A{A::SetCell{1, kSheetB, 3, 3, "x", std::nullopt}});
  apply_ok(doc, A{A::SetCell{1, kSheetB, 3, 3, "", "general"}});  // removed, then only the format
  // Cell 3,3, cleared with a format given, ends with fmt and no raw key, while 1,1, cleared with
  // no format given, kept raw as an empty string.
  EXPECT_EQ(cells_of(doc, 1), "{1,1:{fmt:\"general\",raw:\"7\"},3,3:{fmt:\"general\"}}");
}

TEST(Apply, SetFormatLeavesTheInput) {
  auto doc = three_sheets();
  apply_ok(doc, A{A::SetCell{0, kSheetA, 0, 0, "12", std::nullopt}});
  apply_ok(doc, A{A::SetFormat{0, kSheetA, 0, 0, "currency:JPY"}});
  EXPECT_EQ(cells_of(doc, 0), "{0,0:{fmt:\"currency:JPY\",raw:\"12\"}}");
  // The stored text "currency:JPY" reads back as the JPY currency format, though USD is passed to
  // read_sheet.
  EXPECT_EQ(read_sheet(doc, 0, Currency::USD).formats.at({0, 0}), CellFormat::currency(Currency::JPY));
}

TEST(Apply, SetCellsAndSetFormatsInListOrder) {
  auto doc = three_sheets();
  apply_ok(doc,
           A{A::SetCells{0, kSheetC, {{0, 0, "a", {}}, {0, 1, "b", "date:US"}, {5, 5, "", "time:H12"}}}});
  // Entries are written in list order; 5,5 has an empty input and a format, so it keeps only the
  // format, as SetCell does.
  EXPECT_EQ(cells_of(doc, 2), "{0,0:{raw:\"a\"},0,1:{fmt:\"date:US\",raw:\"b\"},5,5:{fmt:\"time:H12\"}}");
  apply_ok(doc, A{A::SetFormats{0, kSheetC, {{0, 0, "boolean"}, {7, 7, "number"}}}});
  // SetFormats touches fmt alone: 0,0 keeps raw "a", and 7,7, absent before, is created holding
  // just a format.
  EXPECT_EQ(cells_of(doc, 2),
            "{0,0:{fmt:\"boolean\",raw:\"a\"},0,1:{fmt:\"date:US\",raw:\"b\"},5,5:{fmt:\"time:H12\"},7,7:{"
            "fmt:\"number\"}}");
}

TEST(Apply, AddInsertDeleteRenameSheets) {
  auto doc = three_sheets();
  apply_ok(doc, A{A::AddSheet{" Four ", kNewId}});
  // The name is stored as given, spaces included.
  EXPECT_EQ(sheet_names(doc).back(), " Four ");
  EXPECT_EQ(sheet_resource_id(doc, 3), kNewId);

  const std::string first = "f0000000-0000-4000-8000-000000000000";
  apply_ok(doc, A{A::InsertSheet{3, kSheetA, std::nullopt, "Zero", first}});  // `at` is not used
  // The before-anchor kSheetA puts the new sheet in front of One, at index 0, although the
  // position says 3.
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Zero", "One", "Two", "Three", " Four "}));
  const std::string mid = "f1000000-0000-4000-8000-000000000000";
  apply_ok(doc, A{A::InsertSheet{0, std::nullopt, kSheetB, "Mid", mid}});
  // With only an after-anchor, kSheetB, Mid goes right after Two, at index 3.
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Zero", "One", "Two", "Mid", "Three", " Four "}));
  EXPECT_TRUE(read_charts(doc, 3).empty());
  // A new sheet holds empty cells, charts, comments and comment_replies maps beside its name and
  // identity.
  EXPECT_EQ(
      dump(doc, sheet_map(doc, 3)),
      fmt::format(
          "{{cells:{{}},charts:{{}},comment_replies:{{}},comments:{{}},name:\"Mid\",resource_id:\"{}\"}}",
          mid));

  // Deletion follows the identity: position 99 is out of range, yet Two is removed.
  apply_ok(doc, A{A::DeleteSheet{99, kSheetB}});
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Zero", "One", "Mid", "Three", " Four "}));
  // The position is stale again; kSheetC, now at index 3, is renamed, and its leading spaces are
  // kept.
  apply_ok(doc, A{A::RenameSheet{0, kSheetC, std::string("  Renamed")}});
  EXPECT_EQ(sheet_names(doc)[3], "  Renamed");
}

TEST(Apply, InsertSheetIntoAnEmptyWorkbook) {
  automerge::Document doc;
  // Position 4 with no anchors on a document with no workbook still creates the sheet, as the only
  // one.
  apply_ok(doc, A{A::InsertSheet{4, std::nullopt, std::nullopt, "First", kNewId}});
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"First"}));
}

TEST(Apply, MoveSheetBetweenAnchors) {
  auto doc = three_sheets();
  EXPECT_TRUE(set_cell_raw(doc, 0, 0, 0, "kept"));
  apply_ok(doc, A{A::MoveSheet{0, kSheetA, 0, std::nullopt, kSheetC}});  // first after last: the end
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Two", "Three", "One"}));
  EXPECT_EQ(sheet_index_by_id(doc, kSheetA), 2u);
  // The sheet's cells travel with it, so "kept" is now read at index 2.
  EXPECT_EQ(cell_raw(doc, 2, 0, 0), "kept");
  apply_ok(doc, A{A::MoveSheet{2, kSheetA, 0, kSheetB, std::nullopt}});  // back to the front
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"One", "Two", "Three"}));
  const auto before = dump(doc);
  // Anchors that already surround kSheetB leave the dump unchanged.
  apply_ok(doc, A{A::MoveSheet{1, kSheetB, 1, kSheetC, kSheetA}});  // already there: nothing happens
  EXPECT_EQ(dump(doc), before);

  auto single = workbook({{"Only", kSheetA}});
  const auto single_before = dump(single);
  // A lone sheet with no anchors stays where it is, and the dump is unchanged.
  apply_ok(single, A{A::MoveSheet{0, kSheetA, 0, std::nullopt, std::nullopt}});
  EXPECT_EQ(dump(single), single_before);
}

TEST(Apply, DuplicateAndColour) {
  auto doc = three_sheets();
  EXPECT_TRUE(set_cell_raw(doc, 1, 2, 2, "v"));
  apply_ok(doc, A{A::SetSheetColor{0, kSheetB, 5u}});
  apply_ok(doc, A{A::DuplicateSheet{0, kSheetB, kNewId}});
  // The copy goes right after its source and takes the source's cells and colour; the colour
  // checks follow.
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"One", "Two", "Two copy", "Three"}));
  EXPECT_EQ(cell_raw(doc, 2, 2, 2), "v");
  EXPECT_EQ(sheet_colors(doc),
            (std::vector<std::optional<std::uint32_t>>{std::nullopt, 5u, 5u, std::nullopt}));
  // A null colour clears the sheet's colour, which then reads back as none.
  apply_ok(doc, A{A::SetSheetColor{0, kSheetB, std::nullopt}});
  EXPECT_EQ(sheet_color(doc, 1), std::nullopt);
}

TEST(Apply, DocSettingsSetAndRemove) {
  auto doc = three_sheets();
  apply_ok(doc, A{A::SetDocSettings{Currency::INR, model::DateFormat::Eu, model::TimeFormat::H24}});
  EXPECT_EQ(dump(doc, *settings_map(doc)), "{currency:\"INR\",date_format:\"EU\",time_format:\"H24\"}");
  // Each call replaces the whole settings: fields left null are removed, not kept from the call
  // before.
  apply_ok(doc, A{A::SetDocSettings{std::nullopt, model::DateFormat::Us, std::nullopt}});
  EXPECT_EQ(dump(doc, *settings_map(doc)), "{date_format:\"US\"}");
  // Settings with every field null leave an empty settings map rather than none.
  apply_ok(doc, A{A::SetDocSettings{}});
  EXPECT_EQ(dump(doc, *settings_map(doc)), "{}");
}

TEST(Apply, ChartsCreateOverwriteDelete) {
  auto doc = three_sheets();
  apply_ok(doc, A{A::PutChart{0, kSheetA, kChart, " Sales ", "line", 0, 0, 2, 9}});
  const auto charts_map = child_object(doc, sheet_map(doc, 0), key::charts).front();
  // The chart's own map object, fetched so that a key can be written beside PutChart's fields, as
  // another writer would.
  const auto chart = *store::object_of(store::current(doc, charts_map, kChart), automerge::ObjType::map);
  (void)doc.put(chart, "note", std::string("from another writer"));
  // Putting the same chart identity again rewrites its fields in that same map object, so the
  // foreign note survives.
  apply_ok(doc, A{A::PutChart{0, kSheetA, kChart, "Costs", "column", 1, 1, 1, 1}});
  EXPECT_EQ(dump(doc, chart),
            "{c0:1,c1:1,kind:\"column\",note:\"from another writer\",r0:1,r1:1,title:\"Costs\"}");
  apply_ok(doc, A{A::DeleteChart{0, kSheetA, kChart2}});  // none with that identity: fine
  EXPECT_EQ(read_charts(doc, 0).size(), 1u);
  apply_ok(doc, A{A::DeleteChart{0, kSheetA, kChart}});
  EXPECT_TRUE(read_charts(doc, 0).empty());
}

TEST(Apply, CommentThreadLifecycle) {
  auto doc = three_sheets();
  apply_ok(doc, A{A::PutComment{0, kSheetB, kComment, 1, 2, 3, 4, "ann", "first"}});
  apply_ok(doc, A{A::ReplyComment{0, kSheetB, kComment, kReply, "bob", "re"}});
  apply_ok(doc, A{A::SetCommentResolved{0, kSheetB, kComment, true}});
  auto threads = read_comments(doc, 1);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0], (CommentRecord{kComment, "ann", "first", {{kReply, "bob", "re"}}, 1, 2, 3, 4, true}));

  apply_ok(doc, A{A::EditComment{0, kSheetB, kComment, "edited"}});
  // EditComment replaces only the body.
  EXPECT_EQ(read_comments(doc, 1)[0].body, "edited");
  // Putting the thread again reopens it and keeps its replies.
  apply_ok(doc, A{A::PutComment{0, kSheetB, kComment, 0, 0, 0, 0, "cy", "again"}});
  // Author, body and range are replaced, resolved goes back to false, and the reply stays.
  EXPECT_EQ(read_comments(doc, 1)[0],
            (CommentRecord{kComment, "cy", "again", {{kReply, "bob", "re"}}, 0, 0, 0, 0, false}));

  apply_ok(doc, A{A::PutComment{0, kSheetB, kComment2, 0, 0, 0, 0, "x", "y"}});
  apply_ok(doc, A{A::ReplyComment{0, kSheetB, kComment2, kReply2, "x", "z"}});
  // Deleting a thread also deletes its replies, which live in the sheet's separate comment_replies
  // map: only kReply2 is left there.
  apply_ok(doc, A{A::DeleteComment{0, kSheetB, kComment}});
  threads = read_comments(doc, 1);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].comment_id, kComment2);
  const auto replies = child_object(doc, sheet_map(doc, 1), key::comment_replies).front();
  EXPECT_EQ(doc.keys(replies).value(), (std::vector<std::string>{kReply2}));
}

TEST(Apply, ThreadLackingABodyCannotBeRepliedTo) {
  auto doc = three_sheets();
  apply_ok(doc, A{A::PutComment{0, kSheetA, kComment, 0, 0, 0, 0, "a", "b"}});
  const auto comments_map = child_object(doc, sheet_map(doc, 0), key::comments).front();
  (void)doc.remove(*store::object_of(store::current(doc, comments_map, kComment), automerge::ObjType::map),
                   key::body);
  // Commits the thread left without its body key, so that the heads taken next include it.
  doc.commit();
  const auto heads = doc.heads();
  const auto result = apply_action(doc, A{A::ReplyComment{0, kSheetA, kComment, kReply, "a", "b"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "comment thread no longer exists");
  // The refused reply writes nothing: the heads are unchanged.
  EXPECT_EQ(doc.heads(), heads);
}

// An action that passes validation can still meet a write the store refuses halfway (here a text
// that is not UTF-8, which only a corrupt source could hand over). Dispatched the way every edit
// is, it is refused whole: the writes before the refused one are gone, and the next commit makes
// no change of them.
TEST(Apply, AnActionRefusedHalfwayThroughLeavesNothingBehind) {
  const std::string bad = "caf\xE9";  // Latin-1, not UTF-8
  const std::string kSheetE = "eeeeeeee-0000-4000-8000-000000000005";
  const A cases[] = {
      A{A::ImportSheets{
          {{"I1", kNewId, {{0, 0, "1", "percent"}}}, {"I2", kSheetE, {{0, 0, "2", {}}, {1, 0, bad, {}}}}}}},
      A{A::SetCells{0, kSheetB, {{0, 0, "a", {}}, {0, 1, "b", "percent"}, {0, 2, bad, {}}}}},
      A{A::InsertSheet{0, kSheetA, std::nullopt, bad, kNewId}},
      A{A::PutChart{0, kSheetA, kChart, bad, "line", 0, 0, 2, 9}},
      A{A::PutComment{0, kSheetA, kComment, 0, 0, 1, 1, "ann", bad}},
  };
  // Each case starts from a fresh three-sheet document, so a refusal in one case cannot affect the
  // next.
  for (const auto& action : cases) {
    SCOPED_TRACE(action.name());
    auto doc = three_sheets();
    // A cell on the second sheet, written before the heads and dump are taken, shows that the
    // rollback keeps earlier content.
    ASSERT_TRUE(set_cell_raw(doc, 1, 0, 0, "kept"));
    const auto heads = doc.heads();
    const auto changes = doc.change_count();
    const std::string before = dump(doc);
    // Validation must let the action through; otherwise the case would test validation rather than
    // a write refused halfway.
    ASSERT_TRUE(validate_action(doc, action)) << "the action must pass validation and fail in a write";

    actions::DispatchRecord record;
    const auto dispatch = [&](const A& a) {
      return actions::dispatch_encoded_typed_action(record, doc, {std::string(actions::kActionKind), "{}"}, a,
                                                    actions::describe_action(a), apply_action);
    };
    // Goes through dispatch_encoded_typed_action with apply_action, the way edits are dispatched.
    const auto refused = dispatch(action);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), vorn_actions::ActionError::refused("string value is not valid UTF-8"));
    // No operations are left pending, so the writes made before the refusal do not wait for the
    // next commit.
    EXPECT_EQ(doc.pending_ops(), 0u);
    EXPECT_EQ(dump(doc), before);
    // A refused dispatch leaves the record empty.
    EXPECT_FALSE(record.has_value());
    (void)doc.commit();
    // A commit after the refusal adds no change, so the heads stay as they were.
    EXPECT_EQ(doc.heads(), heads);
    EXPECT_EQ(dump(doc), before);

    // The next edit is a change of its own, carrying nothing of the refused one.
    ASSERT_TRUE(dispatch(A{A::SetCell{0, kSheetA, 3, 3, "next", std::nullopt}}));
    // Exactly one change follows, holding only this SetCell, while the earlier cell and the sheet
    // names are as before.
    EXPECT_EQ(doc.change_count(), changes + 1);
    EXPECT_EQ(cells_of(doc, 0), "{3,3:{raw:\"next\"}}");
    EXPECT_EQ(cells_of(doc, 1), "{0,0:{raw:\"kept\"}}");
    EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"One", "Two", "Three"}));
  }
}

// A step of several actions applied as one (a clear of more cells than one action may write) is
// refused whole when the store refuses a later part while it is applied: the earlier parts, which
// were written, are gone again, and the document, its history and the dispatch record are as before.
TEST(Apply, PartsAppliedAsOneAreRefusedWholeWhenALaterPartIsRefusedHalfway) {
  auto doc = three_sheets();
  std::vector<actions::CellInput> column;
  // Column 0, rows 0 to 5, holds the inputs 1 to 6.
  for (std::uint32_t row = 0; row < 6; ++row) column.push_back({0, row, std::to_string(row + 1), std::nullopt});
  apply_ok(doc, A::set_cells(0, kSheetA, column));
  (void)doc.commit();
  const auto heads = doc.heads();
  const auto changes = doc.change_count();
  const std::string before = dump(doc);

  // Column A cleared in two parts; the second also holds a text only a corrupt source could hand
  // over (not UTF-8), which validation lets through and the store refuses.
  const A first = A::set_cells(0, kSheetA, {{0, 0, "", {}}, {0, 1, "", {}}, {0, 2, "", {}}});
  // The last entry writes column 2, row 0, with the Latin-1 text.
  const A second = A::set_cells(0, kSheetA, {{0, 3, "", {}}, {0, 4, "", {}}, {2, 0, "caf\xE9", {}}});
  for (const A* part : {&first, &second}) ASSERT_TRUE(validate_action(doc, *part));
  actions::DispatchRecord record;
  // apply_each applies first and then second inside one dispatch, so first's three clears are
  // written before second's bad text is refused.
  const auto refused = actions::dispatch_encoded_typed_action(
      record, doc, {std::string(actions::kActionKind), "{}"}, first, actions::describe_action(first),
      actions::apply_each({first, second}, apply_action));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), vorn_actions::ActionError::refused("string value is not valid UTF-8"));
  EXPECT_EQ(doc.pending_ops(), 0u);
  // Row 0 still reads "1" only if first's clears were undone along with the rest.
  EXPECT_EQ(dump(doc), before) << "the first part's clears stayed";
  EXPECT_FALSE(record.has_value());
  EXPECT_EQ(doc.heads(), heads);
  // Not even a change for the first part remains.
  EXPECT_EQ(doc.change_count(), changes);
  EXPECT_EQ(read_sheet(doc, 0, Currency::USD).raw.at({0, 0}), "1");

  // Without the refused write both parts go in as one change.
  const A fine = A::set_cells(0, kSheetA, {{0, 3, "", {}}, {0, 4, "", {}}});
  // The same first part with a clean second part goes in as a single change.
  ASSERT_TRUE(actions::dispatch_encoded_typed_action(record, doc, {std::string(actions::kActionKind), "{}"}, first,
                                                     actions::describe_action(first),
                                                     actions::apply_each({first, fine}, apply_action)));
  EXPECT_EQ(doc.change_count(), changes + 1);
  // With rows 0 to 4 cleared, only row 5 keeps its "6".
  EXPECT_EQ(read_sheet(doc, 0, Currency::USD).raw, (std::map<CellCoord, std::string>{{{0, 5}, "6"}}));
}

}  // namespace
}  // namespace tabrin::doc
