// Commit and the cached view: the commit key skips work, changes from elsewhere are seen, sheet
// switches read only the new sheet, and the quick path after a typed edit installs exactly what a
// full reread installs.
#include <gtest/gtest.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "actions/action.hpp"
#include "doc/apply.hpp"
#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "harness.hpp"
#include "search/workbook_index.hpp"

namespace tabrin::app {
namespace {

using testing::Harness;

// Everything commit installs, for comparing two ways of getting there.
struct Snapshot {
  std::vector<std::string> names;
  std::vector<SheetRecord> records;
  formula::RawInputs inputs;
  grid::CellFormats formats;
  formula::ValueMap values;
  std::optional<CommitKey> key;
  std::optional<Heads> committed;
  std::vector<doc::ChartRecord> charts;
  std::vector<doc::CommentRecord> comments;
  model::WorkbookSettings settings;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const TabrinApp& app) {
  return Snapshot{app.sheet_names(),        app.sheet_records(),  app.grid().inputs,
                  app.grid().formats,       app.grid().values,    app.commit_key(),
                  app.committed_heads(),    app.charts(),         app.comments(),
                  app.workbook_settings()};
}

// Another client's edit: straight through the action handler, past the shell.
void edit_elsewhere(automerge::Document& doc, std::size_t sheet, std::uint32_t col, std::uint32_t row,
                    std::string raw) {
  const auto id = doc::sheet_resource_id(doc, sheet).value();
  ASSERT_TRUE(doc::apply_action(doc, actions::TabrinAction::set_cell(sheet, id, col, row, std::move(raw), {})));
}

TEST(Commit, UnchangedHeadsAndSheetSkipAllWork) {
  Harness h = Harness::sample();
  const CommitCounters before = h.app->commit_counters();
  const Heads heads = h.doc().heads();
  for (int i = 0; i < 3; ++i) h.frame();
  EXPECT_EQ(h.app->commit_counters().workbook_rereads, before.workbook_rereads);
  EXPECT_EQ(h.app->commit_counters().sheet_installs, before.sheet_installs);
  // Reading the document for the view never writes it.
  EXPECT_EQ(h.doc().heads(), heads);
}

TEST(Commit, AChangeFromElsewhereIsSeenOnTheNextFrame) {
  Harness h = Harness::sample();
  edit_elsewhere(h.doc(), 0, 1, 1, "5000");  // B2
  // The inactive sheet too: its record must follow.
  edit_elsewhere(h.doc(), 1, 0, 1, "Northwest");  // Sales A2
  const auto rereads = h.app->commit_counters().workbook_rereads;
  h.frame();
  EXPECT_EQ(h.app->commit_counters().workbook_rereads, rereads + 1);
  EXPECT_DOUBLE_EQ(h.number("B2"), 5000);
  EXPECT_DOUBLE_EQ(h.number("E2"), 7400);  // =SUM(B2:D2) recalculated
  EXPECT_EQ(h.shown("E2"), "$7,400.00");
  const auto& sales = h.app->sheet_records()[1].cells;
  const auto a2 = std::find_if(sales.begin(), sales.end(), [](const CellEntry& e) { return e.col == 0 && e.row == 1; });
  ASSERT_NE(a2, sales.end());
  EXPECT_EQ(a2->raw, "Northwest");
}

TEST(Commit, SwitchingSheetsReadsOnlyTheNewSheet) {
  Harness h = Harness::sample();
  const CommitCounters before = h.app->commit_counters();
  h.app->switch_sheet(h.doc(), 1);
  EXPECT_EQ(h.app->commit_counters().workbook_rereads, before.workbook_rereads);
  EXPECT_EQ(h.app->commit_counters().sheet_installs, before.sheet_installs + 1);
  EXPECT_EQ(h.app->status(), "Sheet: Sales");
  EXPECT_EQ(h.app->grid().selection_label(), "A1");
  EXPECT_DOUBLE_EQ(h.number("F2"), 55500);
  // Past the last sheet: clamped.
  h.app->switch_sheet(h.doc(), 9);
  EXPECT_EQ(h.app->active_sheet(), 1u);
}

TEST(Commit, SwitchingSheetsAfterAChangeElsewhereRereadsTheWorkbook) {
  Harness h = Harness::sample();
  // The change arrives between two frames; the switch comes before the next update.
  edit_elsewhere(h.doc(), 1, 1, 1, "20000");  // Sales B2
  const auto rereads = h.app->commit_counters().workbook_rereads;
  h.app->switch_sheet(h.doc(), 1);
  EXPECT_EQ(h.app->commit_counters().workbook_rereads, rereads + 1);
  EXPECT_DOUBLE_EQ(h.number("F2"), 63500);
  EXPECT_EQ(h.app->committed_heads(), h.doc().heads());
  // The sheet records carry the change as well (search and identity lookups read them).
  const auto& sales = h.app->sheet_records()[1].cells;
  EXPECT_TRUE(std::any_of(sales.begin(), sales.end(),
                          [](const CellEntry& e) { return e.col == 1 && e.row == 1 && e.raw == "20000"; }));
}

TEST(Commit, SwitchingWhileEditingWritesTheEditToTheOldSheet) {
  Harness h = Harness::sample();
  h.app->grid().select_cell(0, 14);  // A15
  h.app->grid().begin_edit(std::string("note"));
  h.app->switch_sheet(h.doc(), 1);
  EXPECT_EQ(h.app->active_sheet(), 1u);
  EXPECT_EQ(doc::read_sheet(h.doc(), 0, model::Currency::USD).raw.at(doc::CellCoord{0, 14}), "note");
  EXPECT_FALSE(doc::read_sheet(h.doc(), 1, model::Currency::USD).raw.contains(doc::CellCoord{0, 14}));
}

TEST(Commit, StoredActivePositionPastTheLastSheetIsClamped) {
  automerge::Document doc;
  EXPECT_TRUE(doc::add_default_sheet(doc, "One"));
  EXPECT_TRUE(doc::add_default_sheet(doc, "Two"));
  Harness h = Harness::with_document(std::move(doc));
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"One", "Two"}));
  EXPECT_LT(h.app->active_sheet(), 2u);
}

