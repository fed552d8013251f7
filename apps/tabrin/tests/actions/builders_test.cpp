/*
 * Tests the static builders of TabrinAction and the UUID generator. Builders that take formats
 * store each format's text name. Chart text is parsed and normalised, while new_chart keeps its
 * rectangle as given. Every builder that creates an identity gives a fresh lower-case version-4
 * UUID. import_sheets sorts cells stably and advances a caller's counter, saturating at its
 * maximum.
 */
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "actions/action.hpp"
#include "actions/uuid.hpp"

namespace tabrin::actions {
namespace {

using A = TabrinAction;

// A lower-case version 4 UUID: 8-4-4-4-12 hexadecimal digits, version 4, variant 8, 9, a or b.
bool is_v4_lower(const std::string& id) {
  // Positions 8, 13, 18 and 23 must be dashes and every other character a lower-case hex digit.
  // The version digit sits at index 14 and the variant digit at 19.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(Builders, SetCellFormat) {
  // With no format the field stays nullopt. A format becomes its text name: general gives
  // "general", EUR currency "currency:EUR" and percent "percent".
  EXPECT_EQ(A::set_cell(1, "s", 2, 3, "x", std::nullopt),
            TabrinAction(A::SetCell{1, "s", 2, 3, "x", std::nullopt}));
  EXPECT_EQ(A::set_cell(1, "s", 2, 3, "x", model::CellFormat::general()),
            TabrinAction(A::SetCell{1, "s", 2, 3, "x", std::string("general")}));
  EXPECT_EQ(A::set_cells(0, "s",
                         {{1, 0, "a", model::CellFormat::currency(model::Currency::EUR)},
                          {0, 0, "b", std::nullopt}}),
            TabrinAction(A::SetCells{
                0, "s", {{1, 0, "a", std::string("currency:EUR")}, {0, 0, "b", std::nullopt}}}));
  EXPECT_EQ(A::set_formats(0, "s", {{0, 1, model::CellFormat::percent()}}),
            TabrinAction(A::SetFormats{0, "s", {{0, 1, "percent"}}}));
  // Column 1 with rows 0 to 9 zero-based is B1:B10. The sum is written at column 1, row 10, which
  // is B11, just below the range.
  EXPECT_EQ(sum_cell_write(1, 0, 9, 10), (CellInput{1, 10, "=SUM(B1:B10)", std::nullopt}));
}

TEST(Builders, ChartTextParsing) {
  // The fields are trimmed and the kind is lower-cased. The reversed range B2:A1 is normalised to
  // columns 0 to 1 and rows 0 to 1.
  auto line = A::edit_chart_from_text(2, "s", "c", " Sales | LINE | B2:A1 ");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, TabrinAction(A::PutChart{2, "s", "c", "Sales", "line", 0, 0, 1, 1}));

  // A single reference gives a one-cell rectangle: C3 becomes 2, 2, 2, 2.
  auto single = A::edit_chart_from_text(0, "s", "c", "Q1|column|C3");
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(*single, TabrinAction(A::PutChart{0, "s", "c", "Q1", "column", 2, 2, 2, 2}));

  // An empty title still reads (validation refuses it later).
  auto untitled = A::edit_chart_from_text(0, "s", "c", " | Column | $a$1:b$4");
  ASSERT_TRUE(untitled.has_value());
  EXPECT_EQ(*untitled, TabrinAction(A::PutChart{0, "s", "c", "", "column", 0, 0, 1, 3}));

