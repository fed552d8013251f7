// Straight (not premultiplied) RGBA colours, each channel 0 to 1.
#pragma once

#include <cstdint>

namespace vorn_ui {

struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;

  // 0xRRGGBB with an alpha of 0 to 1.
  static constexpr Color from_hex(std::uint32_t rgb, float alpha = 1.0f) {
    return Color{static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
                 static_cast<float>(rgb & 0xff) / 255.0f, alpha};
  }
  static constexpr Color from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return Color{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  // The same colour with its own alpha multiplied by `factor`.
  constexpr Color with_alpha_factor(float factor) const { return Color{r, g, b, a * factor}; }
  constexpr Color with_alpha(float alpha) const { return Color{r, g, b, alpha}; }

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace vorn_ui
