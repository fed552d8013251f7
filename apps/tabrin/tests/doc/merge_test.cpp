// Two peers edit forks of one workbook and merge. Maps that both created concurrently under
// "charts", "comments" and "comment_replies" are read as their union (the first map holding an
// identity wins), and deletions, edits and resolution act in every one of them.
#include <gtest/gtest.h>

#include "doc/apply.hpp"
#include "doc_fixture.hpp"

namespace tabrin::doc {
namespace {

using namespace testing;
using A = actions::TabrinAction;
using automerge::Document;
using automerge::ObjType;

// A workbook with one sheet whose "charts", "comments" and "comment_replies" maps are missing,
// as a sheet written by another program would be; each peer's first writer then creates its own.
Document base_without_child_maps() {
  auto doc = workbook({{"S", kSheetA}});
  for (auto k : {key::charts, key::comments, key::comment_replies}) (void)doc.remove(sheet_map(doc, 0), k);
  doc.commit();
  return doc;
}

struct Peers {
  Document left;
  Document right;
  void merge() {
    ASSERT_TRUE(left.merge(right).has_value());
    ASSERT_TRUE(right.merge(left).has_value());
  }
};

Peers fork_peers() {
  Peers p{base_without_child_maps(), Document{}};
  p.right = p.left.fork();
  return p;
}

ChartRecord chart(const std::string& id, const std::string& title) {
  return ChartRecord{id, title, 0, 0, 1, 1, ChartKind{ChartKind::column}};
}

TEST(Merge, ConcurrentChartMapsAreReadAsUnionAndDeletionReachesEither) {
  auto p = fork_peers();
  EXPECT_TRUE(put_chart(p.left, 0, chart(kChart, "left")));
  EXPECT_TRUE(put_chart(p.right, 0, chart(kChart2, "right")));
  p.merge();
  ASSERT_EQ(child_object(p.left, sheet_map(p.left, 0), key::charts).size(), 2u);
  const auto charts = read_charts(p.left, 0);
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[0], chart(kChart, "left"));
  EXPECT_EQ(charts[1], chart(kChart2, "right"));
  EXPECT_EQ(read_charts(p.right, 0), charts);

