// Measuring and drawing text. Widths come from a TextMeasurer: Pango with DejaVu Sans by default,
// or a fixed-width measurer that layout tests inject so they do not depend on fonts. Heights are
// always the font size times the line-height factor.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text_style.hpp"

namespace vorn_ui {

// Where the code point boundaries of one line of text fall. `x[i]` is the width of the text's first
// i code points as laid out together (each invalid byte counts as one code point, as
// common::decode_utf8 reads it), so `x[0]` is 0. When the text was measured only up to a width,
// `x` ends with the first boundary at or past that width and `complete` is false.
// `left_to_right` says that the measured part has no right-to-left run: a start of it then draws
// exactly as it does within the whole text.
struct CaretOffsets {
  std::vector<double> x{0.0};
  bool complete = true;
  bool left_to_right = true;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Width in layout units of one line of text in the style.
  virtual double width(std::string_view text, const TextStyle& style) const = 0;
  // The caret offsets of one line of text, measured up to `max_width` (infinity: the whole text).
  // This default adds up the widths of the code points measured one by one.
  virtual CaretOffsets caret_offsets(std::string_view text, const TextStyle& style, double max_width) const;
};

// Shapes with Pango and fontconfig.
class PangoMeasurer final : public TextMeasurer {
 public:
  double width(std::string_view text, const TextStyle& style) const override;
  // One layout of the text (or of as much of its start as reaches past max_width), walked once.
  CaretOffsets caret_offsets(std::string_view text, const TextStyle& style, double max_width) const override;
};

// Every code point is `em_fraction` × the font size wide.
class FixedWidthMeasurer final : public TextMeasurer {
 public:
  explicit FixedWidthMeasurer(double em_fraction = 0.6) : em_fraction_(em_fraction) {}
  double width(std::string_view text, const TextStyle& style) const override;
  CaretOffsets caret_offsets(std::string_view text, const TextStyle& style, double max_width) const override;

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

  // The x of every code point boundary of `text` drawn from x = 0 (CaretOffsets::x), from one pass
  // over one layout. With a finite `max_width` only the start of the text drawn up to it is
  // measured, and the offsets end with the first boundary at or past it.
  std::vector<double> caret_offsets(std::string_view text, float font_size,
                                    double max_width = std::numeric_limits<double>::infinity()) const;
  // The start of `text` that draws the same as the whole text from x = 0 up to `max_width`: whole
  // code points, a few past the first boundary at or beyond it. The whole text when it is short,
  // fits, or has right-to-left runs in that start (which a cut would draw differently).
  std::string_view drawn_prefix(std::string_view text, float font_size, double max_width) const;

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

  const TextMeasurer& measurer() const { return *measurer_; }

 private:
  std::shared_ptr<const TextMeasurer> measurer_;
  double scale_ = 1.0;
};

// The caret offsets of the last text asked for, computed again only when the text, the font size or
// the width changes: what a widget keeps to place its caret and selection frame after frame.
class CaretOffsetCache {
 public:
  const std::vector<double>& offsets(const TextRenderer& renderer, std::string_view text, float font_size,
                                     double max_width = std::numeric_limits<double>::infinity());
  // How many times the offsets were computed.
  std::size_t computed() const { return computed_; }

 private:
  const TextMeasurer* measurer_ = nullptr;
  std::string text_;
  float font_size_ = 0;
  double max_width_ = 0;
  std::vector<double> offsets_;
  std::size_t computed_ = 0;
};

}  // namespace text_render

using text_render::CaretOffsetCache;
using text_render::TextRenderer;

}  // namespace vorn_ui
