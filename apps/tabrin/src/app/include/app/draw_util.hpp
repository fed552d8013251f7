// Small drawing helpers the shell's painting shares.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text_render.hpp"
#include "vorn_ui/text_style.hpp"

namespace tabrin::app {

// A plain style of that size with a line height of 1.25 × the size, as the renderer draws it.
vorn_ui::TextStyle input_text_style(float font_size);

// Draws one line of text centred in `rect`.
void draw_centred(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, std::string_view label, vorn_ui::Rect rect,
                  float font_size, vorn_ui::Color color);

// The x of every character boundary of `body` drawn from `x` (one more entry than characters), or,
// when the text reaches past x + `room`, of those up to the first boundary at or past it. One
// measurement of the text's drawn start, kept in `cache` while the text, font size and room stay.
std::vector<double> caret_stops(vorn_ui::CaretOffsetCache& cache, const vorn_ui::TextRenderer& text,
                                std::string_view body, float font_size, double x,
                                double room = std::numeric_limits<double>::infinity());

// A point of a line chart: x = (index + offset) × step + left, y = bottom − (value − min) / span ×
// (bottom − top).
vorn_ui::Point chart_point(std::size_t index, double offset, double step, double value, double min, double span,
                           vorn_ui::Rect plot);

}  // namespace tabrin::app
