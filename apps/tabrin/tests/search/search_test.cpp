#include <gtest/gtest.h>

#include <thread>

#include "actions/resource_tree.hpp"
#include "search/workbook_index.hpp"
#include "search/workbook_search_provider.hpp"

namespace tabrin::search {
namespace {

using vorn_ui::search::SearchResult;

// The shell's sheet records, as far as the index reads them.
struct Cell {
  std::uint32_t col = 0, row = 0;
  std::string raw, display;
};
struct Sheet {
  std::string id, name;
  std::vector<Cell> cells;
};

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
    rebuild_index(handles, sheets);
  }
  std::vector<std::string> find(std::string_view q) { return titles(provider().search(q)); }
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
  EXPECT_EQ(find("D10"), (std::vector<std::string>{"Sales!D10"}));
  EXPECT_EQ(find("quarter"), (std::vector<std::string>{"Sales!D10"}));
}

TEST_F(Search, RefreshFollowsEditsRenamesAndRemovals) {
  const std::string b3_key = provider().search("84").at(0).key;
  // An edit shows up after the next refresh (the commit), and the old value no longer matches.
  sheets[0].cells[1] = {1, 2, "=A1*3", "126"};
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
  sheets[1].cells.pop_back();
  rebuild_index(handles, sheets);
  EXPECT_FALSE(provider().resolve(*hit.action_address()).has_value());
}

TEST_F(Search, SearchIsLimitedTo256) {
  std::vector<Sheet> many = {{"s", "Big", {}}};
  for (std::uint32_t r = 0; r < 600; ++r) many[0].cells.push_back({0, r, "apple", "apple"});
  rebuild_index(handles, many);
  EXPECT_EQ(provider().search("apple").size(), 256u);
  EXPECT_EQ(provider().search_limited("apple", 1000).size(), 600u);
}

// The runtime's search thread reads while the UI thread refreshes.
TEST_F(Search, ReadersDuringRefresh) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    const WorkbookSearchProvider p(handles);
    while (!stop) {
      for (const auto& h : p.search("cell")) (void)p.resolve(*h.action_address());
    }
  });
  for (int round = 0; round < 20; ++round) {
    std::vector<Sheet> s = {{"s", "Sheet", {}}};
    for (std::uint32_t r = 0; r < 50; ++r) s[0].cells.push_back({0, r + static_cast<std::uint32_t>(round), "cell", "cell"});
    rebuild_index(handles, s);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(provider().search_limited("cell", 1000).size(), 50u);
}

}  // namespace
}  // namespace tabrin::search
