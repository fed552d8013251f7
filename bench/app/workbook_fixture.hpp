// A workbook of 65,536 cells (8 columns × 8,192 rows) mixing numbers, texts and formulas, with
// currency formats on one column, for the application's benchmarks; larger ones have more rows.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "automerge/document.hpp"

namespace tabrin::bench {

inline constexpr std::uint32_t kRows = 8192;
inline constexpr std::uint32_t kColumns = 8;

// One sheet of kColumns columns and `rows` rows.
automerge::Document make_workbook(std::uint32_t rows = kRows);

inline double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tabrin::bench