// The quick path taken after the shell's own typed edit must leave exactly the caches a full
// reread leaves.
TEST(Commit, QuickPathAfterTypingMatchesAFullReread) {
  struct Case {
    const char* name;
    std::vector<grid::GridInput> inputs;
  };
  const std::vector<Case> cases{
      {"number into a currency cell", {grid::GridInput::cell("42", 1, 1)}},
      {"formula", {grid::GridInput::cell("=B2*3", 7, 1)}},
      {"formula reading currency cells", {grid::GridInput::cell("=B2+C2", 7, 2)}},
      {"percent (a new format)", {grid::GridInput::cell("12%", 1, 2)}},
      {"clearing a formatted cell", {grid::GridInput::cell("", 2, 2)}},
      {"text", {grid::GridInput::cell("hello", 0, 20)}},
      {"several with markers",
       {grid::GridInput::cell("1", 3, 3), grid::GridInput::marker(), grid::GridInput::cell("=D4*2", 3, 4),
        grid::GridInput::marker()}},
      {"a date", {grid::GridInput::cell("2024-03-05", 6, 2)}},
  };
  for (const auto& c : cases) {
    Harness h = Harness::sample();
    const auto quick = h.app->commit_counters().quick_commits;
    const auto rereads = h.app->commit_counters().workbook_rereads;
    h.type(c.inputs);
    EXPECT_EQ(h.app->commit_counters().quick_commits, quick + 1) << c.name;
    EXPECT_EQ(h.app->commit_counters().workbook_rereads, rereads) << c.name;
    const Snapshot fast = snapshot(*h.app);
    h.app->full_commit(h.doc());
    EXPECT_EQ(h.app->commit_counters().workbook_rereads, rereads + 1) << c.name;
    EXPECT_TRUE(fast == snapshot(*h.app)) << c.name;
    // And the next frame has nothing left to do.
    const auto installs = h.app->commit_counters().sheet_installs;
    h.frame();
    EXPECT_EQ(h.app->commit_counters().sheet_installs, installs) << c.name;
  }
}

