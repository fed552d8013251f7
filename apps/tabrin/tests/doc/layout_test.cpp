// The coercions readers apply to stored values: cell keys, integers, rectangle coordinates and
// tab colours, first as pure functions, then through a document written by "another writer".
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "doc/layout.hpp"
#include "doc_fixture.hpp"

namespace tabrin::doc {
namespace {

using namespace testing;
using automerge::F64;
using automerge::Int;
using automerge::ObjType;
using automerge::ScalarValue;
using automerge::Uint;

// The key is the column, a comma, then the row, in plain decimal with no padding.
TEST(CellKey, WritesColumnCommaRow) {
  EXPECT_EQ(cell_key(0, 0), "0,0");
  EXPECT_EQ(cell_key(2, 9), "2,9");
  EXPECT_EQ(cell_key(16383, 1048575), "16383,1048575");
}

// Only two comma-separated runs of decimal digits are accepted, each fitting in 32 unsigned bits.
// Leading zeros parse ("01" gives 1). Signs, spaces, an empty part, a third part and 4294967296
// all give no coordinate. Values past the sheet's limits still parse.
TEST(CellKey, ParsesOnlyTwoUnsigned32BitNumbers) {
  struct Case {
    const char* key;
    std::optional<CellCoord> want;
  };
  const Case cases[] = {
      {"0,0", CellCoord{0, 0}},
      {"1,2", CellCoord{1, 2}},
      {"01,2", CellCoord{1, 2}},
      {"4294967295,4294967295", CellCoord{4294967295u, 4294967295u}},
      {"99999,99999999", CellCoord{99999, 99999999}},  // bounds are not the reader's business
      {"4294967296,0", std::nullopt},
      {"1,2,3", std::nullopt},
      {"a,1", std::nullopt},
      {"-1,0", std::nullopt},
      {"+1,0", std::nullopt},
      {" 1,0", std::nullopt},
      {"1,", std::nullopt},
      {",1", std::nullopt},
      {"12", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cell_key(c.key), c.want) << c.key;
}

// scalar_integer passes integral kinds through, Counter and Timestamp included. It truncates
// floats toward zero (-2.9 gives -2), maps NaN to 0, and saturates huge floats and the largest
// Uint to the int64 bounds. Text, booleans and null give nothing. scalar_coordinate accepts that
// integer only within 0 to 4294967295. scalar_color keeps its low 32 bits, so -1 gives 0xFFFFFFFF,
// 0x1'0000'0007 gives 7 and the int64 minimum gives 0.
TEST(ScalarCoercion, IntegersFloatsAndOthers) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    ScalarValue value;
    std::optional<std::int64_t> integer;
    std::optional<std::uint32_t> coordinate;
    std::optional<std::uint32_t> color;
  };
  const Case cases[] = {
      {Int{7}, 7, 7u, 7u},
      {Int{-1}, -1, std::nullopt, 0xFFFFFFFFu},
      {Uint{5}, 5, 5u, 5u},
      {Uint{std::numeric_limits<std::uint64_t>::max()}, max, std::nullopt, 0xFFFFFFFFu},
      {automerge::Counter{3}, 3, 3u, 3u},
      {automerge::Timestamp{4}, 4, 4u, 4u},
      {F64{2.9}, 2, 2u, 2u},
      {F64{-2.9}, -2, std::nullopt, 0xFFFFFFFEu},
      {F64{std::nan("")}, 0, 0u, 0u},
      {F64{1e300}, max, std::nullopt, 0xFFFFFFFFu},
      {F64{-1e300}, min, std::nullopt, 0u},
      {F64{std::numeric_limits<double>::infinity()}, max, std::nullopt, 0xFFFFFFFFu},
      {Int{4294967295}, 4294967295, 4294967295u, 4294967295u},
      {Int{4294967296}, 4294967296, std::nullopt, 0u},  // colour keeps the low 32 bits
      {Int{0x1'0000'0007}, 0x1'0000'0007, std::nullopt, 7u},
      {std::string("3"), std::nullopt, std::nullopt, std::nullopt},
      {true, std::nullopt, std::nullopt, std::nullopt},
      {automerge::Null{}, std::nullopt, std::nullopt, std::nullopt},
  };
  // Failures are tagged with the case index rather than the value itself.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(scalar_integer(c.value), c.integer) << "case " << i;
    EXPECT_EQ(scalar_coordinate(c.value), c.coordinate) << "case " << i;
    EXPECT_EQ(scalar_color(c.value), c.color) << "case " << i;
  }
}

