// Applying an import in the window: a refused or failed import leaves the workbook as it was, and a
// large one ends on the imported sheet with its cells searchable, an open cell edit kept.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/interchange_jobs.hpp"
#include "harness.hpp"
#include "search/workbook_index.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

fs::path temp_dir() {
  char pattern[] = "/tmp/tabrin-import-apply-XXXXXX";
  return fs::path(::mkdtemp(pattern));
}

// Runs frames until the import's job and catalog work are over (or a minute passes).
bool settle(Harness& h) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    h.frame();
    if (!h.app->interchange().busy() && !h.app->catalog_filling()) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(ImportApply, AFailedImportLeavesTheWorkbookAsItWas) {
  const fs::path dir = temp_dir();
  std::string too_many;
  for (int r = 0; r < 6554; ++r) too_many += "1,2,3,4,5,6,7,8,9,10\n";  // 65,540 cells
  struct Case {
    const char* file;
    std::string content;
    const char* status;
  };
  std::string large;  // built and refused on the import's own thread
  for (int r = 0; r < 1000; ++r) large += "1,2,3,4,5\n";
  const std::vector<Case> cases{
      {"bad\x01name.csv", "a,b\n1,2\n",
       "Spreadsheet operation failed: imported sheet name is empty, too long, or contains control characters"},
      {"bad\x01large.csv", large,
       "Spreadsheet operation failed: imported sheet name is empty, too long, or contains control characters"},
      {"big.csv", too_many, "Spreadsheet .csv operation failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ofstream(dir / c.file) << c.content;
    Harness h = Harness::sample();
    h.type_at("A20", "kept");
    h.app->settle_search();
    const auto heads = h.doc().heads();
    const auto names = h.app->sheet_names();
    const auto records = h.app->sheet_records();
    const auto entries = h.app->search_handles().catalog.stats()->entries;
    ASSERT_TRUE(h.app->start_interchange(h.doc(), Direction::Import, InterchangeFormat::Csv, dir / c.file));
    ASSERT_TRUE(settle(h));
    EXPECT_TRUE(h.app->status().starts_with(c.status)) << h.app->status();
    EXPECT_EQ(h.doc().heads(), heads);
    EXPECT_EQ(h.app->sheet_names(), names);
    EXPECT_EQ(h.app->sheet_records(), records);
    EXPECT_EQ(h.app->active_sheet(), 0u);
    EXPECT_EQ(h.app->search_handles().catalog.stats()->entries, entries);
  }
  fs::remove_all(dir);
}

// A large import is written on its own thread and taken over; when a cell is being edited as it
// arrives, or the document moved on while it was written, it is applied on the window's thread.
// It becomes the active sheet, shown from A1, unless a cell is being edited: then the edit stays
// open where it was typed and the status says where the cells went.
TEST(ImportApply, LargeImportEndsOnTheImportedSheet) {
  const fs::path dir = temp_dir();
  {
    std::ofstream out(dir / "figures.csv");
    for (int r = 1; r <= 1000; ++r) out << r << ",item " << r << ",=A" << r << "*2,$" << r << ",x\n";
  }
  enum class Meanwhile { Nothing, Editing, Typed };
  for (const Meanwhile meanwhile : {Meanwhile::Nothing, Meanwhile::Editing, Meanwhile::Typed}) {
    SCOPED_TRACE(static_cast<int>(meanwhile));
    Harness h = Harness::sample();
    const std::size_t sheets = h.app->sheet_names().size();
    ASSERT_TRUE(h.app->start_interchange(h.doc(), Direction::Import, InterchangeFormat::Csv, dir / "figures.csv"));
    if (meanwhile == Meanwhile::Editing) {
      h.app->grid().select_cell(0, 30);
      h.app->grid().begin_edit(std::string("typed"));
    } else if (meanwhile == Meanwhile::Typed) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!h.app->interchange().state().applying && std::chrono::steady_clock::now() < deadline) h.frame();
      ASSERT_TRUE(h.app->interchange().state().applying) << "written on its own thread";
      h.type_at("A31", "typed");  // before the frame that takes the written import
    }
    const bool editing = meanwhile != Meanwhile::Nothing;
    ASSERT_TRUE(settle(h));
    ASSERT_EQ(h.app->sheet_names().size(), sheets + 1);
    if (meanwhile == Meanwhile::Editing) {
      EXPECT_EQ(h.app->status(),
                "Imported 5000 cells from .csv figures.csv into sheet figures; Control+K opens it");
      EXPECT_EQ(h.app->active_sheet(), 0u);
      ASSERT_TRUE(h.app->grid().editor);
      EXPECT_EQ(h.app->grid().editor->text, "typed");
      std::vector<grid::GridInput> typed;
      h.app->grid().commit_edit(typed);
      ASSERT_TRUE(h.app->apply_typed_inputs(h.doc(), typed));
      EXPECT_EQ(h.app->sheet_records()[0].cells.back().raw, "typed");
      ASSERT_TRUE(h.app->switch_sheet(h.doc(), sheets));
      ASSERT_TRUE(settle(h));
      h.app->settle_search();
    } else {
      EXPECT_EQ(h.app->status(), "Imported 5000 cells from .csv figures.csv");
    }
    EXPECT_EQ(h.app->active_sheet(), sheets);
    EXPECT_EQ(h.app->grid().selection_label(), "A1");
    EXPECT_EQ(h.shown("C1000"), "2000");
    EXPECT_EQ(h.raw("D7"), "$7");
    EXPECT_EQ(h.app->commit_key()->heads, h.doc().heads());
    EXPECT_EQ(h.app->sheet_records()[0].cells.back().raw, editing ? "typed" : "0.18");
    search::SearchHandles reference;
    search::rebuild_index(reference, h.app->sheet_records());
    EXPECT_EQ(h.app->search_handles().keys->keys, reference.keys->keys);
    EXPECT_EQ(h.app->search_handles().cells->cells, reference.cells->cells);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tabrin::app