  // Each peer deletes the chart that lives in the other peer's map.
  EXPECT_TRUE(delete_chart(p.left, 0, kChart2));
  EXPECT_EQ(read_charts(p.left, 0), (std::vector<ChartRecord>{chart(kChart, "left")}));
  ASSERT_TRUE(apply_action(p.right, A{A::DeleteChart{0, kSheetA, kChart}}));
  p.merge();
  EXPECT_TRUE(read_charts(p.left, 0).empty());
  EXPECT_TRUE(read_charts(p.right, 0).empty());
}

TEST(Merge, SameChartIdentityInBothMapsTakesTheFirstMap) {
  auto p = fork_peers();
  EXPECT_TRUE(put_chart(p.left, 0, chart(kChart, "left")));
  EXPECT_TRUE(put_chart(p.right, 0, chart(kChart, "right")));
  p.merge();
  const auto maps = child_object(p.left, sheet_map(p.left, 0), key::charts);
  ASSERT_EQ(maps.size(), 2u);
  const auto first = *store::object_of(store::current(p.left, maps[0], kChart), ObjType::map);
  const auto first_title = get_text(p.left, first, key::title);
  ASSERT_TRUE(first_title);
  EXPECT_EQ(read_charts(p.left, 0), (std::vector<ChartRecord>{chart(kChart, *first_title)}));

  // The first map's entry decides even when it is unusable: the chart is then left out.
  (void)p.left.remove(first, key::kind);
  EXPECT_TRUE(read_charts(p.left, 0).empty());

  // Writers add to the first map; a deletion clears the identity from both.
  EXPECT_TRUE(put_chart(p.left, 0, chart(kChart, "rewritten")));
  EXPECT_EQ(read_charts(p.left, 0), (std::vector<ChartRecord>{chart(kChart, "rewritten")}));
  EXPECT_TRUE(delete_chart(p.left, 0, kChart));
  for (const auto& map : maps) EXPECT_EQ(store::current(p.left, map, kChart), std::nullopt);
}

TEST(Merge, ConcurrentThreadsRepliesEditsAndResolution) {
  auto p = fork_peers();
  // Both peers write the same thread (each into its own comments map) and a reply of their own.
  ASSERT_TRUE(apply_action(p.left, A{A::PutComment{0, kSheetA, kComment, 0, 0, 1, 1, "ann", "from left"}}));
  ASSERT_TRUE(apply_action(p.left, A{A::ReplyComment{0, kSheetA, kComment, kReply, "ann", "left reply"}}));
  ASSERT_TRUE(apply_action(p.right, A{A::PutComment{0, kSheetA, kComment, 0, 0, 1, 1, "bob", "from right"}}));
  ASSERT_TRUE(apply_action(p.right, A{A::ReplyComment{0, kSheetA, kComment, kReply2, "bob", "right reply"}}));
  ASSERT_TRUE(apply_action(p.right, A{A::PutComment{0, kSheetA, kComment2, 2, 2, 2, 2, "bob", "second"}}));
  p.merge();
  ASSERT_EQ(child_object(p.left, sheet_map(p.left, 0), key::comments).size(), 2u);
  ASSERT_EQ(child_object(p.left, sheet_map(p.left, 0), key::comment_replies).size(), 2u);

  auto threads = read_comments(p.left, 0);
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0].comment_id, kComment);
  EXPECT_EQ(threads[0].replies,
            (std::vector<ReplyRecord>{{kReply, "ann", "left reply"}, {kReply2, "bob", "right reply"}}));
  EXPECT_EQ(threads[1].comment_id, kComment2);

  // Edit and resolution reach the thread in both maps, so whichever map comes first agrees.
  ASSERT_TRUE(apply_action(p.left, A{A::EditComment{0, kSheetA, kComment, "agreed"}}));
  ASSERT_TRUE(apply_action(p.left, A{A::SetCommentResolved{0, kSheetA, kComment, true}}));
  for (const auto& map : child_object(p.left, sheet_map(p.left, 0), key::comments)) {
    const auto thread = store::object_of(store::current(p.left, map, kComment), ObjType::map);
    ASSERT_TRUE(thread);
    EXPECT_EQ(get_text(p.left, *thread, key::body), "agreed");
    EXPECT_EQ(store::scalar_at(p.left, *thread, key::resolved), automerge::ScalarValue{true});
  }

  // Deleting the thread removes it from both maps with every reply in both reply maps.
  ASSERT_TRUE(apply_action(p.left, A{A::DeleteComment{0, kSheetA, kComment}}));
  threads = read_comments(p.left, 0);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].comment_id, kComment2);
  for (const auto& map : child_object(p.left, sheet_map(p.left, 0), key::comment_replies)) {
    EXPECT_EQ(p.left.length(map).value(), 0u);
  }
}

TEST(Merge, ReplyToAThreadAnotherPeerDeletedIsRefused) {
  auto doc = workbook({{"S", kSheetA}});
  ASSERT_TRUE(apply_action(doc, A{A::PutComment{0, kSheetA, kComment, 0, 0, 0, 0, "a", "b"}}));
  auto other = doc.fork();
  ASSERT_TRUE(apply_action(other, A{A::DeleteComment{0, kSheetA, kComment}}));
  ASSERT_TRUE(doc.merge(other).has_value());
  const auto heads = doc.heads();
  const auto result = apply_action(doc, A{A::ReplyComment{0, kSheetA, kComment, kReply, "c", "d"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "comment thread no longer exists");
  EXPECT_EQ(doc.heads(), heads);
}

TEST(Merge, ConcurrentEditsOfDifferentSheetsAndCells) {
  auto doc = three_sheets();
  auto other = doc.fork();
  ASSERT_TRUE(apply_action(doc, A{A::SetCell{0, kSheetA, 0, 0, "left", std::nullopt}}));
  ASSERT_TRUE(apply_action(other, A{A::MoveSheet{0, kSheetC, 0, kSheetA, std::nullopt}}));
  ASSERT_TRUE(apply_action(other, A{A::SetCell{0, kSheetB, 1, 1, "right", std::nullopt}}));
  ASSERT_TRUE(doc.merge(other).has_value());
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Three", "One", "Two"}));
  EXPECT_EQ(cell_raw(doc, *sheet_index_by_id(doc, kSheetA), 0, 0), "left");
  EXPECT_EQ(cell_raw(doc, *sheet_index_by_id(doc, kSheetB), 1, 1), "right");
}

}  // namespace
}  // namespace tabrin::doc