  // Each of these is refused: the range is missing, a part is added, the kind is unknown ("bar",
  // "Lines"), the range is half-open or has three parts, the reference is written row-first, the
  // range is blank, or the text is empty.
  for (const char* text : {"Sales | line", "a | line | A1 | x", "a | bar | A1", "a | Lines | A1",
                           "a | line | :B2", "a | line | A1:", "a | line | 1A", "a | line | ",
                           "", "a | line | A1:B2:C3"}) {
    EXPECT_FALSE(A::edit_chart_from_text(0, "s", "c", text).has_value()) << text;
  }
}

TEST(Builders, NewIdentitiesAreFreshLowerCaseV4Uuids) {
  std::set<std::string> seen;
  // Picks the fresh-id field of whichever variant is held. Any other variant gives an empty
  // string, which then fails the UUID check.
  auto id_of = [](const TabrinAction& a) -> std::string {
    if (auto* v = a.get_if<A::AddSheet>()) return v->new_sheet_id;
    if (auto* v = a.get_if<A::InsertSheet>()) return v->new_sheet_id;
    if (auto* v = a.get_if<A::DuplicateSheet>()) return v->new_sheet_id;
    if (auto* v = a.get_if<A::PutChart>()) return v->chart_id;
    if (auto* v = a.get_if<A::PutComment>()) return v->comment_id;
    if (auto* v = a.get_if<A::ReplyComment>()) return v->reply_id;
    return {};
  };
  const TabrinAction built[] = {
      A::add_sheet("a"),
      A::add_sheet("b"),
      A::insert_sheet(1, std::string("x"), std::nullopt, "c"),
      A::duplicate_sheet(0, "s"),
      A::new_chart(0, "s", "T", true, 3, 4, 1, 2),
      A::put_comment(0, "s", 1, 2, 3, 4, "You", "hello"),
      A::reply_comment(0, "s", "m", "You", "re"),
  };
  for (const auto& a : built) {
    const std::string id = id_of(a);
    EXPECT_TRUE(is_v4_lower(id)) << id;
    // A false second value from insert means this id was already produced by an earlier builder.
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
  // The other fields go in as given; the chart rectangle is not normalised.
  const auto& chart = std::get<A::PutChart>(built[4].value);
  EXPECT_EQ(chart.kind, "line");
  // new_chart keeps 3, 4, 1, 2 as given, unlike edit_chart_from_text, which orders the corners.
  EXPECT_EQ(std::tie(chart.c0, chart.r0, chart.c1, chart.r1), std::make_tuple(3u, 4u, 1u, 2u));
  EXPECT_EQ(std::get<A::PutChart>(A::new_chart(0, "s", "T", false, 0, 0, 0, 0).value).kind,
            "column");
  const auto& comment = std::get<A::PutComment>(built[5].value);
  EXPECT_EQ(std::tie(comment.author, comment.body), std::make_tuple("You", "hello"));
  const auto& reply = std::get<A::ReplyComment>(built[6].value);
  EXPECT_EQ(std::tie(reply.comment_id, reply.author, reply.body),
            std::make_tuple("m", "You", "re"));
  EXPECT_EQ(A::edit_comment(1, "s", "m", "new"), TabrinAction(A::EditComment{1, "s", "m", "new"}));
  EXPECT_EQ(A::rename_sheet(2, "s", "N"), TabrinAction(A::RenameSheet{2, "s", "N"}));
  const auto& ins = std::get<A::InsertSheet>(built[2].value);
  // insert_sheet's second argument becomes the before-id, and the absent third leaves after-id
  // empty.
  EXPECT_EQ(ins.before_sheet_id, std::optional<std::string>("x"));
  EXPECT_FALSE(ins.after_sheet_id.has_value());
}

TEST(Builders, SeededGeneratorRepeatsItsSequence) {
  // Reseeding with the same value replays the same ids, which is what makes shots repeatable. A
  // different seed gives a different first id.
  seed_uuid_generator(42);
  const std::string a1 = new_uuid(), a2 = new_uuid();
  seed_uuid_generator(42);
  EXPECT_EQ(new_uuid(), a1);
  EXPECT_EQ(new_uuid(), a2);
  EXPECT_NE(a1, a2);
  seed_uuid_generator(43);
  EXPECT_NE(new_uuid(), a1);
}

TEST(Builders, ImportSheets) {
  std::uint64_t count = 5;
  // The blank name becomes "Imported". A non-blank name is kept untrimmed, so " Data " keeps its
  // spaces.
  auto action = A::import_sheets(
      {{"   ", {{1, 1, "b2", std::nullopt}, {0, 1, "a2", std::nullopt}, {0, 0, "a1", std::nullopt}}},
       {" Data ", {{0, 0, "first", std::nullopt}, {0, 0, "second", model::CellFormat::text()}}},
       {"Empty", {}}},
      count);
  const auto& sheets = std::get<A::ImportSheets>(action.value).sheets;
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].name, "Imported");
  EXPECT_EQ(sheets[1].name, " Data ");
  std::vector<std::string> order;
  for (const auto& c : sheets[0].cells) order.push_back(c.raw);
  // Cells are ordered by row, then column: (0,0) a1, then (0,1) a2, then (1,1) b2.
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "b2"}));
  // Stable: two inputs for one cell keep their order.
  EXPECT_EQ(sheets[1].cells[0].raw, "first");
  EXPECT_EQ(sheets[1].cells[1].fmt, std::optional<std::string>("text"));
  // The counter grows by the number of cells imported: 3 + 2 + 0 takes it from 5 to 10.
  EXPECT_EQ(count, 10u);
  EXPECT_TRUE(is_v4_lower(sheets[0].sheet_id));
  EXPECT_NE(sheets[0].sheet_id, sheets[1].sheet_id);

  // A long list takes the same stable order.
  std::vector<CellInput> many;
  // Rows run down from 49 while columns cycle through 0 to 2, so the input is far from sorted.
  for (std::uint32_t i = 0; i < 50; ++i) many.push_back({i % 3, 49 - i / 2, std::to_string(i), std::nullopt});
  auto sorted = A::import_sheets({{"x", many}}, count);
  const auto& cells = std::get<A::ImportSheets>(sorted.value).sheets[0].cells;
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const auto& p = cells[i - 1];
    const auto& c = cells[i];
    ASSERT_TRUE(p.row < c.row || (p.row == c.row && p.col <= c.col));
    if (p.row == c.row && p.col == c.col) {
      ASSERT_LT(std::stoi(p.raw), std::stoi(c.raw));
    }
  }

  // Importing two cells from UINT64_MAX - 1 would go past the maximum; the counter stops at
  // UINT64_MAX instead of wrapping.
  std::uint64_t near_max = UINT64_MAX - 1;
  A::import_sheets({{"x", {{0, 0, "a", std::nullopt}, {0, 1, "b", std::nullopt}}}}, near_max);
  EXPECT_EQ(near_max, UINT64_MAX);
}

}  // namespace
}  // namespace tabrin::actions
