#include "vorn_ui/text_render.hpp"

#include <glib.h>

#include <cmath>
#include <utility>

#include "common/utf8.hpp"

#include "vorn_ui/pango_text.hpp"

namespace vorn_ui {

double PangoMeasurer::width(std::string_view text, const TextStyle& style) const {
  return detail::pango_text_width(text, style);
}

double FixedWidthMeasurer::width(std::string_view text, const TextStyle& style) const {
  // Counts code points; an invalid byte counts as one.
  std::size_t count = 0;
  for (unsigned char c : text)
    if (!common::is_utf8_continuation(c)) ++count;
  return static_cast<double>(count) * static_cast<double>(style.font_size) * em_fraction_;
}

namespace text_render {
namespace {

TextStyle plain_style(float font_size, std::uint16_t weight) {
  TextStyle s;
  s.font_size = font_size;
  s.line_height_factor = kDefaultLineHeightFactor;
  s.weight = weight;
  return TextRenderer::renderer_input_style(s);
}

}  // namespace

TextRenderer::TextRenderer() : measurer_(std::make_shared<PangoMeasurer>()) {}

TextRenderer::TextRenderer(std::shared_ptr<const TextMeasurer> measurer)
    : measurer_(measurer ? std::move(measurer) : std::make_shared<PangoMeasurer>()) {}

void TextRenderer::set_text_scale(double scale) {
  scale_ = (std::isfinite(scale) && scale > 0) ? std::clamp(scale, 0.25, 8.0) : 1.0;
}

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

std::string TextRenderer::elide_to_width_weighted(std::string_view text, float font_size, std::uint16_t weight,
                                                  double max_width) const {
  TextStyle style = plain_style(font_size, weight);
  if (!(max_width >= 0)) return {};
  if (measurer_->width(text, style) <= max_width) return std::string(text);
  if (measurer_->width(kEllipsis, style) > max_width) return {};

  std::string valid(text);
  if (!g_utf8_validate(valid.data(), static_cast<gssize>(valid.size()), nullptr)) {
    gchar* repaired = g_utf8_make_valid(valid.data(), static_cast<gssize>(valid.size()));
    valid = repaired;
    g_free(repaired);
  }
  // Byte offsets of every code point boundary.
  std::vector<std::size_t> cuts;
  for (const char* p = valid.data(); p < valid.data() + valid.size(); p = g_utf8_next_char(p))
    cuts.push_back(static_cast<std::size_t>(p - valid.data()));

  auto candidate = [&](std::size_t count) {
    std::string prefix = valid.substr(0, count < cuts.size() ? cuts[count] : valid.size());
    while (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == '\t')) prefix.pop_back();
    return prefix + kEllipsis;
  };
  // Widths grow with the prefix, so search for the longest prefix that fits.
  std::size_t lo = 0, hi = cuts.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi + 1) / 2;
    if (measurer_->width(candidate(mid), style) <= max_width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return candidate(lo);
}

}  // namespace text_render
}  // namespace vorn_ui
