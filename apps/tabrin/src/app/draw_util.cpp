#include "app/draw_util.hpp"

#include "model/text.hpp"

namespace tabrin::app {

void draw_centred(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, std::string_view label, vorn_ui::Rect rect,
                  float font_size, vorn_ui::Color color) {
  const auto size = text.measure(label, font_size);
  text.draw_text(scene, label,
                 vorn_ui::Point{rect.left + (rect.width() - size.width) / 2, rect.top + (rect.height() - size.height) / 2},
                 font_size, color);
}

std::vector<double> caret_stops(const vorn_ui::TextRenderer& text, std::string_view body, float font_size, double x) {
  std::vector<double> stops{x};
  std::size_t pos = 0;
  while (pos < body.size()) {
    model::decode_utf8(body, pos);
    stops.push_back(x + text.measure(body.substr(0, pos), font_size).width);
  }
  return stops;
}

vorn_ui::Point chart_point(std::size_t index, double offset, double step, double value, double min, double span,
                           vorn_ui::Rect plot) {
  return vorn_ui::Point{(static_cast<double>(index) + offset) * step + plot.left,
                        plot.bottom - (value - min) / span * (plot.bottom - plot.top)};
}

}  // namespace tabrin::app
