// What a client of the action framework sees of a running application: it lists resources, runs
// their actions through the runtime's executor and transport, opens cells, uses the palette and
// finds cells through search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <thread>

#include "actions/specs.hpp"
#include "app/launch.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"
#include "formula/formula_cache.hpp"
#include "search/workbook_search_provider.hpp"
#include "vorn_actions/executor.hpp"
#include "vorn_actions/resource.hpp"
#include "vorn_actions/transport.hpp"
#include "vorn_ui/app.hpp"
#include "vorn_ui/requests.hpp"

namespace tabrin::app {
namespace {

using vorn_actions::ActionArgs;
using vorn_actions::EncodedAction;
using vorn_actions::OperationKind;
using vorn_actions::Resource;
namespace op = vorn_ui::operation;

class ClearParseCache : public ::testing::Environment {
 public:
  void TearDown() override { formula::FormulaCache::shared().clear(); }
};
[[maybe_unused]] ::testing::Environment* const clear_parse_cache =
    ::testing::AddGlobalTestEnvironment(new ClearParseCache);

const Resource* child(const Resource& r, std::string_view id) {
  for (const auto& c : r.children) {
    if (c.id == id) return &c;
  }
  return nullptr;
}
const vorn_actions::ActionSpec* action(const Resource& r, std::string_view id) {
  for (const auto& a : r.actions) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// The sample workbook open in an application, a decoder registry as the launch fills it, and a
// client that dispatches through the runtime's executor with a local transport.
class Client : public ::testing::Test {
 protected:
  Client() : runtime_app("dev.vorn.Tabrin") {
    static const auto config = std::filesystem::temp_directory_path() / ("tabrin-clients-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    app = std::make_unique<TabrinApp>();
    app->set_persistence_off(true);
    frame();
    register_actions(runtime_app);
  }
  void frame() {
    vorn_ui::widget::UpdateCtx ctx{vorn_ui::Instant{}};
    app->update(state, ctx);
  }
  automerge::Document& doc() { return state.doc(); }
  std::string sheet_id(std::size_t i) { return app->sheet_records().at(i).id; }
  std::expected<void, vorn_actions::ActionError> run(const EncodedAction& encoded) {
    std::vector<std::uint8_t> actor(doc().actor().begin(), doc().actor().end());
    auto done = vorn_actions::executor::dispatch_encoded(doc(), runtime_app.action_registry(), encoded, transport,
                                                         actor, vorn_actions::ActionContext{});
    if (!done) return std::unexpected(done.error());
    frame();
    return {};
  }
  EncodedAction payload(const vorn_actions::ActionSpec& spec, std::optional<std::string> value = std::nullopt) {
    ActionArgs args;
    if (value) args.set("value", *value);
    return spec.handler(args);
  }

  vorn_ui::State state;
  std::unique_ptr<TabrinApp> app;
  vorn_ui::app::App runtime_app;
  vorn_actions::LocalTransport transport;
};

TEST_F(Client, ListsResourcesRenamesASheetOpensACellAndSeesRefusals) {
  const auto resources = app->action_resources(doc());
  ASSERT_EQ(resources.size(), 1u);
  const Resource& root = resources[0];
  EXPECT_EQ(root.id, "tabrin.workbook");
  ASSERT_EQ(root.children.size(), 2u);
  const Resource* budget = child(root, "tabrin.sheet:" + sheet_id(0));
  ASSERT_NE(budget, nullptr);
  EXPECT_EQ(budget->label, "Budget");
  // The sample opens on E2 of Budget: its range child carries the selection actions.
  ASSERT_NE(child(*budget, "tabrin.range:" + sheet_id(0) + ":E2"), nullptr);

  // "rename" through the executor and transport.
  ASSERT_TRUE(run(payload(*action(*budget, "rename"), "  Plan ")).has_value());
  EXPECT_EQ(app->sheet_names().at(0), "Plan");
  ASSERT_EQ(transport.entries().size(), 1u);
  EXPECT_EQ(transport.entries()[0].action.kind, "tabrin.action");

  // "open" on an empty cell of the other sheet: an operation the application serves.
  const std::string z100 = "tabrin.cell:" + sheet_id(1) + ":25:99";
  const auto cell = app->resource_by_id(doc(), z100);
  ASSERT_TRUE(cell.has_value());
  const auto open = payload(*action(*cell, "open"));
  EXPECT_EQ(open.kind, "tabrin.operation");
  EXPECT_EQ(app->decode_operation(state, OperationKind::View, open), op::DecodeResult{op::Handled{}});
  frame();
  EXPECT_EQ(app->active_sheet(), 1u);
  EXPECT_EQ(app->grid().cursor, (model::CellPos{25, 99}));
  EXPECT_EQ(app->status(), "Went to Sales!Z100");

  // A bad row number is refused with its message, and nothing is applied.
  const auto heads = doc().heads();
  const auto now = app->action_resources(doc());
  const Resource* sales = child(now.at(0), "tabrin.sheet:" + sheet_id(1));
  ASSERT_NE(sales, nullptr);
  auto refused = run(payload(*action(*sales, "insert-row"), "x"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "'x' is not a row number (1, 2, 3, ...)");
  auto bad_column = run(payload(*action(*sales, "insert-column"), "3"));
  ASSERT_FALSE(bad_column.has_value());
  EXPECT_EQ(bad_column.error().display(), "'3' is not a column letter (A, B, C, ...)");
  // A payload that is no action at all, and an action validation refuses.
  auto garbage = run(actions::empty_action_payload());
  ASSERT_FALSE(garbage.has_value());
  EXPECT_TRUE(garbage.error().is_decode());
  auto invalid_chart = run(payload(*action(*sales, "insert-row"), "2000000"));
  ASSERT_FALSE(invalid_chart.has_value());
  EXPECT_EQ(invalid_chart.error().display(), "row insertion position is outside the workbook grid");
  EXPECT_EQ(doc().heads(), heads);
  EXPECT_EQ(transport.entries().size(), 1u);
}

TEST_F(Client, ChartsAndCommentsAreReadByTheSheetsIdentity) {
  const std::string budget_id = sheet_id(0);
  const std::string sales = sheet_id(1);
  ASSERT_TRUE(run(actions::encode_action(actions::TabrinAction::new_chart(1, sales, "Q1", false, 0, 0, 1, 3))));
  ASSERT_TRUE(run(actions::encode_action(actions::TabrinAction::put_comment(1, sales, 2, 4, 2, 4, "Ann", "Check"))));
  // Move Sales before Budget: positions change, identities do not.
  ASSERT_TRUE(run(actions::encode_action(actions::TabrinAction::MoveSheet{1, sales, 0, budget_id, std::nullopt})));
  const auto root = app->action_resources(doc()).at(0);
  const Resource* sheet = child(root, "tabrin.sheet:" + sales);
  ASSERT_NE(sheet, nullptr);
  // Sales is now at position 0, but the active sheet is still Budget (it is followed by its
  // identity), so the range stays with Budget.
  std::vector<std::string> kinds;
  for (const auto& c : sheet->children) kinds.push_back(c.kind + " " + c.label);
  EXPECT_EQ(kinds, (std::vector<std::string>{"tabrin.chart Q1 | column | A1:B4", "tabrin.comment C5"}));
  const Resource* budget = child(root, "tabrin.sheet:" + budget_id);
  ASSERT_NE(budget, nullptr);
  ASSERT_FALSE(budget->children.empty());
  EXPECT_EQ(budget->children.at(0).kind + " " + budget->children.at(0).label, "tabrin.range E2");
  // "Open comment anchor" reveals the anchor cell, empty as it is.
  const auto open = payload(*action(sheet->children.at(1), "open"));
  EXPECT_EQ(app->decode_operation(state, OperationKind::View, open), op::DecodeResult{op::Handled{}});
  frame();
  EXPECT_EQ(app->grid().cursor, (model::CellPos{2, 4}));
  EXPECT_EQ(app->status(), "Went to Sales!C5");
  // Charts and comments are not resolved by identifier.
  EXPECT_FALSE(app->resource_by_id(doc(), sheet->children.at(0).id).has_value());
}

TEST_F(Client, PaletteOpensWithGoToCellFirstAndWithoutItself) {
  app->grid().select_cell(1, 2);
  app->open_command_palette(doc());
  ASSERT_TRUE(app->palette().is_open());
  const auto entries = app->palette().visible_entries();
  ASSERT_GE(entries.size(), 3u);
  // Every flattened action but "commands": the workbook's 16 selection actions (AutoSum over the
  // 1200 in B2), 6 import and export, new-sheet; per sheet 5, and the range's 14 on Budget.
  EXPECT_EQ(entries.size(), 16u + 6u + 1u + 5u + 14u + 5u);
  EXPECT_EQ(entries[0]->address.action_id, "go-to-cell");
  ASSERT_TRUE(entries[0]->argument.has_value());
  EXPECT_EQ(entries[0]->argument->text, "B3");
  EXPECT_EQ(entries[1]->address.action_id, "insert-column-chart");
  for (const auto* e : entries) EXPECT_NE(e->address.action_id, "commands");
  // The selection actions appear under the workbook and again under the range.
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const auto* e) { return e->address.action_id == "sum-selection"; }),
            2);
}

TEST_F(Client, SearchFollowsCommitsAndRemovedSheets) {
  const auto providers = app->search_providers();
  ASSERT_EQ(providers.size(), 1u);
  const auto& search = *providers[0];
  const auto hits = search.search("Budget!E2");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].title, "Budget!E2");
  EXPECT_EQ(hits[0].detail, "$3,600.00 \u00b7 =SUM(B2:D2)");
  // A cell found by its value, its formula and its name; opening it resolves its resource.
  EXPECT_EQ(search.search("=AVERAGE(B2:D2)").at(0).title, "Budget!F2");
  EXPECT_EQ(search.search("Groceries").at(0).title, "Budget!A3");
  const auto resolved = search.resolve(*hits[0].action_address());
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->id, "tabrin.cell:" + sheet_id(0) + ":4:1");

  // An edit from a client shows up after the commit.
  ASSERT_TRUE(run(actions::encode_action(actions::TabrinAction::set_cell(0, sheet_id(0), 7, 7, "zebra", std::nullopt))));
  EXPECT_EQ(search.search("zebra").at(0).title, "Budget!H8");
  // A removed sheet's cells disappear, and its identifiers no longer resolve.
  const std::string budget = sheet_id(0);
  ASSERT_TRUE(run(actions::encode_action(actions::TabrinAction::DeleteSheet{0, budget})));
  EXPECT_TRUE(search.search("zebra").empty());
  EXPECT_TRUE(search.search("Groceries").empty());
  EXPECT_FALSE(app->resource_by_id(doc(), "tabrin.sheet:" + budget).has_value());
  EXPECT_FALSE(app->resource_by_id(doc(), "tabrin.cell:" + budget + ":0:0").has_value());
  EXPECT_TRUE(app->resource_by_id(doc(), "tabrin.cell:" + sheet_id(0) + ":0:0").has_value());
}

