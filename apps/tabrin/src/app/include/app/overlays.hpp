// Chrome of the panels drawn above the window: menus, the settings popover and the tab menu.
#pragma once

#include "vorn_ui/geometry.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/theme.hpp"

namespace tabrin::app {

// A floating panel: its shadow, ground and outline.
void draw_panel_chrome(vorn_ui::Scene& scene, const vorn_ui::Colors& colors, vorn_ui::Rect rect);
// The ground of the hovered or chosen entry of a menu.
void draw_selection_tier(vorn_ui::Scene& scene, const vorn_ui::Colors& colors, vorn_ui::Rect rect);

}  // namespace tabrin::app
