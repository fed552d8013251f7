// How a run of text looks: family, size in layout units, line-height factor and weight.
#pragma once

#include <cstdint>
#include <string>

namespace vorn_ui {

inline constexpr const char* kDefaultFontFamily = "DejaVu Sans";

struct TextStyle {
  float font_size = 14.0f;
  // A line is font_size * line_height_factor high; the text is centred in it.
  float line_height_factor = 1.25f;
  // CSS-style weight: 400 regular, 600 semi-bold, 700 bold.
  std::uint16_t weight = 400;
  std::string family = kDefaultFontFamily;

  double line_height() const { return static_cast<double>(font_size) * line_height_factor; }
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

}  // namespace vorn_ui
