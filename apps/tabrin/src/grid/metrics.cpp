/*
 * Measures sample strings in the styles the renderer will really draw with, to size the grid: "Ag"
 * gives the cell line height, "9999" the header line and digit width. It also answers the shell's
 * label widths from a cache, estimating when a label was never measured. measure depends on
 * grid_style, so the font sizes it records are the adjusted ones and may differ from the theme's
 * requested sizes.
 */
#include "grid/metrics.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "model/text.hpp"

namespace tabrin::grid {

namespace {

// The line height of the default record, which relative_scale compares against.
constexpr double kDefaultLineHeight = 15.0;
// Every text style of the grid has lines of font size × this factor.
constexpr float kLineFactor = 1.25f;

vorn_ui::TextStyle grid_style(float font_size) {
  vorn_ui::TextStyle requested;
  requested.font_size = font_size;
  requested.line_height_factor = kLineFactor;
  // The requested style is passed through renderer_input_style, so the sizes measured below, and
  // the font sizes recorded from this style, are those the renderer will actually use.
  return vorn_ui::TextRenderer::renderer_input_style(requested);
}

}  // namespace

GridMetrics GridMetrics::measure(const vorn_ui::TextRenderer& renderer, const vorn_ui::Theme& theme) {
  const vorn_ui::TextStyle cell = grid_style(theme.cell_font_size);
  const vorn_ui::TextStyle header = grid_style(theme.header_font_size);
  const auto ag = renderer.measure_style("Ag", cell);
  const auto digits = renderer.measure_style("9999", header);
  GridMetrics m;
  m.scale = theme.scale;
  m.line_height = ag.height;
  m.header_line_height = digits.height;
  m.header_digits_width = digits.width;
  m.cell_padding = theme.padding_horizontal;
  m.header_padding = theme.padding_vertical;
  m.cell_font_size = cell.font_size;
  m.header_font_size = header.font_size;
  return m;
}

double Metrics::text_width(std::string_view text) const {
  if (const auto it = text_widths.find(std::string(text)); it != text_widths.end()) return it->second;
  const std::size_t count = model::code_point_count(text);
  // The character count is capped at the uint32 maximum before the estimate. For example, "abc"
  // with a second font size of 12 and scale 1 gives 3 × 12 × 0.6 = 21.6.
  const double chars = count > std::numeric_limits<std::uint32_t>::max()
                           ? static_cast<double>(std::numeric_limits<std::uint32_t>::max())
                           : static_cast<double>(count);
  return chars * static_cast<double>(font_sizes[1]) * 0.6 * scale;
}

double Metrics::padded_text_width(std::string_view text) const {
  return text_width(text) + 2.0 * spacing[2];
}

double Metrics::relative_scale() const {
  // With a line height of 22.5 the ratio is 1.5. The default 15 gives 1, and so does anything
  // smaller.
  const double ratio = sizes[1] / kDefaultLineHeight;
  // NaN compares false and falls to 1 as well.
  return ratio > 1.0 ? ratio : 1.0;
}

}  // namespace tabrin::grid
