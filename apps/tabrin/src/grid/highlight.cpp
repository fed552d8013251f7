/*
 * Draws a cell's text on one line, giving each reference in a formula its own color, and returns
 * the caret's x position. The text is first cut into ordered segments, each holding character and
 * byte ranges and a color. References come from scan_references on the text after "=", and
 * reference_color_indices chooses their palette slots. The segments are then drawn left to right,
 * each measured to advance the pen, and the segment holding the caret gives its x. reference_color
 * wraps slot indices around the palette.
 */
#include "grid/highlight.hpp"

#include <array>
#include <vector>

#include "formula/references.hpp"
#include "grid/text_index.hpp"

namespace tabrin::grid {

namespace {

// Index 7 wraps back to the first color.
constexpr std::array<vorn_ui::Color, 7> kPalette{
    vorn_ui::Color::from_hex(0x549BF5), vorn_ui::Color::from_hex(0xE25B5B),
    vorn_ui::Color::from_hex(0x3FBB53), vorn_ui::Color::from_hex(0xB16CF0),
    vorn_ui::Color::from_hex(0xE08A2A), vorn_ui::Color::from_hex(0x1FBDA8),
    vorn_ui::Color::from_hex(0xE263B0)};

struct Segment {
  // The character offsets locate the caret, and the byte offsets slice the text for drawing.
  std::size_t first_char = 0;  // character range [first_char, end_char) of the whole text
  std::size_t end_char = 0;
  std::size_t first_byte = 0;
  std::size_t end_byte = 0;
  vorn_ui::Color color;
};

}  // namespace

vorn_ui::Color reference_color(std::size_t index) {
  return kPalette[index % kPalette.size()];
}

double draw_highlighted_formula(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& renderer,
                                std::string_view text, float font_size, double x, double y,
                                vorn_ui::Color default_color, std::optional<std::size_t> caret_char) {
  std::vector<Segment> segments;
  const std::size_t total_chars = char_index_of_byte(text, text.size());
  // Segments come in order, so one walk along the text finds all their byte offsets.
  std::size_t walked_char = 0;
  std::size_t walked_byte = 0;
  // Indices must not decrease between calls, since each call walks forward from the last one.
  auto byte_at = [&](std::size_t index) {
    walked_byte += byte_of_char_index(text.substr(walked_byte), index - walked_char);
    walked_char = index;
    return walked_byte;
  };
  auto push = [&](std::size_t from, std::size_t to, vorn_ui::Color color) {
    if (to <= from) return;
    const std::size_t first_byte = byte_at(from);
    segments.push_back(Segment{from, to, first_byte, byte_at(to), color});
  };
  if (!text.empty() && text.front() == '=') {
    const auto refs = formula::scan_references(text.substr(1));
    const auto slots = formula::reference_color_indices(refs);
    std::size_t at = 0;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      // Adding 1 moves offsets in the formula body past the leading '=' in the full text.
      const std::size_t start = refs[i].start + 1;
      const std::size_t end = refs[i].end + 1;
      // A reference starting before the previous one ended is skipped.
      if (start < at) continue;
      push(at, start, default_color);
      push(start, end, reference_color(slots[i]));
      at = end;
    }
    push(at, total_chars, default_color);
  } else {
    push(0, total_chars, default_color);
  }

  double caret_x = x;
  // No caret, or a caret at character 0, keeps caret_x at the starting x.
  bool caret_found = !caret_char || *caret_char == 0;
  double pen = x;
  for (const Segment& seg : segments) {
    const std::string_view piece = text.substr(seg.first_byte, seg.end_byte - seg.first_byte);
    const double width = renderer.measure(piece, font_size).width;
    renderer.draw_text(scene, piece, vorn_ui::Point{pen, y}, font_size, seg.color);
    // A caret on the boundary between two segments is matched by the first of them; an index past
    // the last character is never matched and returns the starting x.
    if (!caret_found && *caret_char >= seg.first_char && *caret_char <= seg.end_char) {
      const std::size_t bytes = byte_of_char_index(piece, *caret_char - seg.first_char);
      caret_x = pen + renderer.measure(piece.substr(0, bytes), font_size).width;
      caret_found = true;
    }
    pen += width;
  }
  return caret_x;
}

}  // namespace tabrin::grid
