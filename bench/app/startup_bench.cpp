// Start-up with a workbook file of 65,536 cells, and of 1,000,000 cells to show how the cost grows:
// from building the application object to the first painted frame that shows the workbook (the
// file loaded on its worker thread, opened, committed, laid out, painted and rasterised offscreen
// at 1280 × 800); then, frames going on, until the search catalog is complete (it fills on its
// own thread). Frames are polled as the runtime's loop does, without its 16 ms tick. Each
// start-up runs in a fresh process of its own, so that process-wide caches (fonts, text widths)
// start cold as they do for a user; the process start itself (loading and linking the program)
// and the window system are not included. The window thread's CPU time up to the first painted
// frame is given too: on a busy machine it says more than the wall clock.
#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "frame.hpp"
#include "search/workbook_index.hpp"
#include "vorn_ui/offscreen.hpp"
#include "workbook_fixture.hpp"

using namespace tabrin;
namespace fs = std::filesystem;

namespace {

struct StartTimes {
  double painted = 0;      // the first frame that shows the workbook, rasterised
  double ready = 0;        // the workbook open and committed (that frame laid out and painted)
  double first_frame = 0;  // the first frame (the loading state) painted
  double opening = 0;      // the frame that opens the workbook: merge, open, commit, layout, paint
  double opening_paint = 0;  // of which its layout and paint
  double catalog = 0;        // the search catalog complete
  double thread_cpu = 0;     // the window thread's CPU time until painted
};

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One start-up in this process, or none when it went wrong.
std::optional<StartTimes> start_once(const fs::path& file, std::size_t cells) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = thread_cpu_ms();
  persistence::Coordinator::Platform platform;
  platform.path = [file] { return std::optional<fs::path>(file); };
  vorn_ui::State state;
  app::TabrinApp application(std::move(platform));
  bench::Frame frame;
  vorn_ui::OffscreenRenderer renderer(1280, 800);
  double ready = 0, first_frame = 0, opening = 0, opening_paint = 0;
  for (;;) {
    const double frame_start = bench::ms_since(start);
    // The frame's update on its own first, so that the opening frame's layout and paint can be
    // told apart (the update inside the frame then finds nothing to do).
    vorn_ui::widget::UpdateCtx update{vorn_ui::clock::now()};
    application.update(state, update);
    const double update_end = bench::ms_since(start);
    const vorn_ui::Scene scene = frame.run(application, state);
    if (first_frame == 0) first_frame = bench::ms_since(start);
    if (application.workbook_ready()) {
      ready = bench::ms_since(start);
      opening = ready - frame_start;
      opening_paint = ready - update_end;
      (void)renderer.render_resilient(scene, frame.theme.colors.window);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double painted = bench::ms_since(start);
  const double thread_cpu = thread_cpu_ms() - cpu_start;
  if (application.grid().inputs.size() != cells) return std::nullopt;
  while (application.catalog_filling()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (void)frame.run(application, state);
  }
  const double catalog = bench::ms_since(start);
  if (!application.search_handles().catalog.stats() ||
      application.search_handles().catalog.stats()->entries != cells + 1)
    return std::nullopt;
  return StartTimes{painted, ready, first_frame, opening, opening_paint, catalog, thread_cpu};
}

// Medians of `runs` fresh processes each starting with the workbook file of `rows` rows.
bool start_ups(const fs::path& dir, std::uint32_t rows, int runs, bool goal) {
  const fs::path file = dir / fmt::format("workbook-{}.automerge", rows);
  const std::size_t cells = std::size_t{rows} * bench::kColumns;
  {
    automerge::Document doc = bench::make_workbook(rows);
    const auto bytes = doc.save();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    fmt::print("workbook file: {} cells, {} bytes\n", cells, bytes.size());
  }
  std::vector<std::vector<double>> columns(7);
  const std::string command =
      fmt::format("'{}' --once '{}' {}", fs::canonical("/proc/self/exe").string(), file.string(), cells);
  for (int run = 0; run < runs; ++run) {
    FILE* child = ::popen(command.c_str(), "r");
    double v[7] = {};
    const bool read = child && std::fscanf(child, "%lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4],
                                           &v[5], &v[6]) == 7;
    if (!child || ::pclose(child) != 0 || !read) {
      fmt::print(stderr, "the workbook did not load as expected\n");
      return false;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) columns[i].push_back(v[i]);
  }
  fmt::print("start-up to the first painted frame at {} cells: median {:.1f} ms over {} fresh processes{}\n", cells,
             bench::median_ms(columns[0]), runs, goal ? " (goal: under 500 ms)" : "");
  fmt::print("  the window thread's CPU time until then: median {:.1f} ms\n", bench::median_ms(columns[6]));
  fmt::print("  of which until the workbook is open and committed: median {:.1f} ms\n", bench::median_ms(columns[1]));
  fmt::print("  the first frame (loading state) painted after: median {:.1f} ms\n", bench::median_ms(columns[2]));
  fmt::print("  the frame that opens the workbook (open, commit, layout, paint): median {:.1f} ms, of which "
             "layout and paint {:.1f} ms\n",
             bench::median_ms(columns[3]), bench::median_ms(columns[4]));
  fmt::print("  the search catalog complete (filled on its own thread) after: median {:.1f} ms\n",
             bench::median_ms(columns[5]));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--once") {
    const auto times = start_once(argv[2], std::stoul(argv[3]));
    if (!times) return 1;
    fmt::print("{} {} {} {} {} {} {}\n", times->painted, times->ready, times->first_frame, times->opening,
               times->opening_paint, times->catalog, times->thread_cpu);
    return 0;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--write") {
    const auto bytes = bench::make_workbook(static_cast<std::uint32_t>(std::stoul(argv[3]))).save();
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    return 0;
  }
  // "--small" leaves out the workbook of a million cells.
  const bool small_only = argc == 2 && std::string_view(argv[1]) == "--small";
  const fs::path dir = fs::temp_directory_path() / fmt::format("tabrin-startup-bench-{}", ::getpid());
  fs::create_directories(dir);
  if (!start_ups(dir, bench::kRows, 9, true)) return 1;
  if (!small_only && !start_ups(dir, 125'000, 3, false)) return 1;
  const fs::path file = dir / fmt::format("workbook-{}.automerge", bench::kRows);

  // Where the time goes: the same steps one at a time on the UI thread, in this process (so with
  // warm font and text-width caches after the first round).
  std::vector<double> decode, merge, commit, first_frame, raster;
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto loaded = automerge::Document::load(bytes);
    decode.push_back(bench::ms_since(start));
    if (!loaded) return 1;
    vorn_ui::State state;
    start = std::chrono::steady_clock::now();
    (void)state.doc().merge(*loaded);
    merge.push_back(bench::ms_since(start));
    app::TabrinApp application;
    application.set_persistence_off(true);
    bench::Frame frame;
    start = std::chrono::steady_clock::now();
    vorn_ui::widget::UpdateCtx update{vorn_ui::clock::now()};
    application.update(state, update);
    commit.push_back(bench::ms_since(start));
    start = std::chrono::steady_clock::now();
    const vorn_ui::Scene scene = frame.run(application, state);
    first_frame.push_back(bench::ms_since(start));
    vorn_ui::OffscreenRenderer renderer(1280, 800);
    start = std::chrono::steady_clock::now();
    (void)renderer.render_resilient(scene, frame.theme.colors.window);
    raster.push_back(bench::ms_since(start));
  }
  fs::remove_all(dir);
  fmt::print("at {} cells, in one process (warm caches after the first round), pieces: decode {:.1f} ms (worker "
             "thread), merge into an empty document {:.1f} ms (the window takes the file over instead), open and "
             "first commit {:.1f} ms, layout and paint {:.1f} ms, rasterise {:.1f} ms\n",
             bench::kRows * bench::kColumns, bench::median_ms(decode), bench::median_ms(merge), bench::median_ms(commit),
             bench::median_ms(first_frame), bench::median_ms(raster));
  return 0;
}
