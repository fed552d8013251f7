// Opening a large workbook: the first frame shows its cells while the search catalog fills on its
// own thread, and the filled catalog is what a full build from the sheet records gives, edits made
// meanwhile included.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "doc/writer.hpp"
#include "harness.hpp"
#include "search/workbook_index.hpp"

namespace tabrin::app {
namespace {

using testing::Harness;

std::vector<std::string> titles(const search::SearchHandles& handles, std::string_view query) {
  std::vector<std::string> out;
  for (const auto& hit : handles.catalog.search_limited(query, 1000)) out.push_back(hit.title);
  return out;
}

TEST(OpenWorkbook, FirstFrameShowsTheSheetAndTheCatalogFillsBehind) {
  constexpr std::uint32_t kRows = 1100;
  automerge::Document doc;
  ASSERT_TRUE(doc::add_default_sheet(doc, "Data"));
  for (std::uint32_t r = 0; r < kRows; ++r) {
    for (std::uint32_t c = 0; c < 5; ++c)
      ASSERT_TRUE(doc::set_cell_raw(doc, 0, c, r, c == 2 ? fmt::format("=A{}*2", r + 1) : fmt::format("{}", r * 10 + c)));
  }
  ASSERT_TRUE(doc::add_default_sheet(doc, "Notes"));
  ASSERT_TRUE(doc::set_cell_raw(doc, 1, 0, 0, "memo"));
  Harness h = Harness::with_document(std::move(doc));
  EXPECT_EQ(h.app->grid().inputs.size(), kRows * 5) << "the first frame has the sheet's cells";
  EXPECT_EQ(h.shown("C1000"), "19980");

  h.type_at("B2", "pear");  // an edit that may land while the catalog still fills
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (h.app->catalog_filling() && std::chrono::steady_clock::now() < deadline) {
    h.frame();
    std::this_thread::yield();
  }
  ASSERT_FALSE(h.app->catalog_filling());
  h.frame();

  search::SearchHandles reference;
  search::rebuild_index(reference, h.app->sheet_records());
  const search::SearchHandles& filled = h.app->search_handles();
  EXPECT_EQ(filled.catalog.stats()->entries, reference.catalog.stats()->entries);
  EXPECT_EQ(filled.keys->keys, reference.keys->keys);
  EXPECT_EQ(filled.cells->cells, reference.cells->cells);
  for (const char* query : {"pear", "memo", "Data!C1000", "19980", "=A7*2", "notes"})
    EXPECT_EQ(titles(filled, query), titles(reference, query)) << query;
  EXPECT_EQ(titles(filled, "pear"), std::vector<std::string>{"Data!B2"});
  EXPECT_EQ(titles(filled, "11"), titles(reference, "11"));
}

}  // namespace
}  // namespace tabrin::app
