// Readers and writers on small documents: creation on demand, the cell lifecycle, sheet list
// edits, moves and copies, charts, threads and settings.
#include <gtest/gtest.h>

#include "doc_fixture.hpp"

namespace tabrin::doc {
namespace {

using namespace testing;
using automerge::Int;
using automerge::ObjId;
using automerge::ObjType;
using model::CellFormat;
using model::Currency;

// Only sheet_count may create the workbook. The lookups before it answer "no sheet" and leave the
// document as "{}". The dump after it shows the "wb" map with an empty "sheets" list.
TEST(Accessors, EmptyDocumentGetsWorkbookOnFirstCountButNotOnLookups) {
  automerge::Document doc;
  EXPECT_EQ(existing_sheet_count(doc), 0u);
  EXPECT_EQ(sheet_resource_id(doc, 0), std::nullopt);
  EXPECT_EQ(sheet_index_by_id(doc, kSheetA), std::nullopt);
  EXPECT_EQ(dump(doc), "{}");
  EXPECT_EQ(sheet_count(doc), 0u);
  EXPECT_EQ(dump(doc), "{wb:{sheets:[]}}");
}

TEST(Accessors, NonMapWorkbookIsReplaced) {
  // A string stored where the workbook map belongs.
  automerge::Document doc;
  (void)doc.put(ObjId::root(), key::workbook, std::string("junk"));
  // existing_sheet_count treats the non-map workbook as having no sheets. sheet_count then puts a
  // fresh map with an empty sheet list in place of the string.
  EXPECT_EQ(existing_sheet_count(doc), 0u);
  EXPECT_EQ(sheet_count(doc), 0u);
  EXPECT_EQ(dump(doc), "{wb:{sheets:[]}}");
}

// A sheet made by add_default_sheet takes the text of its own object id as its resource_id. It
// starts with all four child maps present and empty.
TEST(SheetList, DefaultSheetIdentityIsItsObjectId) {
  automerge::Document doc;
  EXPECT_EQ(add_default_sheet(doc, "Sheet1"), 0u);
  const auto id = sheet_resource_id(doc, 0);
  ASSERT_TRUE(id);
  // The identity the reader returns is the object id text, and the same text is stored under
  // resource_id.
  EXPECT_EQ(*id, sheet_map(doc, 0).to_string());
  EXPECT_EQ(get_text(doc, sheet_map(doc, 0), key::resource_id), id);
  // Keys appear in sorted order in the dump. The doubled braces are fmt escapes for literal braces
  // around the dumped map.
  EXPECT_EQ(
      dump(doc, sheet_map(doc, 0)),
      fmt::format(
          "{{cells:{{}},charts:{{}},comment_replies:{{}},comments:{{}},name:\"Sheet1\",resource_id:\"{}\"}}",
          *id));
}

// With resource_id removed, the readers fall back to the sheet map's object id text. Both the
// forward and the reverse lookup accept it, and neither writes it back.
TEST(SheetList, MissingIdentityReadsAsObjectIdWithoutWriting) {
  auto doc = workbook({{"S", kSheetA}});
  (void)doc.remove(sheet_map(doc, 0), key::resource_id);
  const std::string before = dump(doc);
  EXPECT_EQ(sheet_resource_id(doc, 0), sheet_map(doc, 0).to_string());
  EXPECT_EQ(sheet_index_by_id(doc, sheet_map(doc, 0).to_string()), 0u);
  EXPECT_EQ(dump(doc), before);
}

// Sheet 0 has no name, sheet 1 an empty one and sheet 2 only blanks. The first two read as "Sheet"
// plus their one-based position, while the blank name is kept as stored. kSheetA appears twice and
// resolves to position 0.
TEST(SheetList, NamesFallBackAndDuplicateIdentitiesAnswerLowestPosition) {
  auto doc = workbook({{"One", kSheetA}, {"", kSheetA}, {"  ", kSheetC}});
  (void)doc.remove(sheet_map(doc, 0), key::name);
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Sheet1", "Sheet2", "  "}));
  EXPECT_EQ(sheet_index_by_id(doc, kSheetA), 0u);
  // read_sheet does not apply the name fallback: the sheet with no name key reads as an empty
  // name.
  EXPECT_EQ(read_sheet(doc, 0, Currency::USD).name, "");
}

// insert_sheet clamps position 10 to the end of a three-sheet workbook and returns the position it
// actually used. At this level it also accepts an empty identity.
TEST(SheetList, InsertClampsDeleteKeepsTheLastSheet) {
  auto doc = three_sheets();
  EXPECT_EQ(insert_sheet(doc, 10, "Four", kNewId), 3u);
  EXPECT_EQ(sheet_names(doc).back(), "Four");
  EXPECT_EQ(insert_sheet(doc, 0, "Zero", ""), 0u);
  EXPECT_EQ(sheet_names(doc).front(), "Zero");

  auto one = workbook({{"Only", kSheetA}});
  // delete_sheet refuses to remove the last remaining sheet and returns false.
  EXPECT_EQ(delete_sheet(one, 0), false);
  EXPECT_EQ(sheet_count(one), 1u);
  // An out-of-range position returns false; position 0 then removes the "Zero" sheet that was
  // inserted above.
  EXPECT_EQ(delete_sheet(doc, 7), false);
  EXPECT_EQ(delete_sheet(doc, 0), true);
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"One", "Two", "Three", "Four"}));
}