// A chart map written by another writer, with one coordinate replaced.
void write_chart(automerge::Document& doc, const std::string& id, std::string_view coord, ScalarValue value) {
  // The chart map is built with raw document calls instead of put_chart. All four coordinates are
  // first set to 1, then the chosen key is overwritten with an arbitrary scalar, so the reader
  // meets stored types that put_chart would not write.
  const auto charts = sheet_child_map_mut(doc, 0, key::charts).value().value();
  const auto chart = *doc.put_object(charts, id, ObjType::map);
  (void)doc.put(chart, key::title, std::string("T"));
  (void)doc.put(chart, key::kind, std::string("column"));
  for (auto k : {key::c0, key::r0, key::c1, key::r1}) (void)doc.put(chart, k, Int{1});
  (void)doc.put(chart, coord, std::move(value));
}

// Each case starts from a fresh one-sheet workbook. A coordinate that cannot be coerced drops the
// whole chart from read_charts instead of defaulting it. -0.5 truncates to 0, which is in range,
// so that chart is kept.
TEST(ReaderCoercion, ChartCoordinatesThroughTheDocument) {
  struct Case {
    std::string_view coord;
    ScalarValue value;
    std::optional<std::uint32_t> read;  // none: the chart is left out
  };
  const Case cases[] = {
      {key::c0, F64{2.9}, 2u},
      {key::c0, Uint{4}, 4u},
      {key::c0, automerge::Counter{6}, 6u},
      {key::r1, Int{-1}, std::nullopt},
      {key::r1, std::string("3"), std::nullopt},
      {key::r1, Int{4294967296}, std::nullopt},
      {key::r1, Int{4294967295}, 4294967295u},
      {key::r0, F64{-0.5}, 0u},  // truncation toward zero happens before the range check
  };
  for (const auto& c : cases) {
    auto doc = workbook({{"S", kSheetA}});
    write_chart(doc, kChart, c.coord, c.value);
    const auto charts = read_charts(doc, 0);
    if (!c.read) {
      EXPECT_TRUE(charts.empty()) << c.coord << " " << scalar_text(c.value);
      continue;
    }
    ASSERT_EQ(charts.size(), 1u) << c.coord;
    const auto& ch = charts[0];
    // The field is chosen to match the overwritten key. c1 is never varied, so it has no branch.
    const std::uint32_t got = c.coord == key::c0 ? ch.c0 : c.coord == key::r0 ? ch.r0 : ch.r1;
    EXPECT_EQ(got, *c.read) << c.coord << " " << scalar_text(c.value);
  }
}

// Colours follow scalar_color: 7 stays 7, 3.7 becomes 3, and text gives none. For the active
// sheet, with three sheets, 9 reads as the last index 2, -1 and text read as 0, and 1.9 truncates
// to 1.
TEST(ReaderCoercion, ColorActiveAndResolved) {
  auto doc = three_sheets();
  const auto wb = *workbook_map(doc);
  (void)doc.put(sheet_map(doc, 0), key::color, Int{7});
  (void)doc.put(sheet_map(doc, 1), key::color, F64{3.7});
  (void)doc.put(sheet_map(doc, 2), key::color, std::string("2"));
  EXPECT_EQ(sheet_colors(doc), (std::vector<std::optional<std::uint32_t>>{7u, 3u, std::nullopt}));

  (void)doc.put(wb, key::active, Int{9});
  EXPECT_EQ(active_sheet(doc), 2u);
  (void)doc.put(wb, key::active, Int{-1});
  EXPECT_EQ(active_sheet(doc), 0u);
  (void)doc.put(wb, key::active, F64{1.9});
  EXPECT_EQ(active_sheet(doc), 1u);
  (void)doc.put(wb, key::active, std::string("1"));
  EXPECT_EQ(active_sheet(doc), 0u);

  // The thread map is found through sheet 0's first comments map, the current value under the
  // thread's identity, and that value taken as a map. The resolved key is then overwritten
  // directly, first with an integer and then with a boolean.
  EXPECT_TRUE(put_comment(doc, 0, CommentRecord{kComment, "ann", "hi", {}, 0, 0, 0, 0, false}));
  const auto thread = *store::object_of(
      store::current(doc, child_object(doc, sheet_map(doc, 0), key::comments).front(), kComment),
      ObjType::map);
  (void)doc.put(thread, key::resolved, Int{1});  // only a boolean counts
  EXPECT_FALSE(read_comments(doc, 0).at(0).resolved);
  (void)doc.put(thread, key::resolved, true);
  EXPECT_TRUE(read_comments(doc, 0).at(0).resolved);
}

}  // namespace
}  // namespace tabrin::doc
