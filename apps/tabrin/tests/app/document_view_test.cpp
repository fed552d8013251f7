// The document view on its own, over a document and a grid of the test's: a quick edit it cannot
// take changes nothing and the next commit catches up; and the resource calls read the document
// they are handed, not one lent to an earlier call.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "actions/action.hpp"
#include "app/document_view.hpp"
#include "app/sample_workbook.hpp"
#include "doc/apply.hpp"
#include "doc/reader.hpp"
#include "grid/grid_view.hpp"
#include "harness.hpp"
#include "vorn_ui/client_endpoint.hpp"

namespace tabrin::app {
namespace {

using actions::TabrinAction;

// What a commit leaves in the view and the grid.
struct Installed {
  std::vector<std::string> names;
  std::vector<SheetRecord> records;
  std::optional<CommitKey> key;
  std::optional<Heads> committed;
  formula::RawInputs inputs;
  grid::CellFormats formats;
  formula::ValueMap values;
  bool operator==(const Installed&) const = default;
};

Installed installed(const DocumentView& view, const grid::GridView& grid) {
  return Installed{view.sheet_names(),     view.sheet_records(), view.commit_key(), view.committed_heads(),
                   grid.inputs,            grid.formats,         grid.values};
}

struct ViewFixture {
  automerge::Document doc;
  DocumentView view;
  grid::GridView grid;
  model::Locale locale{};

  ViewFixture() {
    EXPECT_TRUE(write_sample_workbook(doc));
    EXPECT_TRUE(view.commit(doc, grid, locale));
  }
  std::string sheet_id(std::size_t pos) { return doc::sheet_resource_id(doc, pos).value(); }
  void apply(const TabrinAction& action) { ASSERT_TRUE(doc::apply_action(doc, action)); }
};

TEST(DocumentView, CommitInstallsOnlyWhenTheHeadsOrTheSheetMoved) {
  ViewFixture f;
  const CommitCounters before = f.view.commit_counters();
  EXPECT_FALSE(f.view.commit(f.doc, f.grid, f.locale));
  f.view.set_active_sheet(7);  // past the last sheet: the commit clamps it
  EXPECT_TRUE(f.view.commit(f.doc, f.grid, f.locale));
  EXPECT_EQ(f.view.active_sheet(), 1u);
  EXPECT_EQ(f.view.active_sheet_name(), "Sales");
  EXPECT_EQ(f.view.commit_counters().workbook_rereads, before.workbook_rereads);
  EXPECT_EQ(f.view.commit_counters().sheet_installs, before.sheet_installs + 1);
  EXPECT_FALSE(f.view.commit(f.doc, f.grid, f.locale));
}

// An edit the quick path cannot take leaves the view and the grid exactly as they were (the grid's
// cells are not half moved out), and the next commit rereads to what a new view reads.
TEST(DocumentView, AQuickEditItCannotTakeChangesNothing) {
  struct Case {
    const char* name;
    // Writes the document; returns the action to offer, with the heads from just before it.
    std::function<std::pair<Heads, TabrinAction>(ViewFixture&)> edit;
  };
  const std::vector<Case> cases{
      {"a cell on another sheet",
       [](ViewFixture& f) {
         auto a = TabrinAction::set_cell(1, f.sheet_id(1), 0, 1, "Northwest", std::nullopt);
         Heads heads = f.doc.heads();
         f.apply(a);
         return std::pair{heads, a};
       }},
      {"not a cell edit",
       [](ViewFixture& f) {
         auto a = TabrinAction::rename_sheet(0, f.sheet_id(0), "Plan");
         Heads heads = f.doc.heads();
         f.apply(a);
         return std::pair{heads, a};
       }},
      {"after a change from elsewhere",
       [](ViewFixture& f) {
         f.apply(TabrinAction::set_cell(0, f.sheet_id(0), 1, 1, "5000", std::nullopt));  // B2, not committed
         auto a = TabrinAction::set_cell(0, f.sheet_id(0), 2, 1, "7", std::nullopt);     // C2
         Heads heads = f.doc.heads();
         f.apply(a);
         return std::pair{heads, a};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewFixture f;
    const Installed before = installed(f.view, f.grid);
    const CommitCounters counts = f.view.commit_counters();
    const auto [heads_before, action] = c.edit(f);
    EXPECT_FALSE(f.view.commit_quick_edit(f.doc, f.grid, f.locale, heads_before, action));
    EXPECT_EQ(installed(f.view, f.grid), before);
    EXPECT_EQ(f.view.commit_counters().quick_commits, counts.quick_commits);

    EXPECT_TRUE(f.view.commit(f.doc, f.grid, f.locale));
    EXPECT_EQ(f.view.commit_counters().workbook_rereads, counts.workbook_rereads + 1);
    DocumentView fresh;
    grid::GridView fresh_grid;
    ASSERT_TRUE(fresh.commit(f.doc, fresh_grid, f.locale));
    EXPECT_EQ(installed(f.view, f.grid), installed(fresh, fresh_grid));
  }
}

// The runtime hands the document to each resource call; the answer is read from that document,
// whatever was handed to the calls before.
TEST(DocumentView, ResourceCallsReadTheDocumentTheyAreHanded) {
  testing::Harness h = testing::Harness::sample();
  const std::string sales = h.app->sheet_id_at(1);
  automerge::Document with_chart = h.doc().fork();
  ASSERT_TRUE(doc::apply_action(with_chart, TabrinAction::new_chart(1, sales, "Q1", false, 0, 0, 1, 3)));
  automerge::Document without_sales = h.doc().fork();
  ASSERT_TRUE(doc::apply_action(without_sales, TabrinAction::DeleteSheet{1, sales}));

  namespace endpoint = vorn_ui::client_endpoint;
  const auto listing = endpoint::parse_request(R"({"id": "r1", "resources": "actions"})");
  const auto resolve = endpoint::parse_request(R"({"id": "r2", "resolve": "tabrin.sheet:)" + sales + R"("})");
  ASSERT_TRUE(listing && resolve);
  const auto lists_chart = [&](automerge::Document& doc) {
    return endpoint::resource_reply(*listing, *h.app, doc).find("Q1 | column | A1:B4") != std::string::npos;
  };
  const auto resolves_sales = [&](automerge::Document& doc) {
    return endpoint::resource_reply(*resolve, *h.app, doc).find(R"("result":"resource")") != std::string::npos;
  };
  EXPECT_TRUE(lists_chart(with_chart));
  EXPECT_FALSE(lists_chart(h.doc()));
  EXPECT_TRUE(lists_chart(with_chart));
  EXPECT_FALSE(resolves_sales(without_sales));
  EXPECT_TRUE(resolves_sales(h.doc()));
  EXPECT_FALSE(resolves_sales(without_sales));
}

}  // namespace
}  // namespace tabrin::app