// The palette finds cells by their value or formula and sheets by their name through the
// workbook's search, beneath the matching commands; choosing a hit opens it through the runtime
// (resolved by identifier, then revealed), and a refused choice reaches the status line.
TEST_F(Client, PaletteSearchFindsCellsAndSheetsAndOpensTheChosenHit) {
  using Kind = vorn_ui::widget::command_palette::PaletteRow::Kind;
  auto press = [&](vorn_ui::KeyEvent key) {
    vorn_ui::widget::EventCtx ctx{vorn_ui::Instant{}};
    bool handled = false;
    app->handle_event(key, 0, state, 1.0, ctx, handled);
  };
  vorn_ui::requests::RequestRunner runner;
  struct Case {
    const char* query;
    std::string first_hit;    // the first hit's title
    std::string detail;       // its detail as shown
    std::size_t sheet;        // the sheet shown after opening it
    model::CellPos cursor;    // the cell selected after opening it
  };
  const std::vector<Case> cases{
      {"Groceries", "Budget!A3", "Sheet cells \u00b7 Groceries", 0, {0, 2}},
      {"=IF(B7", "Budget!B10", "Sheet cells \u00b7 OK \u00b7 =IF(B7>B9,\"OVER\",\"OK\")", 0, {1, 9}},
      {"Sales", "Sales", "Sheets", 1, {0, 0}},
      {"north", "Sales!A2", "Sheet cells \u00b7 North", 1, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Start elsewhere: the other sheet, another cell.
    ASSERT_TRUE(app->decode_operation(state, OperationKind::View,
                                      actions::encode_operation(actions::TabrinOperation::RevealCell{
                                          sheet_id(1 - c.sheet), 3, 20})) == op::DecodeResult(op::Handled{}));
    frame();
    app->open_command_palette(doc());
    for (const char* p = c.query; *p; ++p) press(vorn_ui::KeyEvent{std::string(1, *p), std::nullopt, false, {}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((app->palette().search_pending() || app->palette().search_hits().empty()) &&
           std::chrono::steady_clock::now() < deadline) {
      frame();
      std::this_thread::yield();
    }
    const auto& palette = app->palette();
    ASSERT_EQ(palette.search_hits().size(), 1u);
    EXPECT_EQ(palette.search_hits()[0].provider, "Tabrin");
    const auto& rows = palette.rows();
    const auto group = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.kind == Kind::Group; });
    ASSERT_NE(group, rows.end());
    // Every command row comes before the hits.
    EXPECT_TRUE(std::all_of(rows.begin(), group, [](const auto& r) { return r.kind == Kind::Command; }));
    const auto& first = palette.search_hits()[0].hits.at(0);
    EXPECT_EQ(first.title, c.first_hit);
    EXPECT_EQ(first.group + (first.detail ? " \u00b7 " + *first.detail : ""), c.detail);
    // Down to the first hit, choose it, and let the runtime carry the choice out.
    const auto first_hit_row = static_cast<std::size_t>(group - rows.begin()) + 1;
    for (std::size_t i = 0; i < rows.size() && palette.cursor() != first_hit_row; ++i)
      press(vorn_ui::KeyEvent{vorn_ui::NamedKey::ArrowDown, std::nullopt, false, {}});
    ASSERT_EQ(palette.cursor(), first_hit_row);
    press(vorn_ui::KeyEvent{vorn_ui::NamedKey::Enter, std::nullopt, false, {}});
    auto request = app->take_palette_request();
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->resolve);
    auto done = runner.carry_out(*request, *app, state, runtime_app);
    ASSERT_TRUE(done) << done.error().message;
    frame();
    EXPECT_EQ(app->active_sheet(), c.sheet);
    EXPECT_EQ(app->grid().cursor, c.cursor);
  }

  // A hit whose cell has gone since it was found: the failure becomes the status.
  app->open_command_palette(doc());
  for (const char* p = "Groceries"; *p; ++p) press(vorn_ui::KeyEvent{std::string(1, *p), std::nullopt, false, {}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app->palette().search_hits().empty() && std::chrono::steady_clock::now() < deadline) frame();
  ASSERT_FALSE(app->palette().search_hits().empty());
  press(vorn_ui::KeyEvent{vorn_ui::NamedKey::Enter, std::nullopt, false, {}});
  auto request = app->take_palette_request();
  ASSERT_TRUE(request);
  ASSERT_TRUE(run(actions::encode_action(actions::TabrinAction::DeleteSheet{0, sheet_id(0)})));
  auto done = runner.carry_out(*request, *app, state, runtime_app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "\"Budget!A3\" no longer exists");
  app->show_request_failure(done.error().message);
  frame();
  EXPECT_EQ(app->status(), "\"Budget!A3\" no longer exists");
  EXPECT_EQ(app->status_line().value_or(""), "\"Budget!A3\" no longer exists");
}

}  // namespace
}  // namespace tabrin::app
