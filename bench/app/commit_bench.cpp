// Commit after one typed cell in a workbook of 65,536 cells with formulas: the typed input is
// interpreted, dispatched as an action, applied, and the view refreshed (recalculation, sheet
// record for search, install into the grid). Also the full reread that a change from another
// client costs. Medians against a 16.7 ms frame.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/sheet_view.hpp"
#include "doc/apply.hpp"
#include "formula/evaluator.hpp"
#include "doc/reader.hpp"
#include "frame.hpp"
#include "workbook_fixture.hpp"

using namespace tabrin;

int main() {
  vorn_ui::State state(bench::make_workbook());
  app::TabrinApp application;
  application.set_persistence_off(true);
  bench::Frame frame;
  frame.run(application, state);
  if (!application.workbook_ready() || application.grid().inputs.size() != bench::kRows * bench::kColumns) {
    fmt::print(stderr, "the workbook did not open as expected\n");
    return 1;
  }
  automerge::Document& doc = state.doc();
  constexpr int kRuns = 41;

  std::vector<double> typed;
  for (int i = 0; i < kRuns; ++i) {
    const std::vector<grid::GridInput> inputs{grid::GridInput::cell(std::to_string(100 + i), 0, 0),
                                              grid::GridInput::marker()};
    const auto start = std::chrono::steady_clock::now();
    application.apply_typed_inputs(doc, inputs);
    typed.push_back(bench::ms_since(start));
  }
  const auto quick = application.commit_counters().quick_commits;

  std::vector<double> elsewhere;
  const std::string id = doc::sheet_resource_id(doc, 0).value();
  for (int i = 0; i < kRuns; ++i) {
    (void)doc::apply_action(doc, actions::TabrinAction::set_cell(0, id, 0, 1, std::to_string(200 + i), {}));
    const auto start = std::chrono::steady_clock::now();
    application.commit(doc);
    elsewhere.push_back(bench::ms_since(start));
  }

  // What the user waits for: the typed cell committed and the frame that shows it painted (the
  // grid lays its columns out again after each install).
  std::vector<double> typed_and_shown;
  for (int i = 0; i < kRuns; ++i) {
    const std::vector<grid::GridInput> inputs{grid::GridInput::cell(std::to_string(300 + i), 0, 0),
                                              grid::GridInput::marker()};
    const auto start = std::chrono::steady_clock::now();
    application.apply_typed_inputs(doc, inputs);
    frame.run(application, state);
    typed_and_shown.push_back(bench::ms_since(start));
  }

  // Paste of a 100 x 10 block (numbers, texts and formulas whose references move) beside the data,
  // and a fill down of a formula over all 8,192 rows of an empty column; each with its frame.
  application.settle_search();
  std::vector<double> pasted, pasted_shown;
  application.grid().select_range(0, 0, 9, 99);
  application.copy_selection(false);
  for (int i = 0; i < 11; ++i) {
    application.grid().select_cell(10, 0);
    const auto start = std::chrono::steady_clock::now();
    application.paste(doc);
    pasted.push_back(bench::ms_since(start));
    frame.run(application, state);
    pasted_shown.push_back(bench::ms_since(start));
  }
  application.settle_search();
  const auto quick_before_fill = application.commit_counters().quick_commits;
  std::vector<double> filled, filled_shown;
  for (int i = 0; i < 11; ++i) {
    application.apply_typed_inputs(doc, {grid::GridInput::cell(fmt::format("=H1*{}", i + 2), 8, 0)});
    frame.run(application, state);
    application.settle_search();
    application.grid().select_range(8, 0, 8, bench::kRows - 1);
    const auto start = std::chrono::steady_clock::now();
    application.fill_along(doc, true);
    filled.push_back(bench::ms_since(start));
    frame.run(application, state);
    filled_shown.push_back(bench::ms_since(start));
  }
  const bool fills_quick = application.commit_counters().quick_commits >= quick_before_fill + 22;
  application.settle_search();

  // A typed cell that one formula reads (F1, read by G1), against the one above that a chain of
  // 8,192 formulas reads (A1 feeds column H's running sum): what a commit costs when little changes.
  std::vector<double> local, local_shown;
  for (int i = 0; i < kRuns; ++i) {
    const std::vector<grid::GridInput> inputs{grid::GridInput::cell(fmt::format("{}.5", 40 + i % 20), 5, 0),
                                              grid::GridInput::marker()};
    const auto start = std::chrono::steady_clock::now();
    application.apply_typed_inputs(doc, inputs);
    local.push_back(bench::ms_since(start));
    frame.run(application, state);
    local_shown.push_back(bench::ms_since(start));
  }
  application.settle_search();

  std::vector<double> paint;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    frame.run(application, state);
    paint.push_back(bench::ms_since(start));
  }

  // Where a commit's time goes: the pieces it runs, each on the same sheet.
  std::vector<double> recalc, display, entries;
  const formula::RawInputs inputs = application.grid().inputs;
  grid::CellFormats explicit_formats;
  for (std::uint32_t r = 0; r < bench::kRows; ++r)
    explicit_formats.emplace(model::CellPos{0, r}, model::CellFormat::currency(model::Currency::USD));
  for (int i = 0; i < 11; ++i) {
    auto start = std::chrono::steady_clock::now();
    const formula::ValueMap values = formula::recalculate(inputs);
    recalc.push_back(bench::ms_since(start));
    start = std::chrono::steady_clock::now();
    const grid::CellFormats shown = app::display_formats(inputs, explicit_formats);
    display.push_back(bench::ms_since(start));
    start = std::chrono::steady_clock::now();
    const auto cells = app::cell_entries(inputs, values, shown);
    entries.push_back(bench::ms_since(start));
  }

  const double frame_ms = 1000.0 / 60.0;
  fmt::print("workbook: {} cells ({} x {}), {} formulas per row\n", bench::kRows * bench::kColumns, bench::kColumns,
             bench::kRows, 5);
  fmt::print("commit after one typed cell (dispatch + refresh, quick path {} of {} runs): median {:.2f} ms ({:.0f}% of a "
             "{:.1f} ms frame)\n",
             quick, kRuns, bench::median_ms(typed), 100 * bench::median_ms(typed) / frame_ms, frame_ms);
  fmt::print("  with the frame that shows it (update, layout, paint): median {:.2f} ms\n",
             bench::median_ms(typed_and_shown));
  fmt::print("commit after a change from another client (full reread): median {:.2f} ms ({:.0f}% of a frame)\n",
             bench::median_ms(elsewhere), 100 * bench::median_ms(elsewhere) / frame_ms);
  fmt::print("  pieces: recalculation {:.2f} ms, display formats {:.2f} ms, sheet record entries {:.2f} ms\n",
             bench::median_ms(recalc), bench::median_ms(display), bench::median_ms(entries));
  fmt::print("one typed cell read by one formula: median {:.2f} ms, with its frame {:.2f} ms\n",
             bench::median_ms(local), bench::median_ms(local_shown));
  fmt::print("paste of a 100 x 10 block: median {:.2f} ms, with its frame {:.2f} ms\n", bench::median_ms(pasted),
             bench::median_ms(pasted_shown));
  fmt::print("fill down over {} rows{}: median {:.2f} ms, with its frame {:.2f} ms\n", bench::kRows,
             fills_quick ? "" : " (not all quick)", bench::median_ms(filled), bench::median_ms(filled_shown));
  fmt::print("unchanged frame (update, layout, paint to a scene): median {:.2f} ms\n", bench::median_ms(paint));
  return 0;
}
