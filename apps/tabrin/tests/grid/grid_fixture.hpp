// Shared set-up for the grid view tests: a grid in a 1280×800 window with the default metrics,
// a fixed-width text measurer (every character 0.6 em), and sheets built from a short list.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "grid/grid_view.hpp"
#include "vorn_ui/text_render.hpp"

namespace tabrin::grid::testing {

struct TestCell {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::string raw;
  formula::Value value;
  model::CellFormat format = model::CellFormat::general();
};

inline TestCell number_cell(std::uint32_t col, std::uint32_t row, double x,
                            model::CellFormat format = model::CellFormat::general()) {
  return TestCell{col, row, std::to_string(x), formula::Value::number(x), format};
}
inline TestCell text_cell(std::uint32_t col, std::uint32_t row, const std::string& s) {
  return TestCell{col, row, s, formula::Value::text(s)};
}

// Installs the cells as the active sheet: raw inputs, formats other than general, values.
inline void install(GridView& grid, const std::vector<TestCell>& cells) {
  CellInputs inputs;
  CellFormats formats;
  formula::LongVector<std::pair<model::CellPos, formula::Value>> values;
  for (const auto& c : cells) {
    const model::CellPos pos{c.col, c.row};
    if (!c.raw.empty()) inputs[pos] = c.raw;
    if (c.format != model::CellFormat::general()) formats[pos] = c.format;
    values.emplace_back(pos, c.value);
  }
  std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
    return a.first.row != b.first.row ? a.first.row < b.first.row : a.first.col < b.first.col;
  });
  grid.install_sheet(std::move(inputs), std::move(formats), CellValues(std::move(values)));
}

inline GridView window_grid() {
  GridView grid;
  grid.bounds = vorn_ui::Rect{0, 0, 1280, 800};
  return grid;
}

inline vorn_ui::TextRenderer fixed_renderer() {
  return vorn_ui::TextRenderer(std::make_shared<vorn_ui::FixedWidthMeasurer>(0.6));
}

// The centre of a cell on screen.
inline vorn_ui::Point centre(const GridView& grid, std::uint32_t col, std::uint32_t row) {
  const auto r = grid.cell_rect(col, row);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace tabrin::grid::testing