TEST(Cells, LifecycleOfRawAndFormat) {
  auto doc = workbook({{"S", kSheetA}});
  // The cell key is the two coordinates joined by a comma, so (2, 9) is stored as "2,9".
  const auto cells = *sheet_cells_map(doc, 0);
  EXPECT_TRUE(set_cell_raw(doc, 0, 2, 9, "x"));
  EXPECT_EQ(dump(doc, cells), "{2,9:{raw:\"x\"}}");
  EXPECT_TRUE(set_cell_raw(doc, 0, 2, 9, ""));  // no format: the cell goes
  EXPECT_EQ(dump(doc, cells), "{}");
  EXPECT_TRUE(set_cell_format(doc, 0, 1, 1, CellFormat::percent()));  // creates a cell holding only fmt
  EXPECT_EQ(dump(doc, cells), "{1,1:{fmt:\"percent\"}}");
  EXPECT_TRUE(set_cell_raw(doc, 0, 1, 1, "5"));
  EXPECT_TRUE(set_cell_raw(doc, 0, 1, 1, ""));  // a format keeps the cell
  // Clearing the raw text of a formatted cell stores an empty raw string instead of removing the
  // cell.
  EXPECT_EQ(dump(doc, cells), "{1,1:{fmt:\"percent\",raw:\"\"}}");
  // A general format is still written out as "general" rather than removing the fmt key.
  EXPECT_TRUE(set_cell_format(doc, 0, 1, 1, CellFormat::general()));
  EXPECT_EQ(dump(doc, cells), "{1,1:{fmt:\"general\",raw:\"\"}}");
  (void)doc.put(cells, "3,3", std::string("not a map"));
  EXPECT_TRUE(set_cell_raw(doc, 0, 3, 3, ""));  // not a cell map: left alone
  EXPECT_EQ(dump(doc, cells), "{1,1:{fmt:\"general\",raw:\"\"},3,3:\"not a map\"}");
  EXPECT_TRUE(set_cell_raw(doc, 0, 3, 3, "y"));  // a non-empty input replaces it
  EXPECT_EQ(cell_raw(doc, 0, 3, 3), "y");
  // Sheet 5 does not exist, yet the write reports success and creates no sheet.
  EXPECT_TRUE(set_cell_raw(doc, 5, 0, 0, "nowhere"));  // no sheet: nothing happens
  EXPECT_EQ(sheet_count(doc), 1u);
}

// A write the store refuses is handed up to the caller, never skipped: here the cells "map" the
// caller found is a list, which takes no keys.
TEST(Cells, WritesTheStoreRefusesAreHandedUp) {
  auto doc = workbook({{"S", kSheetA}});
  // A list takes no string keys, so every write into it through set_cell_in must fail in the
  // store.
  const ObjId list = *doc.put_object(ObjId::root(), "elsewhere", ObjType::list);
  // The three cases cover raw only, format with empty raw, and both at once. Each must come back
  // as an error with a message rather than being dropped.
  const common::Result<void> results[] = {
      set_cell_in(doc, list, 0, 0, "x", std::nullopt),
      set_cell_in(doc, list, 1, 0, "", CellFormat::percent()),
      set_cell_in(doc, list, 2, 0, "y", CellFormat::percent()),
  };
  for (const auto& result : results) {
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().message.empty());
  }
  // None of the refused writes left anything in the list.
  EXPECT_EQ(store::length(doc, list), 0u);
  // Clearing a position that holds nothing asks nothing of the store.
  EXPECT_TRUE(remove_cell(doc, list, 0, 0));
}

