// Formula text drawn with its references in their palette colours (the grid's editor and the
// shell's formula bar share it), and the palette itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "vorn_ui/color.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text_render.hpp"

namespace tabrin::grid {

// The reference palette colour at `index` modulo 7.
vorn_ui::Color reference_color(std::size_t index);

// Draws `text` with its line box's top-left at (x, y): a text beginning with "=" has each
// reference in its palette colour and the rest in `default_color`. Returns the caret's x for the
// given character index (x itself when the caret is absent or at the start).
double draw_highlighted_formula(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& renderer,
                                std::string_view text, float font_size, double x, double y,
                                vorn_ui::Color default_color, std::optional<std::size_t> caret_char);

}  // namespace tabrin::grid