TEST(Commit, QuickPathIsNotTakenOverAChangeFromElsewhere) {
  Harness h = Harness::sample();
  edit_elsewhere(h.doc(), 0, 1, 2, "1000");  // B3, not yet committed
  const auto quick = h.app->commit_counters().quick_commits;
  h.type_at("C3", "7");
  EXPECT_EQ(h.app->commit_counters().quick_commits, quick);
  EXPECT_DOUBLE_EQ(h.number("B3"), 1000);
  EXPECT_DOUBLE_EQ(h.number("C3"), 7);
  EXPECT_DOUBLE_EQ(h.number("E3"), 1000 + 7 + 510);
}

TEST(Commit, NeighbourSheetIdsAndSheetIdAt) {
  Harness h = Harness::sample();
  h.app->add_sheet(h.doc());
  const auto& r = h.app->sheet_records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(h.app->sheet_id_at(1), r[1].id);
  EXPECT_EQ(h.app->sheet_id_at(3), "");
  using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
  EXPECT_EQ(h.app->neighbour_sheet_ids(std::nullopt, 0), (Pair{r[0].id, std::nullopt}));
  EXPECT_EQ(h.app->neighbour_sheet_ids(std::nullopt, 2), (Pair{r[2].id, r[1].id}));
  EXPECT_EQ(h.app->neighbour_sheet_ids(0, 1), (Pair{r[2].id, r[1].id}));
  EXPECT_EQ(h.app->neighbour_sheet_ids(0, 2), (Pair{std::nullopt, r[2].id}));
  EXPECT_EQ(h.app->neighbour_sheet_ids(std::nullopt, 5), (Pair{std::nullopt, std::nullopt}));
}

TEST(Commit, EffectiveSettingsFollowTheWorkbookOverTheLocale) {
  Harness h = Harness::sample();
  h.app->set_locale(model::Locale{model::Currency::GBP, model::DateFormat::Us, model::TimeFormat::H12,
                                  model::Measurement::Imperial});
  EXPECT_EQ(h.app->effective_settings().currency, model::Currency::GBP);
  actions::TabrinAction::SetDocSettings settings{model::Currency::JPY, std::nullopt, std::nullopt};
  ASSERT_TRUE(h.app->dispatch(h.doc(), settings));
  h.frame();
  EXPECT_EQ(h.app->effective_settings(),
            (model::EffectiveSettings{model::Currency::JPY, model::DateFormat::Us, model::TimeFormat::H12}));
}

// What a search client can observe of the catalog: figures, keys, cell map and ranked results.
struct SearchState {
  vorn_ui::search::SearchStats stats;
  std::unordered_set<std::string> keys;
  std::unordered_map<std::string, search::CellTarget> cells;
  std::vector<std::vector<vorn_ui::search::SearchResult>> results;
  bool operator==(const SearchState&) const = default;
};

SearchState search_state(const search::SearchHandles& handles) {
  SearchState out{handles.catalog.stats().value(), handles.keys->keys, handles.cells->cells, {}};
  for (const char* q : {"budget", "sales", "north", "1200", "$3,600.00", "sum", "e2", "hello", "plan", "sheet3", "7"})
    out.results.push_back(handles.catalog.search_limited(q, 1000));
  return out;
}

