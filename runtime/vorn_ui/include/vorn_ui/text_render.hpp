// Measuring and drawing text. Widths come from a TextMeasurer: Pango with DejaVu Sans by default,
// or a fixed-width measurer that layout tests inject so they do not depend on fonts. Heights are
// always the font size times the line-height factor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text_style.hpp"

namespace vorn_ui {

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Width in layout units of one line of text in the style.
  virtual double width(std::string_view text, const TextStyle& style) const = 0;
};

// Shapes with Pango and fontconfig.
class PangoMeasurer final : public TextMeasurer {
 public:
  double width(std::string_view text, const TextStyle& style) const override;
};

// Every code point is `em_fraction` × the font size wide.
class FixedWidthMeasurer final : public TextMeasurer {
 public:
  explicit FixedWidthMeasurer(double em_fraction = 0.6) : em_fraction_(em_fraction) {}
  double width(std::string_view text, const TextStyle& style) const override;

 private:
  double em_fraction_;
};

namespace text_render {

struct TextSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const TextSize&, const TextSize&) = default;
};

inline constexpr float kDefaultLineHeightFactor = 1.25f;
inline constexpr std::uint16_t kRegularWeight = 400;
inline constexpr const char* kEllipsis = "\xE2\x80\xA6";  // …

class TextRenderer {
 public:
  TextRenderer();  // Pango
  explicit TextRenderer(std::shared_ptr<const TextMeasurer> measurer);

  // The scale at which layout units become pixels on screen. Measurements stay in layout units.
  void set_text_scale(double scale);
  double text_scale() const { return scale_; }

  TextSize measure(std::string_view text, float font_size) const;
  TextSize measure_style(std::string_view text, const TextStyle& style) const;
  TextSize measure_weighted(std::string_view text, float font_size, std::uint16_t weight) const;

  // Draw with the top-left corner of the text's line box at `at`.
  void draw_text(Scene& scene, std::string_view text, Point at, float font_size, Color color) const;
  void draw_text_styled(Scene& scene, std::string_view text, Point at, const TextStyle& style, Color color) const;
  void draw_text_weighted(Scene& scene, std::string_view text, Point at, float font_size, std::uint16_t weight,
                          Color color) const;

  // The longest prefix of `text` (whole code points, trailing spaces dropped) that with "…" fits in
  // max_width; the text itself when it fits; empty when not even "…" fits.
  std::string elide_to_width_weighted(std::string_view text, float font_size, std::uint16_t weight,
                                      double max_width) const;

  // The style this renderer actually draws for a requested one: the default family when none is
  // given, and size, line factor and weight brought into range.
  static TextStyle renderer_input_style(const TextStyle& requested);

 private:
  std::shared_ptr<const TextMeasurer> measurer_;
  double scale_ = 1.0;
};

}  // namespace text_render

using text_render::TextRenderer;

}  // namespace vorn_ui
