// The refusal table: every message validation and application can give, including which check
// decides when an action breaks several rules. Each refused action must leave the document's
// heads and content exactly as they were.
#include <gtest/gtest.h>

#include "doc/apply.hpp"
#include "doc/predicates.hpp"
#include "doc_fixture.hpp"

namespace tabrin::doc {
namespace {

using namespace testing;
using actions::CellWrite;
using actions::FormatWrite;
using actions::ImportedSheet;
using A = actions::TabrinAction;

// An identity that no sheet in the fixture workbooks holds, used wherever a target must fail to
// match.
const std::string kGone = "eeeeeeee-0000-4000-8000-00000000000e";

// Concatenates n copies of unit. With "é", which takes two bytes in UTF-8, n characters take 2n
// bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// Lays n empty writes out row by row, 16384 to a row, so all coordinates differ. For n = 16385,
// entries 0 to 16383 fill row 0 and entry 16384 sits at column 0 of row 1.
std::vector<CellWrite> cells_in_row(std::size_t n, std::uint32_t first_col = 0) {
  std::vector<CellWrite> cells;
  for (std::size_t i = 0; i < n; ++i)
    cells.push_back(CellWrite{
        static_cast<std::uint32_t>(first_col + i % 16384), static_cast<std::uint32_t>(i / 16384), "", {}});
  return cells;
}

// Builds distinct well-formed UUIDs from a counter. For example, i = 0 gives
// "00000001-0000-4000-8000-000000000000".
std::string uuid_n(std::size_t i) {
  return fmt::format("{:08x}-0000-4000-8000-000000000000", i + 1);
}

// One table row: a label printed on failure, the action to apply, and the exact refusal message
// expected.
struct Refusal {
  const char* what;
  A action;
  const char* message;
};

// Rows named "X before Y" or "X first" break two rules at once. The message they expect shows
// which check runs first, so reordering the checks breaks those rows.
std::vector<Refusal> refusals() {
  // Builds a SetCell at sheet position 0 with no format unless one is given.
  const auto set_cell = [](std::string id, std::uint32_t col, std::uint32_t row, std::string raw,
                           std::optional<std::string> fmt = {}) {
    return A{A::SetCell{0, std::move(id), col, row, std::move(raw), std::move(fmt)}};
  };
  std::vector<Refusal> t = {
      // Identity checks, shared by every variant that names a sheet.
      {"empty identity", set_cell("", 0, 0, "x"), "sheet identity is missing"},
      {"unknown identity", set_cell(kGone, 0, 0, "x"), "sheet target no longer matches its identity"},
      {"identity before grid", set_cell(kGone, 99999, 0, "x"), "sheet target no longer matches its identity"},
      // Cell writes.
      {"column past grid", set_cell(kSheetA, 16384, 0, "x"), "cell coordinate is outside the workbook grid"},
      {"row past grid", set_cell(kSheetA, 0, 1048576, "x"), "cell coordinate is outside the workbook grid"},
      {"grid before size", set_cell(kSheetA, 16384, 0, std::string(40000, 'x')), "cell coordinate is outside the workbook grid"},
      {"input too large", set_cell(kSheetA, 0, 0, std::string(32769, 'x')), "cell input is too large"},
      {"size before format", set_cell(kSheetA, 0, 0, std::string(32769, 'x'), "bad"), "cell input is too large"},
      {"format lower-case code", set_cell(kSheetA, 0, 0, "1", "currency:usd"), "cell format is invalid"},
      {"format without code", set_cell(kSheetA, 0, 0, "1", "currency"), "cell format is invalid"},
      {"format capitalised", set_cell(kSheetA, 0, 0, "1", "Number"), "cell format is invalid"},
      {"format empty", A{A::SetFormat{0, kSheetA, 0, 0, ""}}, "cell format is invalid"},
      {"SetFormat grid", A{A::SetFormat{0, kSheetA, 0, 1048576, "bad"}}, "cell coordinate is outside the workbook grid"},
      // SetCells, entry by entry.
      {"SetCells identity", A{A::SetCells{0, "", cells_in_row(16385)}}, "sheet identity is missing"},
      {"SetCells 16385 valid", A{A::SetCells{0, kSheetA, cells_in_row(16385)}}, "too many cells in one action"},
      {"SetCells first entry off grid",
       [] {
         // Entry 0 is moved off the grid. It is reported instead of the count refusal that the
         // same 16385 entries produce in the row above.
         auto cells = cells_in_row(16385);
         cells[0].col = 16384;
         return A{A::SetCells{0, kSheetA, cells}};
       }(),
       "cell coordinate is outside the workbook grid"},
      {"SetCells size", A{A::SetCells{0, kSheetA, {{0, 0, std::string(32769, 'x'), {}}}}}, "cell input is too large"},
      {"SetCells format", A{A::SetCells{0, kSheetA, {{0, 0, "1", "date"}}}}, "cell format is invalid"},
      {"SetCells repeat", A{A::SetCells{0, kSheetA, {{1, 2, "a", {}}, {3, 4, "b", {}}, {1, 2, "c", {}}}}},
       "the same cell appears more than once in one action"},
      {"SetCells format before repeat", A{A::SetCells{0, kSheetA, {{1, 2, "a", {}}, {1, 2, "c", "x"}}}},
       "cell format is invalid"},
      // SetFormats.
      {"SetFormats too many",
       [] {
         // 16385 distinct on-grid percent writes, one more than the count that Acceptances shows
         // passing, so only the count rule is broken.
         std::vector<FormatWrite> f;
         for (std::uint32_t i = 0; i < 16385; ++i) f.push_back({i % 16384, i / 16384, "percent"});
         return A{A::SetFormats{0, kSheetA, f}};
       }(),
       "too many cells in one action"},
      {"SetFormats grid", A{A::SetFormats{0, kSheetA, {{16384, 0, "percent"}}}}, "cell coordinate is outside the workbook grid"},
      {"SetFormats format", A{A::SetFormats{0, kSheetA, {{0, 0, "time:H12:x"}}}}, "cell format is invalid"},
      {"SetFormats repeat", A{A::SetFormats{0, kSheetA, {{0, 0, "percent"}, {0, 0, "text"}}}},
       "the same cell appears more than once in one action"},
      // Sheets.
      {"AddSheet blank name", A{A::AddSheet{"   ", kNewId}}, "sheet name is empty, too long, or contains control characters"},
      {"AddSheet tab in name", A{A::AddSheet{"a\tb", kNewId}}, "sheet name is empty, too long, or contains control characters"},
      {"AddSheet C1 control in name", A{A::AddSheet{"a\xC2\x85" "b", kNewId}}, "sheet name is empty, too long, or contains control characters"},
      {"AddSheet 101 characters", A{A::AddSheet{repeat("é", 101), kNewId}}, "sheet name is empty, too long, or contains control characters"},
      {"AddSheet name before identity", A{A::AddSheet{"", "nope"}}, "sheet name is empty, too long, or contains control characters"},
      {"AddSheet not a UUID", A{A::AddSheet{"N", "nope"}}, "new sheet identity is not a UUID"},
      {"AddSheet braced UUID", A{A::AddSheet{"N", "{" + kNewId + "}"}}, "new sheet identity is not a UUID"},
      {"AddSheet URN UUID", A{A::AddSheet{"N", "urn:uuid:" + kNewId}}, "new sheet identity is not a UUID"},
      {"AddSheet unhyphenated", A{A::AddSheet{"N", "dddddddd000040008000000000000004"}}, "new sheet identity is not a UUID"},
      {"AddSheet existing", A{A::AddSheet{"N", kSheetB}}, "new sheet identity already exists"},
      {"InsertSheet no anchors in a full workbook", A{A::InsertSheet{0, {}, {}, "N", kNewId}}, "sheet insertion anchor no longer matches"},
      {"InsertSheet identity before anchor", A{A::InsertSheet{0, {}, {}, "N", kSheetA}}, "new sheet identity already exists"},
      {"InsertSheet unknown before", A{A::InsertSheet{0, kGone, {}, "N", kNewId}}, "sheet insertion anchor no longer matches"},
      {"InsertSheet unknown after", A{A::InsertSheet{0, {}, kGone, "N", kNewId}}, "sheet insertion anchor no longer matches"},
      {"InsertSheet anchors not adjacent", A{A::InsertSheet{0, kSheetC, kSheetA, "N", kNewId}}, "sheet insertion anchor no longer matches"},
      {"InsertSheet before the first with an after", A{A::InsertSheet{0, kSheetA, kSheetC, "N", kNewId}}, "sheet insertion anchor no longer matches"},
      {"DeleteSheet identity", A{A::DeleteSheet{0, kGone}}, "sheet target no longer matches its identity"},
      {"RenameSheet name before identity", A{A::RenameSheet{0, kGone, ""}}, "sheet name is empty, too long, or contains control characters"},
      {"RenameSheet identity", A{A::RenameSheet{0, kGone, "ok"}}, "sheet target no longer matches its identity"},
      // Names that another sheet has, compared without letter case or blanks at the ends.
      {"RenameSheet onto another", A{A::RenameSheet{0, kSheetA, "Two"}}, "A sheet named Two already exists"},
      {"RenameSheet onto another, other case", A{A::RenameSheet{2, kSheetC, " tWO "}}, "A sheet named tWO already exists"},
      {"RenameSheet identity before clash", A{A::RenameSheet{0, kGone, "Two"}}, "sheet target no longer matches its identity"},
      {"AddSheet taken name", A{A::AddSheet{"three", kNewId}}, "A sheet named three already exists"},
      {"AddSheet identity before clash", A{A::AddSheet{"Three", kSheetA}}, "new sheet identity already exists"},
      {"InsertSheet taken name", A{A::InsertSheet{1, kSheetB, kSheetA, "ONE", kNewId}}, "A sheet named ONE already exists"},
      {"InsertSheet anchor before clash", A{A::InsertSheet{1, kGone, {}, "One", kNewId}}, "sheet insertion anchor no longer matches"},
      {"MoveSheet before itself", A{A::MoveSheet{0, kSheetA, 1, kSheetA, {}}}, "sheet insertion anchor no longer matches"},
      {"MoveSheet identity first", A{A::MoveSheet{0, "", 1, kGone, {}}}, "sheet identity is missing"},
      {"MoveSheet no anchors", A{A::MoveSheet{0, kSheetA, 1, {}, {}}}, "sheet insertion anchor no longer matches"},
      {"DuplicateSheet identity before new identity", A{A::DuplicateSheet{0, kGone, "nope"}}, "sheet target no longer matches its identity"},
      {"DuplicateSheet not a UUID", A{A::DuplicateSheet{0, kSheetA, "nope"}}, "new sheet identity is not a UUID"},
      {"DuplicateSheet existing", A{A::DuplicateSheet{0, kSheetA, kSheetC}}, "new sheet identity already exists"},
      {"SetSheetColor 6", A{A::SetSheetColor{0, kSheetA, 6u}}, "sheet color is invalid"},
      {"SetSheetColor identity first", A{A::SetSheetColor{0, kGone, 9u}}, "sheet target no longer matches its identity"},
      // Rows and columns.
      {"InsertRow 1048575", A{A::InsertRow{0, kSheetA, 1048575}}, "row insertion position is outside the workbook grid"},
      {"DeleteRow 1048576", A{A::DeleteRow{0, kSheetA, 1048576}}, "row is outside the workbook grid"},
      {"InsertColumn 16383", A{A::InsertColumn{0, kSheetA, 16383}}, "column insertion position is outside the workbook grid"},
      {"DeleteColumn 16384", A{A::DeleteColumn{0, kSheetA, 16384}}, "column is outside the workbook grid"},
      {"DeleteColumn identity first", A{A::DeleteColumn{0, kGone, 99999}}, "sheet target no longer matches its identity"},
      // Charts.
      {"PutChart id", A{A::PutChart{0, kSheetA, "c1", "T", "line", 0, 0, 1, 1}}, "chart payload is invalid"},
      {"PutChart blank title", A{A::PutChart{0, kSheetA, kChart, " \t", "line", 0, 0, 1, 1}}, "chart payload is invalid"},
      {"PutChart long title", A{A::PutChart{0, kSheetA, kChart, std::string(4097, 't'), "line", 0, 0, 1, 1}}, "chart payload is invalid"},
      {"PutChart kind case", A{A::PutChart{0, kSheetA, kChart, "T", "Line", 0, 0, 1, 1}}, "chart payload is invalid"},
      {"PutChart reversed rect", A{A::PutChart{0, kSheetA, kChart, "T", "line", 2, 0, 1, 1}}, "chart payload is invalid"},
      {"PutChart rect off grid", A{A::PutChart{0, kSheetA, kChart, "T", "line", 0, 0, 1, 1048576}}, "chart payload is invalid"},
      {"PutChart identity first", A{A::PutChart{0, kGone, "bad", "", "", 0, 0, 0, 0}}, "sheet target no longer matches its identity"},
      {"DeleteChart id", A{A::DeleteChart{0, kSheetA, "x"}}, "chart identity is invalid"},
      // Comments.
      {"PutComment id", A{A::PutComment{0, kSheetA, "x", 0, 0, 0, 0, "a", "b"}}, "comment payload is invalid"},
      {"PutComment rect", A{A::PutComment{0, kSheetA, kComment, 1, 0, 0, 0, "a", "b"}}, "comment payload is invalid"},
      {"PutComment blank author", A{A::PutComment{0, kSheetA, kComment, 0, 0, 0, 0, " ", "b"}}, "comment payload is invalid"},
      {"PutComment body 4097 bytes", A{A::PutComment{0, kSheetA, kComment, 0, 0, 0, 0, "a", std::string(4097, 'b')}}, "comment payload is invalid"},
      {"PutComment control in body", A{A::PutComment{0, kSheetA, kComment, 0, 0, 0, 0, "a", "b\nc"}}, "comment payload is invalid"},
      {"ReplyComment reply id", A{A::ReplyComment{0, kSheetA, kComment, "r", "a", "b"}}, "comment reply payload is invalid"},
      {"ReplyComment body", A{A::ReplyComment{0, kSheetA, kComment, kReply, "a", ""}}, "comment reply payload is invalid"},
      {"EditComment id", A{A::EditComment{0, kSheetA, "c", "b"}}, "comment edit payload is invalid"},
      {"EditComment body", A{A::EditComment{0, kSheetA, kComment, std::string(4097, 'b')}}, "comment edit payload is invalid"},
      {"DeleteComment id", A{A::DeleteComment{0, kSheetA, "c"}}, "comment identity is invalid"},
      {"SetCommentResolved id", A{A::SetCommentResolved{0, kSheetA, "c", true}}, "comment identity is invalid"},
      // Refusals that application gives, before writing: the thread must exist.
      {"ReplyComment without thread", A{A::ReplyComment{0, kSheetA, kComment2, kReply, "a", "b"}}, "comment thread no longer exists"},
      {"EditComment without thread", A{A::EditComment{0, kSheetA, kComment2, "b"}}, "comment thread no longer exists"},
      {"DeleteComment without thread", A{A::DeleteComment{0, kSheetA, kComment2}}, "comment thread no longer exists"},
      {"SetCommentResolved without thread", A{A::SetCommentResolved{0, kSheetA, kComment2, true}}, "comment thread no longer exists"},
      {"thread on another sheet", A{A::EditComment{0, kSheetB, kComment, "b"}}, "comment thread no longer exists"},
      // Imports.
      {"import of no sheet", A{A::ImportSheets{}}, "an import must contain between one and 64 sheets"},
      {"import of 65 sheets",
       [] {
         // 65 sheets with distinct UUIDs, one more than the 64 accepted below.
         A::ImportSheets imp;
         for (std::size_t i = 0; i < 65; ++i) imp.sheets.push_back({"S", uuid_n(i), {}});
         return A{imp};
       }(),
       "an import must contain between one and 64 sheets"},
      {"import name", A{A::ImportSheets{{{"", "bad", {}}}}}, "imported sheet name is empty, too long, or contains control characters"},
      {"import identity", A{A::ImportSheets{{{"S", "bad", {}}}}}, "new sheet identity is not a UUID"},
      {"import existing identity", A{A::ImportSheets{{{"S", kSheetA, {}}}}}, "new sheet identity already exists"},
      {"import reused identity", A{A::ImportSheets{{{"S", kNewId, {}}, {"T", kNewId, {}}}}}, "an import reuses a sheet identity"},
      {"import 65537 empty cells",
       [] {
         // Together the two sheets hold 65537 entries with empty input, which still count toward
         // the populated-cell limit. A final entry that is both off grid and badly formatted
         // follows them, but the count refusal wins.
         A::ImportSheets imp;
         imp.sheets.push_back({"S", uuid_n(0), cells_in_row(40000)});
         auto more = cells_in_row(25537);
         more.push_back(CellWrite{99999, 99999, "", "bad"});  // the count decides first
         imp.sheets.push_back({"T", uuid_n(1), more});
         return A{imp};
       }(),
       "an import has too many populated cells"},
      {"import one byte over 8 MiB",
       [] {
         // Sheet S carries 256 × 32768 = 8,388,608 bytes, exactly 8 MiB. The single "x" in sheet T
         // takes the total one byte over the limit.
         A::ImportSheets imp;
         std::vector<CellWrite> cells;
         for (std::uint32_t i = 0; i < 256; ++i) cells.push_back({i, 0, std::string(32768, 'x'), {}});
         imp.sheets.push_back({"S", uuid_n(0), cells});
         imp.sheets.push_back({"T", uuid_n(1), {{0, 0, "x", {}}}});
         return A{imp};
       }(),
       "imported cell input is too large"},
      {"import cell of 32769 bytes", A{A::ImportSheets{{{"S", kNewId, {{0, 0, std::string(32769, 'x'), {}}}}}}},
       "imported cell is outside the workbook bounds"},
      {"import cell off grid", A{A::ImportSheets{{{"S", kNewId, {{0, 1048576, "x", {}}}}}}}, "imported cell is outside the workbook bounds"},
      {"import format", A{A::ImportSheets{{{"S", kNewId, {{0, 0, "x", "currency:eur"}}}}}}, "imported cell format is invalid"},
      {"import repeated cell", A{A::ImportSheets{{{"S", kNewId, {{0, 0, "x", {}}, {0, 0, "y", {}}}}}}},
       "an imported sheet contains the same cell more than once"},
  };
  // The table is rebuilt on each call, so every test gets its own copies of the actions.
  return t;
}

// Each row runs against a fresh three-sheet workbook that holds one thread, kComment, on sheet 0.
// The rows that need kComment2 therefore find no thread.
TEST(Refusals, EveryMessageInCheckOrderAndNothingChanges) {
  for (const auto& r : refusals()) {
    auto doc = three_sheets();
    EXPECT_TRUE(put_comment(doc, 0, CommentRecord{kComment, "a", "b", {}, 0, 0, 0, 0, false}));
    // Committing first gives a clean baseline. After it, any pending operation, new head or dump
    // difference can only come from the refused action.
    doc.commit();
    const auto heads = doc.heads();
    const std::string before = dump(doc);
    const auto result = apply_action(doc, r.action);
    ASSERT_FALSE(result.has_value()) << r.what;
    // The error must equal a refusal with exactly this message; on mismatch the displayed text is
    // printed next to the label.
    EXPECT_EQ(result.error(), vorn_actions::ActionError::refused(r.message))
        << r.what << ": got \"" << result.error().display() << "\"";
    EXPECT_EQ(doc.pending_ops(), 0u) << r.what;
    EXPECT_EQ(doc.heads(), heads) << r.what;
    EXPECT_EQ(dump(doc), before) << r.what;
  }
}

// Kept out of the table because the table's workbook always has three sheets, while this refusal
// needs one.
TEST(Refusals, DeletingTheOnlySheetIsRefused) {
  auto doc = workbook({{"Only", kSheetA}});
  const auto heads = doc.heads();
  const auto result = apply_action(doc, A{A::DeleteSheet{0, kSheetA}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), vorn_actions::ActionError::refused("A workbook keeps at least one sheet"));
  EXPECT_EQ(doc.heads(), heads);
  EXPECT_EQ(sheet_count(doc), 1u);
}

// These cases are only validated, not applied. Each sits exactly on a limit that a row of the
// refusal table crosses by one.
TEST(Acceptances, LimitsAreInclusive) {
  std::vector<std::pair<const char*, A>> accepted = {
      {"stale position", A{A::SetCell{7, kSheetB, 16383, 1048575, std::string(32768, 'x'), "general"}}},
      {"SetCells 16384", A{A::SetCells{0, kSheetA, cells_in_row(16384)}}},
      {"name of 100 two-byte characters", A{A::AddSheet{repeat("é", 100), kNewId}}},
      {"name with blanks around", A{A::AddSheet{"  x  ", kNewId}}},
      {"upper-case UUID", A{A::AddSheet{"N", "DDDDDDDD-0000-4000-8000-000000000004"}}},
      {"chart title with a tab", A{A::PutChart{0, kSheetA, kChart, "a\tb", "column", 0, 0, 16383, 1048575}}},
      {"comment body of 4096 bytes", A{A::PutComment{0, kSheetA, kComment, 0, 0, 0, 0, "a", std::string(4096, 'b')}}},
      {"colour 5", A{A::SetSheetColor{0, kSheetA, 5u}}},
      {"no colour", A{A::SetSheetColor{0, kSheetA, std::nullopt}}},
      {"currency upper case", A{A::SetFormat{0, kSheetA, 0, 0, "currency:EUR"}}},
      {"InsertSheet between adjacent anchors", A{A::InsertSheet{9, kSheetB, kSheetA, "N", kNewId}}},
      {"RenameSheet to its own name in another case", A{A::RenameSheet{1, kSheetB, "TWO"}}},
      {"RenameSheet to its own name", A{A::RenameSheet{1, kSheetB, "Two"}}},
      {"AddSheet name that only contains another", A{A::AddSheet{"One 2", kNewId}}},
      {"import named like a sheet (it is renamed)", A{A::ImportSheets{{{"one", kNewId, {}}}}}},
      {"two imported sheets with the same cell",
       A{A::ImportSheets{{{"S", uuid_n(0), {{0, 0, "x", {}}}}, {"T", uuid_n(1), {{0, 0, "y", {}}}}}}}},
      {"import of 64 sheets",
       [] {
         A::ImportSheets imp;
         for (std::size_t i = 0; i < 64; ++i) imp.sheets.push_back({"S", uuid_n(i), {}});
         return A{imp};
       }()},
      {"import of exactly 8 MiB",
       [] {
         std::vector<CellWrite> cells;
         for (std::uint32_t i = 0; i < 256; ++i) cells.push_back({i, 0, std::string(32768, 'x'), {}});
         return A{A::ImportSheets{{{"S", kNewId, cells}}}};
       }()},
  };
  // A fresh workbook for each case; on failure the refusal text is printed next to the label.
  for (const auto& [what, action] : accepted) {
    auto doc = three_sheets();
    const auto result = validate_action(doc, action);
    EXPECT_TRUE(result.has_value()) << what << ": " << (result ? "" : result.error().display());
  }
  // Row and column limits: the last position that passes.
  auto doc = three_sheets();
  // These pass one position below the positions the refusal table rejects: insert row 1048574
  // versus 1048575, delete row 1048575 versus 1048576, and the same pattern for columns at
  // 16382/16383 and 16383/16384.
  EXPECT_TRUE(validate_action(doc, A{A::InsertRow{0, kSheetA, 1048574}}));
  EXPECT_TRUE(validate_action(doc, A{A::DeleteRow{0, kSheetA, 1048575}}));
  EXPECT_TRUE(validate_action(doc, A{A::InsertColumn{0, kSheetA, 16382}}));
  EXPECT_TRUE(validate_action(doc, A{A::DeleteColumn{0, kSheetA, 16383}}));
  // Without anchors, an insertion needs an empty workbook.
  automerge::Document empty;
  // An empty document accepts an anchorless insertion at any position, here 5.
  EXPECT_TRUE(validate_action(empty, A{A::InsertSheet{5, {}, {}, "First", kNewId}}));
}

// is_uuid accepts mixed-case hex in 8-4-4-4-12 groups. It rejects empty input, 35 digits, a
// non-hex digit, misplaced hyphens, braces, the urn prefix and the unhyphenated form.
TEST(Predicates, UuidForms) {
  EXPECT_TRUE(is_uuid("01234567-89ab-cdef-0123-456789ABCDEF"));
  for (const char* bad :
       {"", "01234567-89ab-cdef-0123-456789abcde", "01234567-89ab-cdef-0123-456789abcdeg",
        "0123456789ab-cdef-0123-456789abcdef-", "{01234567-89ab-cdef-0123-456789abcdef}",
        "urn:uuid:01234567-89ab-cdef-0123-456789abcdef", "0123456789abcdef0123456789abcdef"}) {
    EXPECT_FALSE(is_uuid(bad)) << bad;
  }
}

}  // namespace
}  // namespace tabrin::doc
