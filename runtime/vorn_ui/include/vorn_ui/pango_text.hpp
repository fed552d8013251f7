// Text shaping on Pango and fontconfig, shared by measuring and the Cairo backend. Internal to the
// runtime. All calls are serialised on one font map, so they are safe from any thread.
#pragma once

#include <string_view>

#include "vorn_ui/text_render.hpp"
#include "vorn_ui/text_style.hpp"

typedef struct _cairo cairo_t;

namespace vorn_ui::detail {

// Logical width of a single line of text in layout units. Invalid UTF-8 is measured as repaired text.
double pango_text_width(std::string_view text, const TextStyle& style);

// The caret offsets of one line of text (TextMeasurer::caret_offsets) from one layout of the text,
// or of as much of its start as reaches past `max_width`.
CaretOffsets pango_caret_offsets(std::string_view text, const TextStyle& style, double max_width);

// Draws text with the top-left of its line box at (x, y) in the current user space of `cr`.
// The text must be valid UTF-8.
void pango_draw_text(cairo_t* cr, std::string_view text, const TextStyle& style, double x, double y);

}  // namespace vorn_ui::detail
