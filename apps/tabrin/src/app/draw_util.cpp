/*
 * Small drawing helpers shared by the painters: centring a label in a rectangle, turning cached
 * caret offsets into absolute x positions, and mapping a chart value to a point in its plot.
 */
#include "app/draw_util.hpp"

namespace tabrin::app {

void draw_centred(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, std::string_view label, vorn_ui::Rect rect,
                  float font_size, vorn_ui::Color color) {
  const auto size = text.measure(label, font_size);
  text.draw_text(scene, label,
                 vorn_ui::Point{rect.left + (rect.width() - size.width) / 2, rect.top + (rect.height() - size.height) / 2},
                 font_size, color);
}

std::vector<double> caret_stops(vorn_ui::CaretOffsetCache& cache, const vorn_ui::TextRenderer& text,
                                std::string_view body, float font_size, double x, double room) {
  const std::vector<double>& offsets = cache.offsets(text, body, font_size, room);
  std::vector<double> stops;
  stops.reserve(offsets.size());
  for (const double offset : offsets) stops.push_back(x + offset);
  return stops;
}

// x is (index + offset) * step from plot.left, and y rises from the bottom by the value's share of
// span; for example, value 5 with min 0, span 10 and a plot 100 tall lands 50 above the bottom.
vorn_ui::Point chart_point(std::size_t index, double offset, double step, double value, double min, double span,
                           vorn_ui::Rect plot) {
  return vorn_ui::Point{(static_cast<double>(index) + offset) * step + plot.left,
                        plot.bottom - (value - min) / span * (plot.bottom - plot.top)};
}

}  // namespace tabrin::app
