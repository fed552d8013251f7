/*
 * Tests the workbook search index that rebuild_index, refresh_index and refresh_cells keep in a
 * SearchHandles, read through WorkbookSearchProvider. Sheets and cells are minimal records holding
 * raw input and shown text; each sheet becomes one entry and each non-empty cell one entry titled
 * Name!Ref, whose key holds the sheet id and the zero-based column and row, so a rename changes
 * titles but not keys. The Search fixture indexes two sheets, seven entries in all, and tests edit
 * those records and rebuild. SearchRefresh checks that the incremental refreshes leave exactly
 * what a full rebuild leaves, comparing everything Observed captures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <thread>

#include "actions/resource_tree.hpp"
#include "search/workbook_index.hpp"
#include "search/workbook_search_provider.hpp"

namespace tabrin::search {
namespace {

using vorn_ui::search::SearchResult;

// The shell's sheet records, as far as the index reads them.
struct Cell {
  // Zero-based: col 1, row 2 is shown as B3 and keyed as 1:2.
  std::uint32_t col = 0, row = 0;
  // Both fields are searchable, which is why "84" and "A1*2" each find B3.
  std::string raw, display;
};
struct Sheet {
  std::string id, name;
  std::vector<Cell> cells;
};

// Keeps result order, so comparisons also check ranking.
std::vector<std::string> titles(const std::vector<SearchResult>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.title);
  return out;
}

class Search : public ::testing::Test {
 protected:
  Search() {
    sheets = {{"s-budget", "Budget", {{0, 0, "Rent", "Rent"}, {1, 2, "=A1*2", "84"}, {2, 2, "42", "42"}}},
              {"s-sales", "Sales", {{0, 0, "Region", "Region"}, {3, 9, "quarterly", "quarterly"}}}};
    // Two sheets plus three and two cells make the seven entries checked below.
    rebuild_index(handles, sheets);
  }
  std::vector<std::string> find(std::string_view q) { return titles(provider().search(q)); }
  // A new provider over the same handles on each call, so every search sees whatever the last
  // rebuild left there.
  WorkbookSearchProvider provider() const { return WorkbookSearchProvider(handles); }
  std::vector<Sheet> sheets;
  SearchHandles handles;
};

TEST_F(Search, EntriesOfSheetsAndCells) {
  const auto hits = provider().search("budget");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].title, "Budget");
  EXPECT_EQ(hits[0].group, "Sheets");
  EXPECT_EQ(hits[0].detail, std::nullopt);
  EXPECT_EQ(hits[0].action_address(), actions::open_sheet_address("s-budget"));

  const auto b3 = provider().search("Budget!B3");
  ASSERT_FALSE(b3.empty());
  EXPECT_EQ(b3[0].title, "Budget!B3");
  EXPECT_EQ(b3[0].group, "Sheet cells");
  // The detail shows the shown value, then the raw input when it differs; C3, where both are "42",
  // shows only one.
  EXPECT_EQ(b3[0].detail, "84 \u00b7 =A1*2");
  EXPECT_EQ(b3[0].key, "\x01" "action" "\x1f" "tabrin.cell:s-budget:1:2#open");
  const auto c3 = provider().search("Budget!C3");
  ASSERT_FALSE(c3.empty());
  EXPECT_EQ(c3[0].detail, "42");
  EXPECT_EQ(provider().name(), "Tabrin");
  EXPECT_EQ(provider().stats()->entries, 7u);
}

TEST_F(Search, FindsACellByValueFormulaAndName) {
  EXPECT_EQ(find("84"), (std::vector<std::string>{"Budget!B3"}));
  EXPECT_EQ(find("A1*2"), (std::vector<std::string>{"Budget!B3"}));
  // D10 is found by its reference alone: col 3, row 9.
  EXPECT_EQ(find("D10"), (std::vector<std::string>{"Sales!D10"}));
  EXPECT_EQ(find("quarter"), (std::vector<std::string>{"Sales!D10"}));
}

TEST_F(Search, RefreshFollowsEditsRenamesAndRemovals) {
  const std::string b3_key = provider().search("84").at(0).key;
  // An edit shows up after the next refresh (the commit), and the old value no longer matches.
  sheets[0].cells[1] = {1, 2, "=A1*3", "126"};
  // Editing the records alone changes nothing; the index still holds the old values until rebuilt.
  EXPECT_EQ(find("126"), std::vector<std::string>{});
  rebuild_index(handles, sheets);
  EXPECT_EQ(find("126"), (std::vector<std::string>{"Budget!B3"}));
  EXPECT_EQ(find("84"), std::vector<std::string>{});
  // A rename changes titles, not keys.
  sheets[0].name = "Plan";
  rebuild_index(handles, sheets);
  const auto renamed = provider().search("126");
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0].title, "Plan!B3");
  EXPECT_EQ(renamed[0].key, b3_key);
  // A removed sheet's entries all disappear; a resolve of its cells gives none.
  const auto address = *renamed[0].action_address();
  ASSERT_TRUE(provider().resolve(address).has_value());
  sheets.erase(sheets.begin());
  rebuild_index(handles, sheets);
  EXPECT_EQ(find("Plan"), std::vector<std::string>{});
  EXPECT_EQ(find("126"), std::vector<std::string>{});
  EXPECT_EQ(find("Rent"), std::vector<std::string>{});
  // Only Sales remains: its sheet entry and two cells.
  EXPECT_EQ(provider().stats()->entries, 3u);
  EXPECT_FALSE(provider().resolve(address).has_value());
}

TEST_F(Search, ResolveOnlyCellHitsWithTheirOwnAddress) {
  const auto hit = provider().search("quarterly").at(0);
  const auto resource = provider().resolve(*hit.action_address());
  ASSERT_TRUE(resource.has_value());
  EXPECT_EQ(resource->id, "tabrin.cell:s-sales:3:9");
  EXPECT_EQ(resource->label, "D10");
  EXPECT_EQ(resource->actions.at(0).id, "open");
  // Another action of the cell, a sheet hit, or a cell cleared since: none.
  EXPECT_FALSE(provider().resolve({"tabrin.cell:s-sales:3:9", "edit"}).has_value());
  EXPECT_FALSE(provider().resolve(actions::open_sheet_address("s-sales")).has_value());
  // Removes D10, so the earlier hit's address no longer resolves after the rebuild.
  sheets[1].cells.pop_back();
  rebuild_index(handles, sheets);
  EXPECT_FALSE(provider().resolve(*hit.action_address()).has_value());
}

TEST_F(Search, SearchIsLimitedTo256) {
  std::vector<Sheet> many = {{"s", "Big", {}}};
  for (std::uint32_t r = 0; r < 600; ++r) many[0].cells.push_back({0, r, "apple", "apple"});
  rebuild_index(handles, many);
  // Plain search stops at 256 hits; search_limited raises the cap, here above the 600 matches.
  EXPECT_EQ(provider().search("apple").size(), 256u);
  EXPECT_EQ(provider().search_limited("apple", 1000).size(), 600u);
}

// The runtime's search thread reads while the UI thread refreshes.
TEST_F(Search, ReadersDuringRefresh) {
  std::atomic<bool> stop{false};
  // The reader has its own provider over the shared handles and keeps searching and resolving
  // while the main thread rebuilds.
  std::thread reader([&] {
    const WorkbookSearchProvider p(handles);
    while (!stop) {
      for (const auto& h : p.search("cell")) (void)p.resolve(*h.action_address());
    }
  });
  for (int round = 0; round < 20; ++round) {
    std::vector<Sheet> s = {{"s", "Sheet", {}}};
    // Each round shifts the rows by the round number, so every rebuild changes the cell entries.
    for (std::uint32_t r = 0; r < 50; ++r) s[0].cells.push_back({0, r + static_cast<std::uint32_t>(round), "cell", "cell"});
    rebuild_index(handles, s);
  }
  stop = true;
  reader.join();
  // After the last round exactly that round's 50 cells remain.
  EXPECT_EQ(provider().search_limited("cell", 1000).size(), 50u);
}

// Everything a refresh leaves behind that a client can observe: catalog figures, keys, the cell
// map and the ranked results of a set of queries.
struct Observed {
  vorn_ui::search::SearchStats stats;
  std::unordered_set<std::string> keys;
  std::unordered_map<std::string, CellTarget> cells;
  std::vector<std::vector<SearchResult>> results;
  bool operator==(const Observed&) const = default;
};

Observed observe(const SearchHandles& handles) {
  Observed out;
  // value() assumes the catalog reports stats, which every handle built by rebuild_index does in
  // these tests.
  out.stats = handles.catalog.stats().value();
  out.keys = handles.keys->keys;
  out.cells = handles.cells->cells;
  // The queries cover sheet names, values, formulas, references and text the edits add, searched
  // with a cap of 1000 so the 256 limit hides no difference.
  for (const char* q : {"budget", "sales", "plan", "rent", "84", "126", "42", "b3", "a1", "d10", "quarter", "region",
                        "new", "x", "=", "sheet", "1", "apple"})
    out.results.push_back(handles.catalog.search_limited(q, 1000));
  return out;
}

// Orders by row, then by column within a row.
bool row_major(const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; }

// Sets a cell of a sheet record (empty raw input clears it), keeping the entries sorted.
void put(Sheet& sheet, std::uint32_t col, std::uint32_t row, std::string raw, std::string shown) {
  // Removes any cell already at that position, so put replaces rather than duplicates.
  std::erase_if(sheet.cells, [&](const Cell& c) { return c.col == col && c.row == row; });
  if (!raw.empty()) sheet.cells.push_back({col, row, std::move(raw), std::move(shown)});
  // The new cell was pushed to the end, so the records are sorted again into row-major order.
  std::sort(sheet.cells.begin(), sheet.cells.end(), row_major);
}

// The incremental refreshes must leave exactly what a full rebuild leaves, over a run of edits:
// the same figures (so the same revision and entry numbers), keys, cell map and ranked results.
TEST(SearchRefresh, IncrementalRefreshMatchesAFullRebuild) {
  struct Edit {
    const char* name;
    std::function<void(std::vector<Sheet>&)> apply;
    // The cells of sheet 0 the edit may have changed, when it changed nothing else (else empty).
    std::vector<model::CellPos> touched;
  };
  const std::vector<Edit> edits{
      {"a typed cell", [](auto& s) { put(s[0], 4, 4, "apple", "apple"); }, {{4, 4}}},
      {"an overwrite with a new shown value", [](auto& s) { put(s[0], 1, 2, "=A1*3", "126"); }, {{1, 2}}},
      {"a dependent shown anew", [](auto& s) { put(s[0], 2, 2, "42", "$42.00"); }, {{2, 2}}},
      {"the overwrite undone", [](auto& s) { put(s[0], 1, 2, "=A1*2", "84"); }, {{1, 2}}},
      {"a cleared cell", [](auto& s) { put(s[0], 0, 0, "", ""); }, {{0, 0}}},
      {"a cleared cell typed again", [](auto& s) { put(s[0], 0, 0, "Rent", "Rent"); }, {{0, 0}}},
      {"several new cells at once",
       [](auto& s) {
         put(s[0], 7, 1, "new x", "new x");
         put(s[0], 0, 1, "new y", "new y");
         put(s[0], 3, 0, "1", "1");
       },
       {{3, 0}, {0, 1}, {7, 1}}},
      {"a cell touched but unchanged", [](auto&) {}, {{1, 2}, {9, 9}}},
      {"a renamed sheet", [](auto& s) { s[0].name = "Plan"; }, {}},
      {"an added sheet", [](auto& s) { s.insert(s.begin() + 1, Sheet{"s-new", "Sheet3", {{0, 0, "x", "x"}}}); }, {}},
      {"a moved sheet", [](auto& s) { std::rotate(s.begin(), s.begin() + 1, s.end()); }, {}},
      {"a removed sheet", [](auto& s) { s.erase(s.begin()); }, {}},
      {"a sheet added under a removed sheet's name", [](auto& s) {
         s.push_back(Sheet{"s-other", "Sheet3", {{0, 0, "apple", "apple"}, {1, 0, "=1", "1"}}});
       }, {}},
      {"everything at once", [](auto& s) {
         s[0].name = "Sales 2";
         put(s[1], 0, 0, "", "");
         put(s[1], 5, 5, "apple pie", "apple pie");
         s.push_back(Sheet{"s-last", "Last", {{2, 3, "region", "region"}}});
         std::swap(s[0], s[1]);
       }, {}},
      {"all sheets removed", [](auto& s) { s.clear(); }, {}},
  };
  std::vector<Sheet> sheets = {{"s-budget", "Budget", {{0, 0, "Rent", "Rent"}, {1, 2, "=A1*2", "84"}, {2, 2, "42", "42"}}},
                               {"s-sales", "Sales", {{0, 0, "Region", "Region"}, {3, 9, "quarterly", "quarterly"}}}};
  // full is rebuilt from scratch each step, diffed refreshes from the before and after records,
  // and touched refreshes only the listed cells of sheet 0 whenever the edit names any.
  SearchHandles full, diffed, touched;
  rebuild_index(full, sheets);
  rebuild_index(diffed, sheets);
  rebuild_index(touched, sheets);
  for (const auto& edit : edits) {
    const std::vector<Sheet> before = sheets;
    edit.apply(sheets);
    rebuild_index(full, sheets);
    // before is copied before the edit runs, so the refresh sees both states.
    refresh_index(diffed, before, sheets);
    const Observed expected = observe(full);
    EXPECT_TRUE(observe(diffed) == expected) << edit.name;
    if (!edit.touched.empty()) {
      refresh_cells(touched, sheets[0], std::span<const model::CellPos>(edit.touched));
      EXPECT_TRUE(observe(touched) == expected) << edit.name;
    } else {
      // Keeps touched in step for later edits when this edit could not be refreshed cell by cell.
      refresh_index(touched, before, sheets);
    }
  }
  // The last edit removes every sheet, leaving no entries.
  EXPECT_EQ(full.catalog.stats()->entries, 0u);
}

// Two sheets with one identity (their keys collide): the refresh falls back to a full rebuild.
TEST(SearchRefresh, SharedSheetIdentitiesFallBackToAFullRebuild) {
  // Both sheets have the id "s", so their keys collide.
  std::vector<Sheet> sheets = {{"s", "One", {{0, 0, "apple", "apple"}}}, {"s", "Two", {{0, 0, "pear", "pear"}}}};
  SearchHandles full, diffed;
  rebuild_index(full, sheets);
  rebuild_index(diffed, sheets);
  const std::vector<Sheet> before = sheets;
  put(sheets[1], 1, 1, "plum", "plum");
  rebuild_index(full, sheets);
  refresh_index(diffed, before, sheets);
  EXPECT_TRUE(observe(diffed) == observe(full));
}

}  // namespace
}  // namespace tabrin::search