// Each commit refreshes only what changed in the search catalog; after every kind of edit (the
// quick path, a new format, a change from elsewhere, sheets renamed, added, moved and deleted) it
// must hold exactly what a full rebuild over the same sheet records holds.
TEST(Commit, SearchCatalogFollowsEveryCommitAsAFullRebuildWould) {
  Harness h = Harness::sample();
  search::SearchHandles shadow;
  search::rebuild_index(shadow, h.app->sheet_records());
  ASSERT_TRUE(search_state(h.app->search_handles()) == search_state(shadow));
  const auto id = [&](std::size_t pos) { return doc::sheet_resource_id(h.doc(), pos).value(); };
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Step> steps{
      {"a typed number (its dependents shown anew)", [&] { h.type_at("B2", "5000"); }},
      {"a typed text in a new cell", [&] { h.type_at("A20", "hello"); }},
      {"a typed percent (a new format)", [&] { h.type_at("C3", "12%"); }},
      {"the number typed back", [&] { h.type_at("B2", "1200"); }},
      {"a cleared cell", [&] { h.type_at("A20", ""); }},
      {"a change from elsewhere", [&] {
         edit_elsewhere(h.doc(), 1, 0, 1, "Northwest");
         h.frame();
       }},
      {"a renamed sheet", [&] {
         ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::rename_sheet(0, id(0), "Plan")));
         h.frame();
       }},
      {"an added sheet", [&] {
         h.app->add_sheet(h.doc());
         h.frame();
       }},
      {"a moved sheet", [&] {
         auto [before, after] = h.app->neighbour_sheet_ids(0, 1);
         ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::MoveSheet{0, id(0), 1, before, after}));
         h.frame();
       }},
      {"another sheet shown", [&] { h.app->switch_sheet(h.doc(), 2); }},
      {"a deleted sheet", [&] {
         ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::DeleteSheet{0, id(0)}));
         h.frame();
       }},
  };
  for (const auto& step : steps) {
    step.run();
    h.app->settle_search();
    search::rebuild_index(shadow, h.app->sheet_records());
    EXPECT_TRUE(search_state(h.app->search_handles()) == search_state(shadow)) << step.name;
  }
  EXPECT_EQ(h.app->sheet_records().size(), 2u);
}

// What the grid lays out from its cells once painted: the automatic widths and the extent.
struct GridLayout {
  std::unordered_map<std::uint32_t, double> auto_widths;
  std::vector<double> column_x;
  std::uint32_t extent_columns = 0;
  std::uint32_t extent_rows = 0;
  bool operator==(const GridLayout&) const = default;
};

GridLayout grid_layout(Harness& h) {
  h.frame();
  const auto& g = h.app->grid();
  return GridLayout{g.auto_widths, g.column_x, g.extent_columns, g.extent_rows};
}

