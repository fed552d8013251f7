// Applying a 64,000-cell import (a CSV file of 8 columns × 8,000 rows: numbers, currency amounts,
// texts and formulas) while the window keeps drawing: frames run as the runtime's loop runs them,
// at most one per 16.7 ms tick (update, layout, paint, rasterised offscreen at 1280 × 800), from
// the import request until the imported sheet is shown and its cells are in the search catalog.
// Reported: frames painted per second over that time and the longest frame (the window holds at
// least that long); medians over several imports, each into a freshly opened sample workbook.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/interchange_jobs.hpp"
#include "frame.hpp"
#include "vorn_ui/offscreen.hpp"
#include "workbook_fixture.hpp"

using namespace tabrin;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kImportRows = 8000;
constexpr std::uint32_t kImportColumns = 8;

void write_csv(const fs::path& path) {
  std::ofstream out(path);
  for (std::uint32_t r = 1; r <= kImportRows; ++r) {
    out << fmt::format("{},${}.25,item {},=A{}*2,{}.5,\"north, east\",=SUM(A{}:B{}),{}\n", r * 7 % 1000, r % 90, r, r,
                       r % 100, r, r, r % 3 == 0 ? "TRUE" : "x");
  }
}

struct ImportRun {
  std::size_t frames = 0;
  double seconds = 0;
  double longest_ms = 0;
};

std::optional<ImportRun> import_once(const fs::path& csv) {
  vorn_ui::State state;
  app::TabrinApp application;
  application.set_persistence_off(true);
  bench::Frame frame;
  vorn_ui::OffscreenRenderer renderer(1280, 800);
  (void)frame.run(application, state);
  const std::size_t sheets_before = application.sheet_names().size();

  using Clock = std::chrono::steady_clock;
  const auto tick = std::chrono::microseconds(16'667);
  const auto start = Clock::now();
  if (!application.start_interchange(state.doc(), app::Direction::Import, app::InterchangeFormat::Csv, csv))
    return std::nullopt;
  ImportRun run;
  auto next = start;
  for (;;) {
    const auto frame_start = Clock::now();
    const vorn_ui::Scene scene = frame.run(application, state);
    (void)renderer.render_resilient(scene, frame.theme.colors.window);
    ++run.frames;
    run.longest_ms = std::max(run.longest_ms, bench::ms_since(frame_start));
    const bool imported = application.sheet_names().size() == sheets_before + 1 &&
                          application.status().starts_with("Imported ") && !application.catalog_filling();
    if (imported) break;
    if (!application.interchange().busy() && !application.status().starts_with("Imported ")) {
      fmt::print(stderr, "the import failed: {}\n", application.status());
      return std::nullopt;
    }
    next += tick;
    if (next > Clock::now()) std::this_thread::sleep_until(next);
    else next = Clock::now();
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (application.grid().inputs.size() != kImportRows * kImportColumns) return std::nullopt;
  return run;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / fmt::format("tabrin-import-bench-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path csv = dir / "import.csv";
  write_csv(csv);
  std::vector<double> fps, longest, seconds;
  for (int i = 0; i < 5; ++i) {
    const auto run = import_once(csv);
    if (!run) {
      fs::remove_all(dir);
      return 1;
    }
    fps.push_back(static_cast<double>(run->frames) / run->seconds);
    longest.push_back(run->longest_ms);
    seconds.push_back(run->seconds * 1000);
  }
  fs::remove_all(dir);
  fmt::print("import of {} cells from .csv, from the request until shown and searchable: median {:.0f} ms\n",
             kImportRows * kImportColumns, bench::median_ms(seconds));
  fmt::print("  frames painted per second meanwhile: median {:.1f} (goal: at least 30)\n", bench::median_ms(fps));
  fmt::print("  longest frame: median {:.1f} ms, worst {:.1f} ms (goal: under 33.3 ms)\n", bench::median_ms(longest),
             *std::max_element(longest.begin(), longest.end()));
  return 0;
}
