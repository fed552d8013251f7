// The sizes the shell lays out and draws with: the grid's metrics measured from the theme's text
// styles, and the shell's own record with a width cache and an estimate for unmeasured labels.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vorn_ui/text_render.hpp"
#include "vorn_ui/theme.hpp"

namespace tabrin::grid {

// Sizes handed to the grid view; the defaults are those of the light theme at scale 1.
struct GridMetrics {
  double scale = 1.0;
  double line_height = 17.5;          // height of a cell text line
  double header_line_height = 15.0;   // height of a header label line
  double header_digits_width = 28.0;  // width of four row-number digits
  double cell_padding = 8.0;
  double header_padding = 12.0;
  float cell_font_size = 14.0f;
  float header_font_size = 12.0f;

  // Measures "Ag" in the theme's cell style and "9999" in its header style (line-height factor
  // 1.25 for both); scale and paddings are the theme's own.
  static GridMetrics measure(const vorn_ui::TextRenderer& renderer, const vorn_ui::Theme& theme);

  friend bool operator==(const GridMetrics&, const GridMetrics&) = default;
};

// The shell's sizes. `sizes` are the toolbar's seven sizes (the second is the line height that
// relative_scale compares), `spacing` the five spacing steps, `font_sizes` the four font sizes.
struct Metrics {
  std::unordered_map<std::string, double> text_widths;  // measured label widths
  double scale = 1.0;
  std::array<double, 7> sizes{12.5, 15.0, 17.5, 13.0, 70.0, 10.0, 20.0};
  std::array<double, 5> spacing{4.0, 8.0, 12.0, 16.0, 24.0};
  GridMetrics grid;
  std::array<float, 4> font_sizes{10.0f, 12.0f, 14.0f, 16.0f};

  // The measured width of a label, or an estimate: characters × the second font size × 0.6 × scale.
  double text_width(std::string_view text) const;
  // text_width plus the third spacing step on each side.
  double padded_text_width(std::string_view text) const;
  // This record's line height over the default one, never below 1.
  double relative_scale() const;

  friend bool operator==(const Metrics&, const Metrics&) = default;
};

}  // namespace tabrin::grid