// Every cell edit the shell makes on the sheet shown (typing, paste, fill, formats) is installed
// without rereading the document, and must leave exactly the caches, the painted widths and the
// search catalog that a full reread leaves. An edit of another sheet takes the full path.
TEST(Commit, QuickPathAfterEveryCellEditMatchesAFullReread) {
  const auto formats = [](Harness& h, std::vector<actions::FormatInput> writes) {
    const auto id = doc::sheet_resource_id(h.doc(), h.app->active_sheet()).value();
    ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::set_formats(h.app->active_sheet(), id, writes)));
    h.app->commit(h.doc());
  };
  struct Case {
    const char* name;
    std::function<void(Harness&)> edit;
    bool quick;
    std::function<void(Harness&)> before = [](Harness&) {};  // committed and painted first
  };
  const std::vector<Case> cases{
      {"a number whose dependents change (E2, B7, E7, B10, B11)", [](Harness& h) { h.type_at("B2", "5000"); }, true},
      {"a formula whose inputs then change", [](Harness& h) { h.type_at("D2", "7"); }, true,
       [](Harness& h) { h.type_at("H2", "=E2*2"); }},
      {"a paste of a block with formulas",
       [](Harness& h) {
         h.app->grid().select_range(1, 1, 4, 3);
         h.app->copy_selection(false);
         h.app->grid().select_cell(8, 12);
         h.app->paste(h.doc());
       },
       true},
      {"a fill down over formulas and numbers",
       [](Harness& h) {
         h.app->grid().select_range(1, 1, 4, 9);
         h.app->fill_along(h.doc(), true);
       },
       true},
      {"formats over a block that formulas read (their implied formats follow)",
       [&](Harness& h) {
         formats(h, {{1, 1, model::CellFormat::percent()}, {2, 1, model::CellFormat::percent()},
                     {3, 1, model::CellFormat::general()}, {1, 9, model::CellFormat::number()}});
       },
       true},
      {"a format on an empty cell", [&](Harness& h) { formats(h, {{12, 30, model::CellFormat::percent()}}); }, true},
      {"a column's widest cell made narrower", [](Harness& h) { h.type_at("A3", "x"); }, true,
       [](Harness& h) { h.type_at("A3", std::string(40, 'w')); }},
      {"a column made wider", [](Harness& h) { h.type_at("A4", std::string(30, 'm')); }, true},
      {"a cell far off grows the extent", [](Harness& h) { h.type_at("Z400", "far"); }, true},
      {"a cell of another sheet",
       [](Harness& h) {
         const auto id = doc::sheet_resource_id(h.doc(), 1).value();
         ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::set_cell(1, id, 1, 1, "1", std::nullopt)));
         h.app->commit(h.doc());
       },
       false},
  };
  for (const auto& c : cases) {
    Harness h = Harness::sample();
    grid_layout(h);  // widths measured once in full, as after opening
    search::SearchHandles shadow;  // the catalog as full rebuilds on every commit keep it
    search::rebuild_index(shadow, h.app->sheet_records());
    c.before(h);
    grid_layout(h);
    search::rebuild_index(shadow, h.app->sheet_records());
    const auto quick = h.app->commit_counters().quick_commits;
    const auto rereads = h.app->commit_counters().workbook_rereads;
    c.edit(h);
    if (c.quick) {
      EXPECT_GT(h.app->commit_counters().quick_commits, quick) << c.name;
      EXPECT_EQ(h.app->commit_counters().workbook_rereads, rereads) << c.name;
    } else {
      EXPECT_EQ(h.app->commit_counters().quick_commits, quick) << c.name;
    }
    const Snapshot fast = snapshot(*h.app);
    const GridLayout fast_layout = grid_layout(h);
    h.app->settle_search();
    const SearchState fast_search = search_state(h.app->search_handles());

    search::rebuild_index(shadow, h.app->sheet_records());
    EXPECT_TRUE(fast_search == search_state(shadow)) << c.name;
    h.app->full_commit(h.doc());
    EXPECT_TRUE(fast == snapshot(*h.app)) << c.name;
    EXPECT_TRUE(fast_layout == grid_layout(h)) << c.name;
  }
}


// A commit that changes many shown values leaves its catalog edits for the frames that follow,
// which enter them a slice at a time; once entered, the catalog is the one a full rebuild gives.
TEST(Commit, CatalogEditsLeftForLaterFramesEndAsAFullRebuild) {
  automerge::Document start;
  ASSERT_TRUE(doc::add_default_sheet(start, "Chain"));
  ASSERT_TRUE(doc::set_cell_raw(start, 0, 0, 0, "1"));
  for (std::uint32_t r = 1; r < 600; ++r)
    ASSERT_TRUE(doc::set_cell_raw(start, 0, 0, r, "=A" + std::to_string(r) + "+1"));
  start.commit();
  Harness h = Harness::with_document(std::move(start));
  h.app->settle_search();
  search::SearchHandles shadow;
  search::rebuild_index(shadow, h.app->sheet_records());
  ASSERT_TRUE(search_state(h.app->search_handles()) == search_state(shadow));

  h.type_at("A1", "1000");  // every cell of the chain is shown anew
  EXPECT_FALSE(h.app->search_settled());
  EXPECT_EQ(h.shown("A600"), "1599");
  for (int i = 0; i < 10'000 && !h.app->search_settled(); ++i) h.frame();
  ASSERT_TRUE(h.app->search_settled());
  search::rebuild_index(shadow, h.app->sheet_records());
  EXPECT_TRUE(search_state(h.app->search_handles()) == search_state(shadow));
  EXPECT_EQ(h.app->search_handles().catalog.search_limited("1599", 10).at(0).title, "Chain!A600");
}

}  // namespace
}  // namespace tabrin::app
