/*
 * Measures and draws text for the widgets. Measurers give a width for a text and the x of each
 * code point boundary; the base measurer sums widths of single code points, the Pango one hands
 * off, and the fixed-width one uses one advance per code point. TextRenderer normalises every
 * style before measuring or drawing, and for long texts measures only as far as a given width
 * reaches. CaretOffsetCache keeps the last offsets and counts how often it had to measure again.
 */
#include "vorn_ui/text_render.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "common/utf8.hpp"

#include "vorn_ui/pango_text.hpp"

namespace vorn_ui {

namespace {

// The offset of the boundary after `count` code points, or the end of the text.
std::size_t byte_after_code_points(std::string_view text, std::size_t count) {
  // For "aéb" and a count of 2 this stops at byte 3, since é takes two bytes.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) common::decode_utf8(text, pos);
  return pos;
}

}  // namespace

// Each code point is measured alone and its width added to the last offset, so shaping between
// neighbours is ignored. The width check comes before each step, so the first offset at or past
// max_width is kept: with widths of 5 and a limit of 12 the offsets are 0, 5, 10 and 15, and
// complete turns false if text remains.
CaretOffsets TextMeasurer::caret_offsets(std::string_view text, const TextStyle& style,
                                         double max_width) const {
  CaretOffsets out;
  for (std::size_t pos = 0; pos < text.size();) {
    if (out.x.back() >= max_width) {
      out.complete = false;
      break;
    }
    const std::size_t at = pos;
    common::decode_utf8(text, pos);
    out.x.push_back(out.x.back() + width(text.substr(at, pos - at), style));
  }
  return out;
}

double PangoMeasurer::width(std::string_view text, const TextStyle& style) const {
  return detail::pango_text_width(text, style);
}

CaretOffsets PangoMeasurer::caret_offsets(std::string_view text, const TextStyle& style,
                                          double max_width) const {
  return detail::pango_caret_offsets(text, style, max_width);
}

double FixedWidthMeasurer::width(std::string_view text, const TextStyle& style) const {
  // Counts code points; an invalid byte counts as one.
  std::size_t count = 0;
  for (unsigned char c : text)
    if (!common::is_utf8_continuation(c)) ++count;
  // With font size 10 and em fraction 0.6, "héllo" counts 5 and measures 30.
  return static_cast<double>(count) * static_cast<double>(style.font_size) * em_fraction_;
}

CaretOffsets FixedWidthMeasurer::caret_offsets(std::string_view text, const TextStyle& style,
                                               double max_width) const {
  const double advance = static_cast<double>(style.font_size) * em_fraction_;
  CaretOffsets out;
  for (std::size_t pos = 0; pos < text.size(); common::decode_utf8(text, pos)) {
    if (out.x.back() >= max_width) {
      out.complete = false;
      break;
    }
    out.x.push_back(out.x.back() + advance);
  }
  return out;
}

namespace text_render {
namespace {

// Texts up to this many bytes are measured and drawn whole: cutting them saves nothing.
constexpr std::size_t kShortText = 512;
constexpr std::size_t kDrawnBeyond = 8;

TextStyle plain_style(float font_size, std::uint16_t weight) {
  TextStyle s;
  s.font_size = font_size;
  s.line_height_factor = kDefaultLineHeightFactor;
  s.weight = weight;
  // The plain style still passes through the same normalisation as a requested one.
  return TextRenderer::renderer_input_style(s);
}

}  // namespace

TextRenderer::TextRenderer() : measurer_(std::make_shared<PangoMeasurer>()) {}

// A null measurer falls back to Pango, so measurer_ is never null.
TextRenderer::TextRenderer(std::shared_ptr<const TextMeasurer> measurer)
    : measurer_(measurer ? std::move(measurer) : std::make_shared<PangoMeasurer>()) {}

void TextRenderer::set_text_scale(double scale) {
  // A scale that is not finite or not positive becomes 1; others are clamped, so 10 becomes 8 and
  // 0.1 becomes 0.25.
  scale_ = (std::isfinite(scale) && scale > 0) ? std::clamp(scale, 0.25, 8.0) : 1.0;
}

// Missing or nonsensical values get defaults before clamping: a NaN or negative size becomes 14,
// then any size is held between 1 and 512 and the weight between 100 and 1000.
TextStyle TextRenderer::renderer_input_style(const TextStyle& requested) {
  TextStyle s = requested;
  if (s.family.empty()) s.family = kDefaultFontFamily;
  if (!std::isfinite(s.font_size) || s.font_size <= 0) s.font_size = 14.0f;
  s.font_size = std::clamp(s.font_size, 1.0f, 512.0f);
  if (!std::isfinite(s.line_height_factor) || s.line_height_factor <= 0) s.line_height_factor = kDefaultLineHeightFactor;
  s.weight = std::clamp<std::uint16_t>(s.weight, 100, 1000);
  return s;
}

TextSize TextRenderer::measure_style(std::string_view text, const TextStyle& style) const {
  TextStyle s = renderer_input_style(style);
  // The height is the style's line height, the same for any text, empty included.
  return TextSize{measurer_->width(text, s), s.line_height()};
}

TextSize TextRenderer::measure(std::string_view text, float font_size) const {
  return measure_style(text, plain_style(font_size, kRegularWeight));
}

TextSize TextRenderer::measure_weighted(std::string_view text, float font_size, std::uint16_t weight) const {
  return measure_style(text, plain_style(font_size, weight));
}

void TextRenderer::draw_text_styled(Scene& scene, std::string_view text, Point at, const TextStyle& style,
                                    Color color) const {
  if (text.empty()) return;
  scene.text(at, std::string(text), renderer_input_style(style), color);
}

void TextRenderer::draw_text(Scene& scene, std::string_view text, Point at, float font_size, Color color) const {
  draw_text_styled(scene, text, at, plain_style(font_size, kRegularWeight), color);
}

void TextRenderer::draw_text_weighted(Scene& scene, std::string_view text, Point at, float font_size,
                                      std::uint16_t weight, Color color) const {
  draw_text_styled(scene, text, at, plain_style(font_size, weight), color);
}

std::vector<double> TextRenderer::caret_offsets(std::string_view text, float font_size,
                                                double max_width) const {
  // NaN means no limit; infinity lets the measurer go through the whole text.
  if (std::isnan(max_width)) max_width = std::numeric_limits<double>::infinity();
  return measurer_->caret_offsets(text, plain_style(font_size, kRegularWeight), max_width).x;
}

std::string_view TextRenderer::drawn_prefix(std::string_view text, float font_size, double max_width) const {
  // Short texts and unlimited widths are drawn whole.
  if (text.size() <= kShortText || !std::isfinite(max_width)) return text;
  const CaretOffsets reach =
      measurer_->caret_offsets(text, plain_style(font_size, kRegularWeight), std::max(max_width, 0.0));
  // A text that ends before the width, or one the measurer reports as not left to right, is drawn
  // whole, since no start of it can stand for what shows.
  if (reach.complete || !reach.left_to_right) return text;
  // A few code points more than reach the width, so that the last one drawn is shaped with its
  // neighbours as in the whole text.
  return text.substr(0, byte_after_code_points(text, reach.x.size() - 1 + kDrawnBeyond));
}

std::string TextRenderer::elide_to_width_weighted(std::string_view text, float font_size, std::uint16_t weight,
                                                  double max_width) const {
  TextStyle style = plain_style(font_size, weight);
  // The negated test also turns a NaN width into an empty result.
  if (!(max_width >= 0)) return {};
  if (text.size() > kShortText) {
    // Only the start of a long text that reaches the width can be kept: measure up to there, never
    // the whole text, nor starts of it beyond.
    const CaretOffsets reach = measurer_->caret_offsets(text, style, max_width);
    // The whole long text is measured only when its offsets already ended before the limit.
    if (reach.complete && measurer_->width(text, style) <= max_width) return std::string(text);
    // x holds one offset more than code points measured, so this keeps exactly the code points
    // measured before reaching the width.
    if (!reach.complete) text = text.substr(0, byte_after_code_points(text, reach.x.size() - 1));
  } else if (measurer_->width(text, style) <= max_width) {
    return std::string(text);
  }
  // If even the ellipsis alone does not fit, nothing is shown.
  if (measurer_->width(kEllipsis, style) > max_width) return {};

  std::string valid(text);
  if (!g_utf8_validate(valid.data(), static_cast<gssize>(valid.size()), nullptr)) {
    gchar* repaired = g_utf8_make_valid(valid.data(), static_cast<gssize>(valid.size()));
    valid = repaired;
    g_free(repaired);
  }
  // Byte offsets of every code point boundary.
  std::vector<std::size_t> cuts;
  // cuts[k] is the byte where code point k starts, so a prefix of k code points ends at cuts[k],
  // and k equal to cuts.size() means the whole text.
  for (const char* p = valid.data(); p < valid.data() + valid.size(); p = g_utf8_next_char(p))
    cuts.push_back(static_cast<std::size_t>(p - valid.data()));

  // Trailing spaces and tabs are trimmed before the ellipsis so it sits against the last visible
  // character.
  auto candidate = [&](std::size_t count) {
    std::string prefix = valid.substr(0, count < cuts.size() ? cuts[count] : valid.size());
    while (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == '\t')) prefix.pop_back();
    return prefix + kEllipsis;
  };
  // Widths grow with the prefix, so search for the longest prefix that fits.
  std::size_t lo = 0, hi = cuts.size();
  // lo is always a count known to fit, starting at 0 whose candidate is the ellipsis checked
  // above; rounding mid up lets lo = mid make progress. With 10 cuts the first mid tried is 5.
  while (lo < hi) {
    std::size_t mid = (lo + hi + 1) / 2;
    if (measurer_->width(candidate(mid), style) <= max_width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return candidate(lo);
}

const std::vector<double>& CaretOffsetCache::offsets(const TextRenderer& renderer, std::string_view text,
                                                     float font_size, double max_width) {
  // A hit needs the same measurer object, size, width and text; anything else measures again.
  if (measurer_ == &renderer.measurer() && font_size_ == font_size && max_width_ == max_width &&
      text_ == text)
    return offsets_;
  offsets_ = renderer.caret_offsets(text, font_size, max_width);
  measurer_ = &renderer.measurer();
  text_.assign(text);
  font_size_ = font_size;
  max_width_ = max_width;
  // Counts recomputations so callers can tell when the returned offsets are fresh.
  ++computed_;
  return offsets_;
}

}  // namespace text_render
}  // namespace vorn_ui
