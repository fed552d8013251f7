#include "vorn_ui/surface.hpp"

namespace vorn_ui {

namespace surface {

void card(Scene& scene, const Colors& colors, Rect rect, bool selected) {
  RoundedRect shape{rect, kCardRadius};
  scene.fill_rounded_rect(shape, selected ? colors.surface_hover : colors.surface);
  // The outline runs along pixel centres so it stays one pixel wide.
  RoundedRect outline{rect.inset(0.5), kCardRadius - 0.5};
  scene.stroke_rounded_rect(outline, selected ? colors.accent.with_alpha_factor(0.55f) : edge_outline(colors),
                            StrokeStyle{1.0, {}, 4.0});
}

Color edge_on(const Colors& colors) { return colors.edge; }

Color edge_outline(const Colors& colors) { return colors.outline; }

}  // namespace surface

namespace chrome::shell {

void fill_scrim(Scene& scene, const Colors& colors, Rect rect) { scene.fill_rect(rect, colors.scrim); }

void panel_shadow(Scene& scene, const Colors& colors, RoundedRect panel) {
  // Three widening, fading rings below the panel read as one soft shadow.
  for (int i = 1; i <= 3; ++i) {
    double spread = 2.0 * i;
    RoundedRect ring{panel.rect.inset(-spread).offset(0, 2.0), panel.radius + spread};
    scene.fill_rounded_rect(ring, colors.shadow.with_alpha_factor(1.0f / static_cast<float>(i + 1)));
  }
}

Color panel_ground(const Colors& colors) { return colors.surface; }

Color panel_border(const Colors& colors) { return colors.outline; }

Color selection_tier(const Colors& colors) { return colors.accent.with_alpha_factor(0.12f); }

}  // namespace chrome::shell

}  // namespace vorn_ui
