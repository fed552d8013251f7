/*
 * Draws a scene's command list onto a cairo context and counts how many commands were drawn or
 * skipped. replay_scene saves the context, applies the scale and sends each command to the
 * matching Replayer::draw overload, which checks its numbers first and returns false to mark the
 * command skipped. Clip and opacity commands push an entry onto a layer stack: clips use
 * cairo_save/cairo_restore, and opacity uses a pushed group that is painted with its alpha when
 * popped. Layers the scene leaves open are popped at the end, before the outer restore.
 */
#include "vorn_ui/cairo_backend.hpp"

#include <cairo.h>
#include <glib.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "vorn_ui/pango_text.hpp"

namespace vorn_ui {
namespace {

bool finite(double v) { return std::isfinite(v); }
bool finite(Point p) { return finite(p.x) && finite(p.y); }
bool valid_color(const Color& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}
bool valid_stroke(const StrokeStyle& s) {
  // Dash lengths must be finite and non-negative, and must not all be zero, because cairo rejects
  // an all-zero dash array.
  if (!finite(s.width) || s.width < 0 || !finite(s.miter_limit)) return false;
  double total = 0;
  for (double d : s.dashes) {
    if (!finite(d) || d < 0) return false;
    total += d;
  }
  return s.dashes.empty() || total > 0;
}
bool valid_rounded(const RoundedRect& r) { return r.rect.is_finite() && finite(r.radius) && r.radius >= 0; }

void set_color(cairo_t* cr, const Color& c) {
  // Finiteness is checked by the callers, so clamping only brings channels into range, for example
  // 1.5 becomes 1.0.
  auto clamp01 = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
  cairo_set_source_rgba(cr, clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(c.a));
}

void apply_stroke(cairo_t* cr, const StrokeStyle& s) {
  cairo_set_line_width(cr, s.width);
  cairo_set_miter_limit(cr, s.miter_limit);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, s.dashes.empty() ? nullptr : s.dashes.data(), static_cast<int>(s.dashes.size()), 0);
}

void rect_path(cairo_t* cr, const Rect& r) { cairo_rectangle(cr, r.left, r.top, r.width(), r.height()); }

void rounded_path(cairo_t* cr, const RoundedRect& rr) {
  const Rect& r = rr.rect;
  // Caps the radius at half the smaller side, so a 100×40 rect with radius 30 gets radius 20.
  // std::abs keeps this working for rects whose edges are reversed.
  double radius = std::min({rr.radius, std::abs(r.width()) / 2, std::abs(r.height()) / 2});
  if (radius <= 0) {
    rect_path(cr, r);
    return;
  }
  constexpr double pi = std::numbers::pi;
  // Starts a separate sub-path so the first arc is not joined by a line from an earlier current
  // point.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.right - radius, r.top + radius, radius, -pi / 2, 0);
  cairo_arc(cr, r.right - radius, r.bottom - radius, radius, 0, pi / 2);
  cairo_arc(cr, r.left + radius, r.bottom - radius, radius, pi / 2, pi);
  cairo_arc(cr, r.left + radius, r.top + radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

enum class Layer { Clip, Opacity };

struct Replayer {
  cairo_t* cr;
  RenderReport report;
  // Each entry holds the kind of layer and the alpha that pop() paints with. Clip entries carry
  // 1.0, which is unused.
  std::vector<std::pair<Layer, double>> layers;

  bool draw(const cmd::FillRect& c) {
    if (!c.rect.is_finite() || !valid_color(c.color)) return false;
    // An empty rect counts as drawn even though nothing is painted.
    if (c.rect.is_empty()) return true;
    set_color(cr, c.color);
    rect_path(cr, c.rect);
    cairo_fill(cr);
    return true;
  }
  bool draw(const cmd::StrokeRect& c) {
    if (!c.rect.is_finite() || !valid_color(c.color) || !valid_stroke(c.stroke)) return false;
    set_color(cr, c.color);
    apply_stroke(cr, c.stroke);
    rect_path(cr, c.rect);
    cairo_stroke(cr);
    return true;
  }
  bool draw(const cmd::FillRoundedRect& c) {
    if (!valid_rounded(c.rect) || !valid_color(c.color)) return false;
    if (c.rect.rect.is_empty()) return true;
    set_color(cr, c.color);
    rounded_path(cr, c.rect);
    cairo_fill(cr);
    return true;
  }
  bool draw(const cmd::StrokeRoundedRect& c) {
    if (!valid_rounded(c.rect) || !valid_color(c.color) || !valid_stroke(c.stroke)) return false;
    set_color(cr, c.color);
    apply_stroke(cr, c.stroke);
    rounded_path(cr, c.rect);
    cairo_stroke(cr);
    return true;
  }
  bool draw(const cmd::Line& c) {
    if (!finite(c.from) || !finite(c.to) || !valid_color(c.color) || !valid_stroke(c.stroke)) return false;
    set_color(cr, c.color);
    apply_stroke(cr, c.stroke);
    cairo_move_to(cr, c.from.x, c.from.y);
    cairo_line_to(cr, c.to.x, c.to.y);
    cairo_stroke(cr);
    return true;
  }
  bool draw(const cmd::Polyline& c) {
    if (!valid_color(c.color) || !valid_stroke(c.stroke)) return false;
    for (const Point& p : c.points)
      if (!finite(p)) return false;
    // With fewer than two points there is no segment to stroke, and the command still counts as
    // drawn.
    if (c.points.size() < 2) return true;
    set_color(cr, c.color);
    apply_stroke(cr, c.stroke);
    cairo_move_to(cr, c.points[0].x, c.points[0].y);
    for (std::size_t i = 1; i < c.points.size(); ++i) cairo_line_to(cr, c.points[i].x, c.points[i].y);
    cairo_stroke(cr);
    return true;
  }
  bool draw(const cmd::Text& c) {
    if (!finite(c.origin) || !valid_color(c.color) || !std::isfinite(c.style.font_size) || c.style.font_size <= 0 ||
        !std::isfinite(c.style.line_height_factor))
      return false;
    // Text that is not valid UTF-8 is skipped before it reaches Pango.
    if (!g_utf8_validate(c.text.data(), static_cast<gssize>(c.text.size()), nullptr)) return false;
    if (c.text.empty()) return true;
    set_color(cr, c.color);
    detail::pango_draw_text(cr, c.text, c.style, c.origin.x, c.origin.y);
    return true;
  }
  bool draw(const cmd::PushClip& c) {
    // Saves and pushes the layer before any check, so a later PopLayer stays balanced even when
    // this command fails.
    cairo_save(cr);
    layers.emplace_back(Layer::Clip, 1.0);
    if (!c.rect.is_finite()) {
      // Keep the layer balanced but let nothing inside it through.
      cairo_rectangle(cr, 0, 0, 0, 0);
      cairo_clip(cr);
      return false;
    }
    rect_path(cr, c.rect.is_empty() ? Rect{} : c.rect);
    cairo_clip(cr);
    return true;
  }
  bool draw(const cmd::PushOpacity& c) {
    bool ok = std::isfinite(c.opacity);
    cairo_push_group(cr);
    // A non-finite opacity still opens a group, but with alpha 0, so everything inside it is
    // hidden.
    layers.emplace_back(Layer::Opacity, ok ? std::clamp(static_cast<double>(c.opacity), 0.0, 1.0) : 0.0);
    return ok;
  }
  bool draw(const cmd::PopLayer&) {
    // A PopLayer with no open layer counts as skipped.
    if (layers.empty()) return false;
    pop();
    return true;
  }
  void pop() {
    auto [kind, alpha] = layers.back();
    layers.pop_back();
    if (kind == Layer::Clip) {
      cairo_restore(cr);
    } else {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, alpha);
    }
  }
};

}  // namespace

RenderReport replay_scene(cairo_t* cr, const Scene& scene, double scale) {
  Replayer r{cr, {}, {}};
  cairo_save(cr);
  // A scale that is non-finite or not positive is ignored, and the scene is drawn at scale 1.
  if (std::isfinite(scale) && scale > 0) cairo_scale(cr, scale, scale);
  for (const Command& c : scene.commands()) {
    bool ok = std::visit([&](const auto& command) { return r.draw(command); }, c);
    ++(ok ? r.report.drawn : r.report.skipped);
  }
  while (!r.layers.empty()) r.pop();
  cairo_restore(cr);
  return r.report;
}

}  // namespace vorn_ui
