// What clients see on a large sheet: with a whole column selected (1,048,576 cells) on a sheet of
// 65,536 cells, the time to open the command palette, list the action resources and resolve
// identifiers (each should fit in one 16.7 ms frame), the largest payload a listing builds, and a
// search for a word over the 65,536 cells. Prints medians in milliseconds.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "actions/action.hpp"
#include "actions/uuid.hpp"
#include "app/tabrin_app.hpp"
#include "doc/apply.hpp"
#include "doc/writer.hpp"
#include "model/cell_ref.hpp"
#include "vorn_actions/resource.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// 8,192 rows of 8 columns make the 65,536 cells that the printed figures quote.
constexpr std::uint32_t kRows = 8192;
constexpr std::uint32_t kColumns = 8;

// Times each call of `run` separately and returns the middle sample after sorting: with 21 samples
// that is index 10; with an even count such as 4 it is index 2, the upper of the two middle ones.
double median_ms(const std::function<void()>& run, int repeats) {
  std::vector<double> samples;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    run();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// 65,536 cells: numbers, words and formulas; the word "zebra" in one cell.
automerge::Document make_workbook(std::string& sheet_id) {
  automerge::Document doc;
  sheet_id = tabrin::actions::new_uuid();
  if (const auto added = tabrin::doc::add_sheet(doc, "Data", sheet_id); !added)
    std::fprintf(stderr, "setup failed: %s\n", added.error().message.c_str());
  std::vector<tabrin::actions::CellWrite> batch;
  auto flush = [&] {
    const auto done = tabrin::doc::apply_action(doc, tabrin::actions::TabrinAction::SetCells{0, sheet_id, batch});
    if (!done) std::fprintf(stderr, "setup failed: %s\n", done.error().display().c_str());
    batch.clear();
  };
  // Column 0 holds "item r", column 7 sums B to G of its own row with 1-based row numbers (r = 0
  // gives =SUM(B1:G1)), and the rest hold (r*31 + c*7) % 1000, so r = 1, c = 1 gives 38.
  for (std::uint32_t r = 0; r < kRows; ++r) {
    for (std::uint32_t c = 0; c < kColumns; ++c) {
      std::string raw;
      if (c == 0) raw = fmt::format("item {}", r);
      else if (c == 7) raw = fmt::format("=SUM(B{}:G{})", r + 1, r + 1);
      else raw = fmt::format("{}", (r * 31 + c * 7) % 1000);
      // Replaces "item 5000", so "zebra" appears in exactly one cell.
      if (r == 5000 && c == 0) raw = "zebra crossing";
      // Each write gives the column first, then the row.
      batch.push_back({c, r, std::move(raw), std::nullopt});
      // 65,536 writes divided by 16,384 make four full batches, so the flush after the loop runs
      // only when the cell count is not a multiple of the batch size.
      if (batch.size() == 16'384) flush();
    }
  }
  if (!batch.empty()) flush();
  return doc;
}

// Flattens each listed resource and keeps the largest payload among specs with a fixed input; it
// returns 0 if none has one.
std::size_t largest_payload(const std::vector<vorn_actions::Resource>& resources) {
  std::size_t largest = 0;
  for (const auto& root : resources) {
    for (const auto& flat : vorn_actions::resource::flatten(root)) {
      if (const auto* fixed = std::get_if<vorn_actions::FixedInput>(&flat.spec.input)) {
        largest = std::max(largest, fixed->action.payload.size());
      }
    }
  }
  return largest;
}

}  // namespace

int main() {
  const auto config = std::filesystem::temp_directory_path() / "tabrin-clients-bench-config";
  std::filesystem::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  std::string sheet_id;
  vorn_ui::State state(make_workbook(sheet_id));
  tabrin::app::TabrinApp app;
  app.set_persistence_off(true);
  vorn_ui::widget::UpdateCtx ctx{vorn_ui::Instant{}};
  app.update(state, ctx);
  auto& doc = state.doc();
  // A whole column: C1:C1048576.
  app.grid().select_range(2, 0, 2, 1'048'575);
  fmt::print("sheet: {} cells; selection C1:C1048576 ({} cells)\n", kRows * kColumns, 1'048'576);

  const int n = 21;
  fmt::print("selection_actions        {:8.3f} ms\n", median_ms([&] { (void)app.selection_actions(); }, n));
  fmt::print("open_command_palette     {:8.3f} ms\n", median_ms([&] { app.open_command_palette(doc); }, n));
  std::vector<vorn_actions::Resource> listed;
  // The last listing is kept: the payload measure and the format-currency run below both read it.
  fmt::print("action_resources         {:8.3f} ms\n", median_ms([&] { listed = app.action_resources(doc); }, n));
  const std::string range_id = "tabrin.range:" + sheet_id + ":C1:C1048576";
  const std::string ids[] = {"tabrin.workbook", "tabrin.sheet:" + sheet_id, range_id,
                             "tabrin.cell:" + sheet_id + ":2:1048575"};
  for (const auto& id : ids) {
    bool found = false;
    const double ms = median_ms([&] { found = app.resource_by_id(doc, id).has_value(); }, n);
    // Drops the seven characters of "tabrin." and anything after a colon: "tabrin.sheet:…" prints
    // "sheet", while "tabrin.workbook" has no colon, so npos leaves the whole remainder,
    // "workbook".
    fmt::print("resource_by_id {:<10} {:8.3f} ms{}\n", id.substr(7, id.find(':') - 7), ms, found ? "" : " (none!)");
  }
  fmt::print("largest listed payload   {:8} bytes\n", largest_payload(listed));

  // Running a deferred selection action writes its payload then.
  const auto& actions = listed.at(0).actions;
  // Looks up the "format-currency" entry among the first listed resource's actions.
  const auto currency = std::find_if(actions.begin(), actions.end(), [](const auto& s) { return s.id == "format-currency"; });
  std::size_t bytes = 0;
  // Only 5 runs, so the median is sample 2; the payload size shows what is written when the action
  // runs.
  const double run_ms = median_ms([&] { bytes = currency->handler(vorn_actions::ActionArgs{}).payload.size(); }, 5);
  fmt::print("run format-currency      {:8.3f} ms ({} bytes written when run)\n", run_ms, bytes);

  // The providers are held in a local so that the reference to the first one stays valid for the
  // searches.
  const auto providers = app.search_providers();
  const auto& search = *providers.at(0);
  std::size_t hits = 0;
  fmt::print("search \"zebra\"           {:8.3f} ms ({} hit)\n",
             median_ms([&] { hits = search.search("zebra").size(); }, n), hits);
  fmt::print("search \"item\"            {:8.3f} ms ({} hits, limit 256)\n",
             median_ms([&] { hits = search.search("item").size(); }, n), hits);
  fmt::print("search \"4242\"            {:8.3f} ms ({} hits)\n",
             median_ms([&] { hits = search.search("4242").size(); }, n), hits);
  return 0;
}
