// Renders a scene into an image in memory and encodes it as PNG, without a window.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn_ui/cairo_backend.hpp"
#include "vorn_ui/color.hpp"
#include "vorn_ui/error.hpp"
#include "vorn_ui/scene.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace vorn_ui::offscreen {

inline constexpr std::uint32_t kMaxImageSide = 16384;

class OffscreenRenderer {
 public:
  // An image of width × height pixels; `scale` turns scene units into pixels. A side of 0 or above
  // kMaxImageSide leaves the renderer unusable: rendering and encoding then report the error.
  OffscreenRenderer(std::uint32_t width, std::uint32_t height, double scale = 1.0);
  ~OffscreenRenderer();
  OffscreenRenderer(OffscreenRenderer&& other) noexcept;
  OffscreenRenderer& operator=(OffscreenRenderer&& other) noexcept;
  OffscreenRenderer(const OffscreenRenderer&) = delete;
  OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Clears the image to `background` and draws the scene, skipping commands that cannot be drawn.
  Result<RenderReport> render_resilient(const Scene& scene, Color background = Color{1, 1, 1, 1});
  Result<std::vector<std::uint8_t>> encode_png() const;

  // The pixel at (x, y) as straight RGBA; transparent black outside the image.
  Color pixel(std::uint32_t x, std::uint32_t y) const;

 private:
  Result<void> check() const;

  std::uint32_t width_;
  std::uint32_t height_;
  double scale_;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace vorn_ui::offscreen

namespace vorn_ui {
using offscreen::OffscreenRenderer;
}
