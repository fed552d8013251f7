// A cell of 32,768 characters (the longest input a cell takes) in the window: the frame with the
// cursor on it, with its editor open and the caret moving, and with a character typed into it; and
// the formula bar's caret stops against the text's length, for the whole text and for the start of
// it that a bar 1,100 wide shows. The former way, measuring every start of the text on its own,
// is timed beside them for short texts (it grows with the square of the length).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/draw_util.hpp"
#include "common/utf8.hpp"
#include "doc/writer.hpp"
#include "frame.hpp"

namespace {

using namespace tabrin;

std::string long_text(std::size_t length, char first = 'R') {
  std::string text(1, first);
  while (text.size() < length) text += "evenue by quarter and region, ";
  text.resize(length);
  return text;
}

// A workbook whose M1 holds 32,768 characters, opened in the application with the cursor on M1.
struct LongCellWindow {
  vorn_ui::State state{make_document()};
  app::TabrinApp application;
  bench::Frame frame;

  LongCellWindow() {
    application.set_persistence_off(true);
    frame.run(application, state);
    application.grid().select_cell(12, 0);
    frame.run(application, state);
  }
  static automerge::Document make_document() {
    automerge::Document doc;
    const std::size_t sheet = doc::add_default_sheet(doc, "Sheet1").value();
    (void)doc::set_cell_raw(doc, sheet, 12, 0, long_text(32768));
    return doc;
  }
};

void BM_FrameWithCursorOnLongCell(benchmark::State& state) {
  LongCellWindow window;
  for (auto _ : state) benchmark::DoNotOptimize(window.frame.run(window.application, window.state));
}
BENCHMARK(BM_FrameWithCursorOnLongCell)->Unit(benchmark::kMillisecond);

// The cursor moves onto the long cell and off it again: two frames an iteration.
void BM_ArrowOntoAndOffLongCell(benchmark::State& state) {
  LongCellWindow window;
  for (auto _ : state) {
    window.application.grid().select_cell(12, 1);
    window.frame.run(window.application, window.state);
    window.application.grid().select_cell(12, 0);
    window.frame.run(window.application, window.state);
  }
}
BENCHMARK(BM_ArrowOntoAndOffLongCell)->Unit(benchmark::kMillisecond);

// The editor open on the long cell, its caret moving one character each frame.
void BM_FrameEditingLongCell(benchmark::State& state) {
  LongCellWindow window;
  auto& grid = window.application.grid();
  grid.begin_edit(std::nullopt);
  std::size_t caret = 0;
  for (auto _ : state) {
    grid.set_editor_caret(caret++ % 200, false);
    benchmark::DoNotOptimize(window.frame.run(window.application, window.state));
  }
}
BENCHMARK(BM_FrameEditingLongCell)->Unit(benchmark::kMillisecond);

// A character typed into the open editor of the long cell, and its frame.
void BM_TypingIntoLongCell(benchmark::State& state) {
  LongCellWindow window;
  auto& grid = window.application.grid();
  grid.begin_edit(std::nullopt);
  grid.set_editor_caret(5, false);
  for (auto _ : state) {
    grid.insert_text("x");
    benchmark::DoNotOptimize(window.frame.run(window.application, window.state));
  }
}
BENCHMARK(BM_TypingIntoLongCell)->Unit(benchmark::kMillisecond);

const std::vector<std::int64_t> kLengths{1000, 2000, 4000, 8000, 16000, 32768};

// The stops of the whole text: one layout of it, walked once.
void BM_CaretStopsWholeText(benchmark::State& state) {
  const vorn_ui::TextRenderer renderer;
  const std::string text = long_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    vorn_ui::CaretOffsetCache cache;  // a new text each time
    benchmark::DoNotOptimize(app::caret_stops(cache, renderer, text, 14.0f, 8.0));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CaretStopsWholeText)
    ->ArgsProduct({kLengths})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The stops the formula bar asks for: only those of the start that fits a bar 1,100 wide.
void BM_CaretStopsFormulaBar(benchmark::State& state) {
  const vorn_ui::TextRenderer renderer;
  const std::string text = long_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    vorn_ui::CaretOffsetCache cache;
    benchmark::DoNotOptimize(app::caret_stops(cache, renderer, text, 14.0f, 8.0, 1100.0));
  }
}
BENCHMARK(BM_CaretStopsFormulaBar)->ArgsProduct({kLengths})->Unit(benchmark::kMillisecond);

// The former way: every start of the text measured on its own. Each run changes the first
// character so that no width comes from the measurer's cache.
void BM_CaretStopsEveryStartMeasured(benchmark::State& state) {
  const vorn_ui::TextRenderer renderer;
  char first = 'A';
  for (auto _ : state) {
    const std::string text = long_text(static_cast<std::size_t>(state.range(0)), first);
    first = first == 'Z' ? 'A' : static_cast<char>(first + 1);
    std::vector<double> stops{0.0};
    for (std::size_t pos = 0; pos < text.size();) {
      common::decode_utf8(text, pos);
      stops.push_back(renderer.measure(std::string_view(text).substr(0, pos), 14.0f).width);
    }
    benchmark::DoNotOptimize(stops);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CaretStopsEveryStartMeasured)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Complexity(benchmark::oNSquared)
    ->Unit(benchmark::kMillisecond);

}  // namespace