// read_sheet ignores keys with three parts and non-map values. It drops general formats and empty
// raw text, and parses "01,1" as (1, 1). A currency format takes the currency passed to the
// reader, here EUR.
TEST(ReadSheet, KeepsInputsAndNonGeneralFormats) {
  auto doc = workbook({{"S", kSheetA}});
  const auto cells = *sheet_cells_map(doc, 0);
  // Writes cell maps straight into the store, bypassing the writers, so the reader meets shapes
  // the writers never produce.
  const auto put_cell = [&](const char* k, std::optional<std::string> raw, std::optional<std::string> fmt) {
    const auto cell = *doc.put_object(cells, k, ObjType::map);
    if (raw) (void)doc.put(cell, key::raw, *raw);
    if (fmt) (void)doc.put(cell, key::fmt, *fmt);
  };
  put_cell("0,0", "1", std::nullopt);
  put_cell("1,0", std::nullopt, "percent");
  put_cell("2,0", "", "general");
  put_cell("3,0", "c", "currency");
  put_cell("1,2,3", "bad key", std::nullopt);
  put_cell("01,1", "first", std::nullopt);
  put_cell("1,1", "second", std::nullopt);  // same coordinates, later in key order: wins
  (void)doc.put(cells, "5,5", std::string("not a map"));
  // The cell at "3,0" stores only "currency"; the EUR passed here is what appears in its read
  // format.
  const auto sheet = read_sheet(doc, 0, Currency::EUR);
  EXPECT_EQ(sheet.raw, (std::map<CellCoord, std::string>{{{0, 0}, "1"}, {{3, 0}, "c"}, {{1, 1}, "second"}}));
  EXPECT_EQ(sheet.formats, (std::map<CellCoord, CellFormat>{{{1, 0}, CellFormat::percent()},
                                                            {{3, 0}, CellFormat::currency(Currency::EUR)}}));
}

// read_sheet leaves a sheet without "cells" untouched. cell_raw, by contrast, adds the map as a
// side effect.
TEST(ReadSheet, DoesNotCreateCells) {
  auto doc = workbook({{"S", kSheetA}});
  (void)doc.remove(sheet_map(doc, 0), key::cells);
  const std::string before = dump(doc);
  EXPECT_TRUE(read_sheet(doc, 0, Currency::USD).raw.empty());
  EXPECT_EQ(dump(doc), before);
  EXPECT_EQ(cell_raw(doc, 0, 0, 0), std::nullopt);  // this one does create "cells"
  EXPECT_NE(dump(doc), before);
}

// kChart2 is written first, yet the reader returns kChart first. The hand-made entry "e" has a
// capitalised kind and is left out of the result.
TEST(Charts, ReaderLeavesOutUnusableChartsAndSorts) {
  auto doc = workbook({{"S", kSheetA}});
  EXPECT_TRUE(put_chart(doc, 0, ChartRecord{kChart2, "B", 0, 0, 1, 1, ChartKind{ChartKind::line}}));
  EXPECT_TRUE(put_chart(
      doc, 0, ChartRecord{kChart, "A", 5, 6, 1, 2, ChartKind{ChartKind::column}}));  // order not checked
  // Takes the sheet's first charts map; a sheet that was never merged has just one.
  const auto charts_map = child_object(doc, sheet_map(doc, 0), key::charts).front();
  const auto bad = *doc.put_object(charts_map, "e", ObjType::map);
  (void)doc.put(bad, key::title, std::string("x"));
  (void)doc.put(bad, key::kind, std::string("Line"));
  for (auto k : {key::c0, key::r0, key::c1, key::r1}) (void)doc.put(bad, k, Int{0});
  const auto charts = read_charts(doc, 0);
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[0], (ChartRecord{kChart, "A", 5, 6, 1, 2, ChartKind{ChartKind::column}}));
  EXPECT_EQ(charts[1], (ChartRecord{kChart2, "B", 0, 0, 1, 1, ChartKind{ChartKind::line}}));
  // Deleting a chart id that is absent still reports success.
  EXPECT_TRUE(delete_chart(doc, 0, kChart2));
  EXPECT_TRUE(delete_chart(doc, 0, "missing"));
  EXPECT_EQ(read_charts(doc, 0).size(), 1u);
}

