// The command palette's global search on a workbook of 65,536 cells: from the keystroke that
// completes a query to the frame that shows the hits (the query goes to the search thread; each
// frame takes the answer if it has come). Prints the median and worst over repeated runs, per query.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/tabrin_app.hpp"
#include "workbook_fixture.hpp"

namespace {

void press(tabrin::app::TabrinApp& app, vorn_ui::State& state, vorn_ui::KeyEvent key) {
  vorn_ui::widget::EventCtx ctx{vorn_ui::clock::now()};
  bool handled = false;
  app.handle_event(key, 0, state, 1.0, ctx, handled);
}

}  // namespace

int main() {
  const auto config = std::filesystem::temp_directory_path() / "tabrin-palette-search-bench-config";
  std::filesystem::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  vorn_ui::State state(tabrin::bench::make_workbook());
  tabrin::app::TabrinApp app;
  app.set_persistence_off(true);
  auto frame = [&] {
    vorn_ui::widget::UpdateCtx ctx{vorn_ui::clock::now()};
    app.update(state, ctx);
  };
  frame();
  fmt::print("sheet: {} cells\n", tabrin::bench::kRows * tabrin::bench::kColumns);

  // A rare word, a common number, a formula fragment, a reference.
  const std::vector<std::string> queries{"Data!H4096", "=SUM(A", "37", "8191"};
  const int runs = 15;
  for (const auto& query : queries) {
    std::vector<double> samples;
    std::size_t hits = 0;
    for (int i = 0; i < runs; ++i) {
      app.open_command_palette(state.doc());
      for (std::size_t k = 0; k + 1 < query.size(); ++k)
        press(app, state, vorn_ui::KeyEvent{std::string(1, query[k]), std::nullopt, false, {}});
      // Let the answers to the partial query come and go, then time the last keystroke.
      while (app.palette().search_pending()) frame();
      const auto start = std::chrono::steady_clock::now();
      press(app, state, vorn_ui::KeyEvent{std::string(1, query.back()), std::nullopt, false, {}});
      while (app.palette().search_pending()) {
        frame();
        std::this_thread::yield();
      }
      samples.push_back(tabrin::bench::ms_since(start));
      hits = app.palette().search_hits().empty() ? 0 : app.palette().search_hits()[0].hits.size();
    }
    const double worst = *std::max_element(samples.begin(), samples.end());
    fmt::print("palette search {:<12} median {:8.3f} ms, worst {:8.3f} ms ({} hits shown)\n",
               fmt::format("\"{}\"", query), tabrin::bench::median_ms(samples), worst, hits);
  }
  return 0;
}
