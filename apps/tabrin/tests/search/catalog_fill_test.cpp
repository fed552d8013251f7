// Large catalog refreshes on their own thread: the catalog they leave, the refreshes asked for
// while they run, and searches that arrive before the catalog is complete.
#include "search/catalog_fill.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "search/workbook_search_provider.hpp"

namespace tabrin::search {
namespace {

using vorn_ui::search::SearchResult;

struct Cell {
  std::uint32_t col = 0, row = 0;
  std::string raw, display;
};
struct Sheet {
  std::string id, name;
  std::vector<Cell> cells;
};
using Book = std::vector<Sheet>;
using Fill = CatalogFill<Book>;

// Thread starts that keep the body for the test to run when it chooses, or refuse.
std::vector<std::move_only_function<void()>> held;
void hold(std::move_only_function<void()> run) { held.push_back(std::move(run)); }
void refuse(std::move_only_function<void()>) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }
void run_held() {
  auto bodies = std::move(held);
  held.clear();
  for (auto& body : bodies) body();
}

// A sheet of more cells than a refresh enters on the calling thread, and a small one.
Book big_book() {
  Book book{{"s-data", "Data", {}}, {"s-notes", "Notes", {{0, 0, "memo", "memo"}, {1, 3, "=2*21", "42"}}}};
  for (std::uint32_t i = 0; i < Fill::kBackgroundCells + 100; ++i)
    book[0].cells.push_back({i % 5, i / 5, "v" + std::to_string(i), "v" + std::to_string(i)});
  return book;
}

// What a client can observe of the catalog: figures, keys, the cell map and ranked answers.
struct Observed {
  vorn_ui::search::SearchStats stats;
  std::unordered_set<std::string> keys;
  std::unordered_map<std::string, CellTarget> cells;
  std::vector<std::vector<SearchResult>> results;
  bool operator==(const Observed&) const = default;
};

Observed observe(const SearchHandles& handles) {
  Observed out;
  out.stats = handles.catalog.stats().value();
  out.keys = handles.keys->keys;
  out.cells = handles.cells->cells;
  for (const char* q : {"data", "notes", "memo", "42", "v4", "v4100", "pear", "b4", "e1"})
    out.results.push_back(handles.catalog.search_limited(q, 1000));
  return out;
}

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(CatalogFill, LargeRefreshRunsOnItsThreadAndLeavesAFullBuild) {
  const Book book = big_book();
  SearchHandles full, filled;
  rebuild_index(full, book);
  {
    Fill fill(hold);
    fill.refresh(filled, {}, book);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(fill.pending());
    EXPECT_EQ(filled.catalog.stats()->entries, 0u) << "nothing entered on the calling thread";
    fill.poll(filled, book);
    EXPECT_TRUE(fill.pending()) << "the fill has not run yet";
    run_held();
    fill.poll(filled, book);
    EXPECT_FALSE(fill.pending());
  }
  EXPECT_TRUE(observe(filled) == observe(full));

  // Small refreshes, and every refresh when no thread can be started, happen at once.
  const Book small{book[1]};
  for (const auto start : {hold, refuse}) {
    SearchHandles handles, reference;
    rebuild_index(reference, start == hold ? small : book);
    Fill fill(start);
    fill.refresh(handles, {}, start == hold ? small : book);
    EXPECT_TRUE(held.empty());
    EXPECT_FALSE(fill.pending());
    EXPECT_TRUE(observe(handles) == observe(reference));
  }
}

// The window keeps committing while the catalog fills: its refreshes are skipped while the fill
// runs and caught up afterwards, on the fill thread again when the catch-up is large.
TEST(CatalogFill, RefreshesDuringTheFillAreCaughtUp) {
  struct Case {
    const char* name;
    std::function<void(Book&)> edit;
    std::size_t catch_up_threads;
  };
  const std::vector<Case> cases{
      {"cells edited, added and cleared, a small sheet renamed",
       [](Book& b) {
         b[0].cells[7].display = "pear";
         b[0].cells.erase(b[0].cells.begin() + 3);
         b[1].name = "Memo";
         b[1].cells.push_back({4, 9, "pear", "pear"});
       },
       0},
      {"the large sheet renamed", [](Book& b) { b[0].name = "Figures"; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Book book = big_book();
    Book edited = book;
    c.edit(edited);
    SearchHandles full, filled;
    rebuild_index(full, book);
    rebuild_index(full, edited);

    Fill fill(hold);
    fill.refresh(filled, {}, book);
    ASSERT_EQ(held.size(), 1u);
    // The window's refreshes, as a commit makes them, while the fill runs.
    refresh_index(filled, book, edited);
    refresh_cells(filled, edited[1], std::vector<model::CellPos>{{4, 9}});
    EXPECT_EQ(filled.catalog.stats()->entries, 0u);
    run_held();
    fill.poll(filled, edited);
    EXPECT_EQ(held.size(), c.catch_up_threads);
    run_held();
    fill.poll(filled, edited);
    EXPECT_FALSE(fill.pending());
    EXPECT_TRUE(observe(filled) == observe(full));
  }
}

TEST(CatalogFill, SearchesWaitForTheFill) {
  const Book book = big_book();
  SearchHandles handles;
  Fill fill(hold);
  fill.refresh(handles, {}, book);
  ASSERT_EQ(held.size(), 1u);
  std::vector<SearchResult> hits;
  std::thread searcher([&] { hits = WorkbookSearchProvider(handles).search("v4100"); });
  ASSERT_TRUE(eventually([&] { return handles.fill->waiters() == 1; }));
  run_held();
  searcher.join();
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].title, "Data!A821");
  fill.poll(handles, book);
}

}  // namespace
}  // namespace tabrin::search
