// A1 parsing and printing sit on the hot paths of the formula parser and the name box.
#include <benchmark/benchmark.h>

#include "model/cell_ref.hpp"

namespace {

void BM_ParseCellRef(benchmark::State& state) {
  const char* refs[] = {"A1", "$B$7", "xfd1048576", "  AA100 "};
  for (auto _ : state) {
    for (const char* r : refs) benchmark::DoNotOptimize(tabrin::model::parse_cell_ref(r));
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ParseCellRef);

void BM_CellRefText(benchmark::State& state) {
  std::uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tabrin::model::cell_ref_text(i % 16384, i));
    ++i;
  }
}
BENCHMARK(BM_CellRefText);

}  // namespace