// Replies come from both comment_replies and a map nested inside the thread. A thread without an
// author is dropped together with every reply filed under it.
TEST(Comments, RepliesFromBothPlacesAndOrphansDropped) {
  auto doc = workbook({{"S", kSheetA}});
  // The reply given inside the record lands in comment_replies; resolved is true.
  EXPECT_TRUE(
      put_comment(doc, 0, CommentRecord{kComment, "ann", "body", {{kReply2, "bo", "r2"}}, 1, 1, 2, 2, true}));
  EXPECT_TRUE(put_comment(doc, 0, CommentRecord{kComment2, "x", "y", {}, 0, 0, 0, 0, false}));
  EXPECT_TRUE(put_reply(doc, 0, kComment, ReplyRecord{kReply, "cy", "r1"}));
  const auto comments_map = child_object(doc, sheet_map(doc, 0), key::comments).front();
  // A thread without author is left out, and so are its replies.
  (void)doc.remove(*store::object_of(store::current(doc, comments_map, kComment2), ObjType::map),
                   key::author);
  // put_reply succeeds for the authorless thread. Its reply is stored but never read, because the
  // thread itself is left out.
  EXPECT_TRUE(put_reply(doc, 0, kComment2, ReplyRecord{"orphan", "a", "b"}));
  // A reply nested under the thread counts too, next to the one in comment_replies.
  const auto thread = *store::object_of(store::current(doc, comments_map, kComment), ObjType::map);
  const auto nested = *doc.put_object(thread, key::replies, ObjType::map);
  const auto nested_reply = *doc.put_object(nested, kReply, ObjType::map);
  (void)doc.put(nested_reply, key::author, std::string("cy"));
  (void)doc.put(nested_reply, key::body, std::string("r1"));

  const auto comments = read_comments(doc, 0);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].comment_id, kComment);
  EXPECT_TRUE(comments[0].resolved);
  // Replies read from the nested map and from comment_replies are not merged into one, so kReply
  // appears twice, ahead of kReply2.
  EXPECT_EQ(comments[0].replies,
            (std::vector<ReplyRecord>{{kReply, "cy", "r1"}, {kReply, "cy", "r1"}, {kReply2, "bo", "r2"}}));

  // Editing or resolving an unknown thread succeeds but writes nothing.
  EXPECT_TRUE(edit_comment(doc, 0, "nobody", "z"));
  EXPECT_TRUE(set_comment_resolved(doc, 0, "nobody", true));
  EXPECT_EQ(read_comments(doc, 0), comments);  // no thread is created

  // Files a second reply under kComment2 so the deletion below has replies of another thread to
  // leave alone.
  EXPECT_TRUE(put_reply(doc, 0, kComment2, ReplyRecord{kReply2 + "x", "keep?", "no"}));
  // Deleting kComment removes its own replies from comment_replies, while both replies filed under
  // kComment2 stay.
  EXPECT_TRUE(delete_comment(doc, 0, kComment));
  const auto replies = child_object(doc, sheet_map(doc, 0), key::comment_replies).front();
  EXPECT_EQ(doc.keys(replies).value(), (std::vector<std::string>{kReply2 + "x", "orphan"}));
}

TEST(MoveSheet, KeepsWhatReadersReturnAndDropsTheRest) {
  auto doc = three_sheets();
  EXPECT_TRUE(set_cell_raw(doc, 0, 0, 0, "=1+1"));
  EXPECT_TRUE(set_cell_format(doc, 0, 0, 0, CellFormat::number()));
  EXPECT_TRUE(set_cell_format(doc, 0, 4, 4, CellFormat::general()));  // reads as nothing: lost by the move
  EXPECT_TRUE(put_chart(doc, 0, ChartRecord{kChart, "T", 0, 0, 1, 1, ChartKind{ChartKind::line}}));
  EXPECT_TRUE(put_comment(doc, 0, CommentRecord{kComment, "a", "b", {{kReply, "c", "d"}}, 0, 0, 0, 0, true}));
  EXPECT_TRUE(set_sheet_color(doc, 0, 4));
  // Snapshots taken through the readers, so the move is judged only by what they return.
  const auto sheet_before = read_sheet(doc, 0, Currency::USD);
  const auto charts_before = read_charts(doc, 0);
  const auto comments_before = read_comments(doc, 0);

  // Moving position 0 to 2 turns One, Two, Three into Two, Three, One. Identity, colour, charts
  // and comments travel with the sheet.
  EXPECT_TRUE(move_sheet(doc, 0, 2));
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Two", "Three", "One"}));
  EXPECT_EQ(sheet_resource_id(doc, 2), kSheetA);
  EXPECT_EQ(read_sheet(doc, 2, Currency::USD), sheet_before);
  EXPECT_EQ(read_charts(doc, 2), charts_before);
  EXPECT_EQ(read_comments(doc, 2), comments_before);
  EXPECT_EQ(sheet_color(doc, 2), 4u);
  // The rebuilt cells map holds only what read_sheet returned, so the general-format cell at (4,
  // 4) is gone.
  EXPECT_EQ(dump(doc, *sheet_cells_map(doc, 2)), "{0,0:{fmt:\"number\",raw:\"=1+1\"}}");

  // A move onto its own position and a move from position 3, which does not exist, both report
  // success and change nothing.
  const std::string before = dump(doc);
  EXPECT_TRUE(move_sheet(doc, 1, 1));
  EXPECT_TRUE(move_sheet(doc, 3, 0));
  EXPECT_EQ(dump(doc), before);
}

