// tabrin-grid-frame [--frames N] [--png OUT.png]
//
// One frame of the grid in a 1280×800 window: every visible cell holds a number (in several
// formats), a text or a formula, and the cursor sits on a formula whose references are
// highlighted, with the cell editor open on it. Times two steps over N frames (default 200):
// building the scene (GridView::paint with the real text measurer, automatic widths already
// measured, as in every frame after the first) and rasterising it with Cairo into a 1280×800
// image. Prints the median of each, their sum, and the sum against a 16.7 ms frame. --png also
// writes the last frame's image, to look at what was timed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formula/evaluator.hpp"
#include "grid/grid_view.hpp"
#include "model/cell_ref.hpp"
#include "vorn_ui/offscreen.hpp"
#include "vorn_ui/text_render.hpp"
#include "vorn_ui/theme.hpp"

namespace {

using tabrin::grid::GridView;
using tabrin::model::CellFormat;
using tabrin::model::CellPos;

constexpr int kColumns = 14;
constexpr int kRows = 34;

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  const std::size_t n = xs.size();
  return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

// A sheet that fills the window: numbers in assorted formats, words, and formulas over the cells
// to their left and above.
void fill_sheet(GridView& grid) {
  static const char* kWords[] = {"North",    "South",    "Revenue", "Quarterly total",
                                 "€ margin", "Widgets…", "Östra"};
  tabrin::formula::RawInputs inputs;
  tabrin::grid::CellFormats formats;
  for (std::uint32_t row = 0; row < kRows; ++row) {
    for (std::uint32_t col = 0; col < kColumns; ++col) {
      const CellPos pos{col, row};
      const std::uint32_t kind = (col + row) % 5;
      if (row == 0) {
        inputs[pos] = std::string(kWords[col % 7]);
      } else if (kind == 0 && col > 0 && row > 1) {
        inputs[pos] = fmt::format("=SUM({}:{})", tabrin::model::cell_ref_text(col - 1, 1),
                                  tabrin::model::cell_ref_text(col - 1, row - 1));
      } else if (kind == 1 && col > 0) {
        inputs[pos] = fmt::format("={}*2", tabrin::model::cell_ref_text(col - 1, row));
      } else if (kind == 2) {
        inputs[pos] = kWords[(col * 3 + row) % 7];
      } else {
        inputs[pos] = fmt::format("{}.{}", (row * 37 + col * 101) % 1000, col % 10);
        if (col % 4 == 1) formats[pos] = CellFormat::currency(tabrin::model::Currency::EUR);
        if (col % 4 == 2) formats[pos] = CellFormat::percent();
        if (col % 4 == 3) formats[pos] = CellFormat::date(tabrin::model::DateFormat::Iso);
      }
    }
  }
  auto values = tabrin::formula::recalculate(inputs);
  grid.install_sheet(std::move(inputs), std::move(formats), std::move(values));
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 200;
  std::string png_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (arg == "--png" && i + 1 < argc) {
      png_path = argv[++i];
    } else {
      std::fprintf(stderr, "usage: tabrin-grid-frame [--frames N] [--png OUT.png]\n");
      return 2;
    }
  }
  if (frames < 1 || frames > 100000) {
    std::fprintf(stderr, "tabrin-grid-frame: --frames must be between 1 and 100000\n");
    return 2;
  }

  vorn_ui::TextRenderer renderer;
  const vorn_ui::Theme theme = vorn_ui::Theme::light();
  GridView grid;
  grid.bounds = vorn_ui::Rect{0, 0, 1280, 800};
  grid.set_metrics(tabrin::grid::GridMetrics::measure(renderer, theme));
  fill_sheet(grid);
  // The cursor on a formula with five references (two the same), edited in place.
  grid.select_cell(6, 12);
  grid.begin_edit("=SUM(B2:C9)+D4*E5-B2/F3+AVERAGE(A10:B12)");

  vorn_ui::OffscreenRenderer image(1280, 800);
  vorn_ui::Scene scene;
  // The first frame measures automatic widths; later frames only draw.
  using clock = std::chrono::steady_clock;
  const auto first_start = clock::now();
  grid.paint(scene, renderer, theme.colors);
  const double first_ms = std::chrono::duration<double, std::milli>(clock::now() - first_start).count();
  std::size_t commands = scene.commands().size();

  std::vector<double> build_ms, raster_ms;
  for (int i = 0; i < frames; ++i) {
    scene.clear();
    const auto t0 = clock::now();
    grid.paint(scene, renderer, theme.colors);
    const auto t1 = clock::now();
    const auto report = image.render_resilient(scene, theme.colors.canvas);
    const auto t2 = clock::now();
    if (!report) {
      std::fprintf(stderr, "tabrin-grid-frame: rendering failed: %s\n", report.error().message.c_str());
      return 1;
    }
    if (i == 0 && report->skipped != 0)
      std::fprintf(stderr, "warning: %zu commands skipped\n", report->skipped);
    commands = scene.commands().size();
    build_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    raster_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  if (!png_path.empty()) {
    const auto png = image.encode_png();
    std::ofstream file(png_path, std::ios::binary);
    if (!png ||
        !file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()))) {
      std::fprintf(stderr, "tabrin-grid-frame: cannot write %s\n", png_path.c_str());
      return 1;
    }
  }
  const double build = median(build_ms);
  const double raster = median(raster_ms);
  std::printf("grid frame 1280x800: %zu visible columns, %zu visible rows, %zu scene commands, %d frames\n",
              grid.visible_columns().size(), grid.visible_rows().size(), commands, frames);
  std::printf("build scene   median %.3f ms\n", build);
  std::printf("rasterise     median %.3f ms\n", raster);
  std::printf("sum           %.3f ms of a 16.7 ms frame (%.1f%%)\n", build + raster,
              (build + raster) / 16.7 * 100);
  std::printf("(the first scene after new cells, which measures automatic widths: %.3f ms)\n", first_ms);
  return 0;
}
