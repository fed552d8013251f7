// Text metrics: the grid metrics measured from the theme, the width estimate and its cache, and
// the relative scale.
#include <gtest/gtest.h>

#include "grid/metrics.hpp"
#include "grid_fixture.hpp"

namespace tabrin::grid {
namespace {

TEST(GridMetricsTest, MeasuredFromTheDefaultThemeGivesTheDefaults) {
  const auto renderer = testing::fixed_renderer();
  const GridMetrics m = GridMetrics::measure(renderer, vorn_ui::Theme::light());
  EXPECT_DOUBLE_EQ(m.scale, 1.0);
  EXPECT_DOUBLE_EQ(m.line_height, 17.5);
  EXPECT_DOUBLE_EQ(m.header_line_height, 15.0);
  // Four digits at 0.6 em of 12: about the default 28.
  EXPECT_NEAR(m.header_digits_width, 28.8, 1e-9);
  EXPECT_DOUBLE_EQ(m.cell_padding, 8.0);
  EXPECT_DOUBLE_EQ(m.header_padding, 12.0);
  EXPECT_EQ(m.cell_font_size, 14.0f);
  EXPECT_EQ(m.header_font_size, 12.0f);
}

TEST(GridMetricsTest, ThemeChangeRelayoutsOnlyWhenTheMetricsDiffer) {
  const auto renderer = testing::fixed_renderer();
  GridView grid = testing::window_grid();
  vorn_ui::Theme theme = vorn_ui::Theme::light();
  grid.set_metrics(GridMetrics::measure(renderer, theme));
  grid.layout_dirty = false;
  grid.dirty = false;
  grid.set_metrics(GridMetrics::measure(renderer, theme));
  EXPECT_FALSE(grid.layout_dirty);
  EXPECT_FALSE(grid.dirty);

  theme.cell_font_size = 20.0f;
  grid.set_metrics(GridMetrics::measure(renderer, theme));
  EXPECT_TRUE(grid.layout_dirty);
  EXPECT_TRUE(grid.dirty);
  EXPECT_DOUBLE_EQ(grid.metrics.line_height, 25.0);
  // Rows are now line height + padding = 33 high, and the cached edges follow.
  EXPECT_DOUBLE_EQ(grid.row_height(0), 33.0);
  EXPECT_DOUBLE_EQ(grid.row_y[2], 66.0);
}

TEST(MetricsTest, TextWidthEstimateAndCache) {
  Metrics m;
  EXPECT_DOUBLE_EQ(m.text_width(""), 0.0);
  EXPECT_NEAR(m.text_width("Format"), 43.2, 1e-9);
  // Characters, not bytes: "€…" is two characters (six bytes).
  EXPECT_NEAR(m.text_width("€…"), 14.4, 1e-9);
  EXPECT_NEAR(m.padded_text_width("Format"), 67.2, 1e-9);
  m.text_widths["Format"] = 50.0;
  m.text_widths[""] = 3.0;
  EXPECT_DOUBLE_EQ(m.text_width("Format"), 50.0);
  EXPECT_DOUBLE_EQ(m.text_width(""), 3.0);
  m.scale = 2.0;
  EXPECT_NEAR(m.text_width("abc"), 43.2, 1e-9);
}

TEST(MetricsTest, RelativeScaleNeverBelowOne) {
  Metrics m;
  EXPECT_DOUBLE_EQ(m.relative_scale(), 1.0);
  m.sizes[1] = 30.0;
  EXPECT_DOUBLE_EQ(m.relative_scale(), 2.0);
  m.sizes[1] = 1.0;
  EXPECT_DOUBLE_EQ(m.relative_scale(), 1.0);
  m.sizes[1] = 0.0;
  EXPECT_DOUBLE_EQ(m.relative_scale(), 1.0);
}

}  // namespace
}  // namespace tabrin::grid
