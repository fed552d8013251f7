/*
 * Draws a Scene into an in-memory ARGB32 Cairo image, which can then be encoded as PNG or read
 * pixel by pixel. The constructor leaves surface_ null when the size is out of range or allocation
 * fails. check() turns that into an error saying which, and rendering and encoding both begin with
 * it. Moves transfer the surface and leave the source with none.
 */
#include "vorn_ui/offscreen.hpp"

#include <cairo.h>

#include <cstring>
#include <string>
#include <utility>

namespace vorn_ui::offscreen {

OffscreenRenderer::OffscreenRenderer(std::uint32_t width, std::uint32_t height, double scale)
    : width_(width), height_(height), scale_(scale) {
  // An out-of-range size creates no surface; check() reports the sizes later.
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  // Cairo returns an error surface rather than null on failure. That surface is destroyed and
  // surface_ reset, so a non-null surface_ is always usable.
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
}

OffscreenRenderer::~OffscreenRenderer() {
  if (surface_) cairo_surface_destroy(surface_);
}

// The moved-from renderer keeps its sizes but no surface, so its check() reports an allocation
// failure.
OffscreenRenderer::OffscreenRenderer(OffscreenRenderer&& other) noexcept
    : width_(other.width_), height_(other.height_), scale_(other.scale_),
      surface_(std::exchange(other.surface_, nullptr)) {}

// The self-move guard keeps the surface from being destroyed while it is still held.
OffscreenRenderer& OffscreenRenderer::operator=(OffscreenRenderer&& other) noexcept {
  if (this != &other) {
    if (surface_) cairo_surface_destroy(surface_);
    width_ = other.width_;
    height_ = other.height_;
    scale_ = other.scale_;
    surface_ = std::exchange(other.surface_, nullptr);
  }
  return *this;
}

// Without a surface, re-checking the sizes tells a bad size apart from a failed allocation.
Result<void> OffscreenRenderer::check() const {
  if (surface_) return {};
  if (width_ == 0 || height_ == 0 || width_ > kMaxImageSide || height_ > kMaxImageSide)
    return make_error("image size " + std::to_string(width_) + "x" + std::to_string(height_) +
                      " is out of range (1 to " + std::to_string(kMaxImageSide) + " pixels a side)");
  return make_error("could not allocate an image of " + std::to_string(width_) + "x" + std::to_string(height_));
}

Result<RenderReport> OffscreenRenderer::render_resilient(const Scene& scene, Color background) {
  if (auto ok = check(); !ok) return std::unexpected(ok.error());
  cairo_t* cr = cairo_create(surface_);
  // SOURCE replaces every pixel, alpha included, so a transparent background truly clears an
  // earlier render; OVER then blends the scene.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, background.r, background.g, background.b, background.a);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  RenderReport report = replay_scene(cr, scene, scale_);
  cairo_destroy(cr);
  // The flush makes all drawing visible to pixel()'s direct reads of the data and to the PNG
  // writer.
  cairo_surface_flush(surface_);
  return report;
}

namespace {
// Appends each chunk Cairo hands over to the byte vector and never reports a failure.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

Result<std::vector<std::uint8_t>> OffscreenRenderer::encode_png() const {
  if (auto ok = check(); !ok) return std::unexpected(ok.error());
  std::vector<std::uint8_t> bytes;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface_, append_bytes, &bytes);
  if (status != CAIRO_STATUS_SUCCESS)
    return make_error(std::string("PNG encoding failed: ") + cairo_status_to_string(status));
  return bytes;
}

Color OffscreenRenderer::pixel(std::uint32_t x, std::uint32_t y) const {
  if (!surface_ || x >= width_ || y >= height_) return Color{0, 0, 0, 0};
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  std::uint32_t argb;
  // A row starts at y * stride, with 4 bytes per pixel. Cairo stores ARGB32 as a native-endian
  // 32-bit word, so alpha sits in the top byte.
  std::memcpy(&argb, data + static_cast<std::size_t>(y) * stride + x * 4u, 4);
  float a = static_cast<float>((argb >> 24) & 0xff);
  // Zero alpha returns early, which also avoids dividing by zero below.
  if (a == 0) return Color{0, 0, 0, 0};
  // Cairo stores premultiplied alpha.
  auto channel = [&](int shift) { return static_cast<float>((argb >> shift) & 0xff) / a; };
  // Dividing by alpha on the 0 to 255 scale yields straight 0 to 1 channels: a premultiplied red
  // of 128 at alpha 128 gives 1.0.
  return Color{channel(16), channel(8), channel(0), a / 255.0f};
}

}  // namespace vorn_ui::offscreen
