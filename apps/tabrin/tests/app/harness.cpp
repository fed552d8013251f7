/*
 * Builds a TabrinApp for tests and drives it without a window. Each factory first points the
 * config folder at an empty per-process directory, then creates the app. sample and with_document
 * also run one frame, so the workbook is open before a test reads it. frame() follows the
 * runtime's order: update, then layout at width × height, then paint, then it clears the repaint
 * request. The query helpers parse an A1-style reference and read the active sheet's record or the
 * grid's values, formats and raw text, while type and type_at feed grid inputs into the document.
 */
#include "harness.hpp"

#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "doc/reader.hpp"
#include "formula/formula_cache.hpp"
#include "model/cell_ref.hpp"
#include "vorn_ui/layout.hpp"

namespace tabrin::app::testing {

namespace {

// The process-wide parse cache keeps its formulas until exit; emptying it at the end keeps the
// leak checker's report to real leaks.
class ClearParseCache : public ::testing::Environment {
 public:
  // Runs once, after every test in the process has finished.
  void TearDown() override { formula::FormulaCache::shared().clear(); }
};

// Registered during static initialisation, so it is in place before any test runs; gtest owns and
// deletes the environment object.
[[maybe_unused]] ::testing::Environment* const clear_parse_cache =
    ::testing::AddGlobalTestEnvironment(new ClearParseCache);

}  // namespace

void use_default_locale() {
  // The static lambda creates the folder once per process; the pid in its name keeps test
  // processes running side by side apart. setenv with overwrite 1 re-points the variable on every
  // call, even if a test changed it.
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("tabrin-app-tests-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
}

Harness Harness::sample() {
  use_default_locale();
  Harness h;
  h.app = std::make_unique<TabrinApp>();
  // Persistence is switched off before the first frame, so that frame opens the sample workbook
  // and reads or writes nothing.
  h.app->set_persistence_off(true);
  h.frame();
  return h;
}

// Unlike the other factories this keeps persistence on and runs no frame, leaving the first frame
// to the test.
Harness Harness::with_platform(persistence::Coordinator::Platform platform) {
  use_default_locale();
  Harness h;
  h.app = std::make_unique<TabrinApp>(std::move(platform));
  return h;
}

Harness Harness::with_document(automerge::Document doc) {
  use_default_locale();
  Harness h;
  // The state takes the given document before the app exists, so the first frame opens that
  // document.
  h.state = vorn_ui::State(std::move(doc));
  h.app = std::make_unique<TabrinApp>();
  h.app->set_persistence_off(true);
  h.frame();
  return h;
}

vorn_ui::Scene Harness::frame() {
  vorn_ui::widget::UpdateCtx update{vorn_ui::clock::now()};
  app->update(state, update);
  vorn_ui::widget::layout::LayoutTree tree;
  const auto node = app->build_layout(tree, text.text_scale());
  tree.set_root(node);
  // A layout that cannot be computed for the window size throws instead of painting a stale tree.
  if (!vorn_ui::widget::layout::compute_widget_layout(tree, vorn_ui::Size{width, height}))
    throw std::runtime_error("layout failed");
  app->apply_layout(tree, node, vorn_ui::Point{0, 0});
  vorn_ui::Scene scene;
  vorn_ui::widget::DrawCtx draw{vorn_ui::clock::now(), vorn_ui::Size{width, height}};
  app->paint(scene, text, theme, vorn_ui::PresenceCtx::empty(), draw);
  // Called after paint, so the next frame starts with no repaint pending from this one.
  app->clear_repaint();
  return scene;
}

void Harness::type(std::vector<grid::GridInput> inputs) { app->apply_typed_inputs(doc(), inputs); }

void Harness::type_at(std::string_view ref, std::string text) {
  const auto pos = model::parse_cell_ref(ref);
  // An unparsable reference throws before anything reaches the document.
  if (!pos) throw std::invalid_argument("bad reference");
  // The cell input is followed by a marker input, and both go through apply_typed_inputs in one
  // call.
  type({grid::GridInput::cell(std::move(text), pos->col, pos->row), grid::GridInput::marker()});
}

std::optional<std::string> Harness::shown(std::string_view ref) const {
  const auto pos = model::parse_cell_ref(ref);
  const auto& records = app->sheet_records();
  const std::size_t active = app->active_sheet();
  // A bad reference or an active index past the sheet records gives nullopt, the same as a cell
  // with no record.
  if (!pos || active >= records.size()) return std::nullopt;
  for (const auto& cell : records[active].cells)
    if (cell.col == pos->col && cell.row == pos->row) return cell.display;
  return std::nullopt;
}

double Harness::number(std::string_view ref) const {
  const auto pos = model::parse_cell_ref(ref);
  const auto value = app->grid().cell_value(pos->col, pos->row);
  // A non-numeric value throws, with the reference in the message.
  if (!value.is_number()) throw std::runtime_error(std::string("not a number at ") + std::string(ref));
  return value.as_number();
}

model::CellFormat Harness::format(std::string_view ref) const {
  const auto pos = model::parse_cell_ref(ref);
  const auto& formats = app->grid().formats;
  const auto it = formats.find(*pos);
  // A cell with no entry in the format map reads as the general format.
  return it == formats.end() ? model::CellFormat::general() : it->second;
}

std::string Harness::raw(std::string_view ref) const {
  const auto pos = model::parse_cell_ref(ref);
  return app->grid().cell_raw(pos->col, pos->row);
}

}  // namespace tabrin::app::testing
