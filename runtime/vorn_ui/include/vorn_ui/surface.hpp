// Surfaces and chrome the shell draws with: cards, separators, panels, scrims.
#pragma once

#include "vorn_ui/geometry.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn_ui {

namespace surface {

inline constexpr double kCardRadius = 6.0;

// A card or chip: a rounded ground with a hairline outline; selected cards take an accent tint
// and an accent outline.
void card(Scene& scene, const Colors& colors, Rect rect, bool selected = false);
// Colour of a separating line on the window ground.
Color edge_on(const Colors& colors);
// Colour of an outline around a card or panel.
Color edge_outline(const Colors& colors);

}  // namespace surface

namespace chrome::shell {

// Dims `rect` behind a popover or dialog.
void fill_scrim(Scene& scene, const Colors& colors, Rect rect);
// A soft shadow under a panel.
void panel_shadow(Scene& scene, const Colors& colors, RoundedRect panel);
Color panel_ground(const Colors& colors);
Color panel_border(const Colors& colors);
// Ground of the selected or hovered item of a menu or list.
Color selection_tier(const Colors& colors);

}  // namespace chrome::shell

}  // namespace vorn_ui