// The copy is inserted right after its source and named with " copy". It gets the new identity
// while its charts and threads keep the source's identities.
TEST(DuplicateSheet, CopiesUnderSameAnnotationIdentities) {
  auto doc = workbook({{"Budget", kSheetA}, {"Other", kSheetB}});
  EXPECT_TRUE(set_cell_raw(doc, 0, 1, 1, "10"));
  EXPECT_TRUE(set_cell_format(doc, 0, 1, 1, CellFormat::currency(Currency::GBP)));
  EXPECT_TRUE(put_chart(doc, 0, ChartRecord{kChart, "T", 0, 0, 1, 1, ChartKind{ChartKind::column}}));
  EXPECT_TRUE(put_comment(doc, 0, CommentRecord{kComment, "a", "b", {{kReply, "c", "d"}}, 0, 0, 0, 0, true}));
  EXPECT_TRUE(set_sheet_color(doc, 0, 2));
  EXPECT_EQ(duplicate_sheet(doc, 0, kNewId), 1u);
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Budget", "Budget copy", "Other"}));
  EXPECT_EQ(sheet_resource_id(doc, 1), kNewId);
  EXPECT_EQ(read_sheet(doc, 1, Currency::USD).raw, read_sheet(doc, 0, Currency::USD).raw);
  EXPECT_EQ(read_sheet(doc, 1, Currency::USD).formats, read_sheet(doc, 0, Currency::USD).formats);
  EXPECT_EQ(read_charts(doc, 1), read_charts(doc, 0));
  EXPECT_EQ(read_comments(doc, 1), read_comments(doc, 0));
  EXPECT_EQ(sheet_color(doc, 1), 2u);
  // A source position that does not exist yields no index.
  EXPECT_EQ(duplicate_sheet(doc, 9, kNewId), std::nullopt);
}

TEST(Settings, WriteReadAndRemove) {
  automerge::Document doc;
  EXPECT_TRUE(set_doc_settings(doc, DocSettings{.time_format = model::TimeFormat::H12,
                                                .date_format = model::DateFormat::Long,
                                                .currency = Currency::CHF}));
  // Settings are stored as the names of their enum values under wb.settings.
  EXPECT_EQ(dump(doc), "{wb:{settings:{currency:\"CHF\",date_format:\"Long\",time_format:\"H12\"}}}");
  EXPECT_EQ(doc_settings(doc), (DocSettings{model::TimeFormat::H12, model::DateFormat::Long, Currency::CHF}));
  const auto settings = *settings_map(doc);
  (void)doc.put(settings, key::currency, std::string("eur"));      // looked up case-insensitively
  (void)doc.put(settings, key::date_format, std::string("long"));  // exact names only
  (void)doc.put(settings, key::time_format, std::string("H13"));
  // Currency is parsed without regard to letter case, so "eur" reads as EUR. The other fields need
  // exact names, so "long" and "H13" read as absent.
  EXPECT_EQ(doc_settings(doc), (DocSettings{std::nullopt, std::nullopt, Currency::EUR}));
  // Writing empty settings removes every key but leaves the settings map in place.
  EXPECT_TRUE(set_doc_settings(doc, DocSettings{}));
  EXPECT_EQ(dump(doc), "{wb:{settings:{}}}");
}

}  // namespace
}  // namespace tabrin::doc
