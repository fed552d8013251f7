/*
 * Builds the light palette, one fixed colour per role, from hex RGB values.
 */
#include "vorn_ui/theme.hpp"

namespace vorn_ui {

Colors Colors::light() {
  Colors c;
  c.window = Color::from_hex(0xF6F7F9);
  c.canvas = Color::from_hex(0xFFFFFF);
  c.surface = Color::from_hex(0xFFFFFF);
  c.surface_hover = Color::from_hex(0xEEF3FE);
  c.accent = Color::from_hex(0x2563EB);
  c.accent_text = Color::from_hex(0xFFFFFF);
  c.text = Color::from_hex(0x1F2328);
  c.muted_text = Color::from_hex(0x6B7280);
  c.error_text = Color::from_hex(0xC62828);
  c.grid_line = Color::from_hex(0xC9CED6);
  c.header_ground = Color::from_hex(0xF1F3F6);
  c.edge = Color::from_hex(0xDCE0E6);
  c.outline = Color::from_hex(0xD5DAE1);
  // Scrim and shadow are the only partly transparent colours, laid over content instead of
  // replacing it.
  c.scrim = Color::from_hex(0x0F172A, 0.18f);
  c.shadow = Color::from_hex(0x0F172A, 0.10f);
  c.pill = Color::from_hex(0x1F2937, 0.94f);
  c.pill_text = Color::from_hex(0xF9FAFB);
  return c;
}

}  // namespace vorn_ui
