// Start-up with a 65,536-cell workbook file: from building the application object to the first
// painted frame that shows the workbook (the file loaded on its worker thread, merged, committed,
// laid out, painted and rasterised offscreen at 1280 × 800). Frames are polled as the runtime's
// loop does, without its 16 ms tick. Each start-up runs in a fresh process of its own, so that
// process-wide caches (fonts, text widths) start cold as they do for a user; the process start
// itself (loading and linking the program) and the window system are not included.
#include <fmt/format.h>

#include <cstdio>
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
};

// One start-up in this process, or none when it went wrong.
std::optional<StartTimes> start_once(const fs::path& file) {
  const auto start = std::chrono::steady_clock::now();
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
  if (application.grid().inputs.size() != bench::kRows * bench::kColumns) return std::nullopt;
  return StartTimes{painted, ready, first_frame, opening, opening_paint};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--once") {
    const auto times = start_once(argv[2]);
    if (!times) return 1;
    fmt::print("{} {} {} {} {}\n", times->painted, times->ready, times->first_frame, times->opening,
               times->opening_paint);
    return 0;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--write") {
    const auto bytes = bench::make_workbook(static_cast<std::uint32_t>(std::stoul(argv[3]))).save();
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    return 0;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("tabrin-startup-bench-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path file = dir / "workbook.automerge";
  {
    automerge::Document doc = bench::make_workbook();
    const auto bytes = doc.save();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    fmt::print("workbook file: {} cells, {} bytes\n", bench::kRows * bench::kColumns, bytes.size());
  }

  constexpr int kRuns = 9;
  std::vector<double> samples;
  std::vector<double> load_to_ready;
  std::vector<double> first_frames;
  std::vector<double> opening_frames;
  std::vector<double> opening_paints;
  const std::string command = fmt::format("'{}' --once '{}'", fs::canonical("/proc/self/exe").string(), file.string());
  for (int run = 0; run < kRuns; ++run) {
    FILE* child = ::popen(command.c_str(), "r");
    double painted = 0, ready = 0, first = 0, opening = 0, opening_paint = 0;
    const bool read =
        child && std::fscanf(child, "%lf %lf %lf %lf %lf", &painted, &ready, &first, &opening, &opening_paint) == 5;
    if (!child || ::pclose(child) != 0 || !read) {
      fmt::print(stderr, "the workbook did not load as expected\n");
      return 1;
    }
    samples.push_back(painted);
    load_to_ready.push_back(ready);
    first_frames.push_back(first);
    opening_frames.push_back(opening);
    opening_paints.push_back(opening_paint);
  }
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
  fmt::print("start-up to the first painted frame: median {:.1f} ms over {} fresh processes (goal: under 500 ms)\n",
             bench::median_ms(samples), kRuns);
  fmt::print("  of which until the workbook is open and committed: median {:.1f} ms\n", bench::median_ms(load_to_ready));
  fmt::print("  the first frame (loading state) painted after: median {:.1f} ms\n", bench::median_ms(first_frames));
  fmt::print("  the frame that opens the workbook (merge, open, commit, layout, paint): median {:.1f} ms, of which "
             "layout and paint {:.1f} ms\n",
             bench::median_ms(opening_frames), bench::median_ms(opening_paints));
  fmt::print("  pieces: decode {:.1f} ms (worker thread), merge {:.1f} ms, open and first commit {:.1f} ms, "
             "layout and paint {:.1f} ms, rasterise {:.1f} ms\n",
             bench::median_ms(decode), bench::median_ms(merge), bench::median_ms(commit),
             bench::median_ms(first_frame), bench::median_ms(raster));
  return 0;
}
