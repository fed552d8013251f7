// The light theme: colour tokens by role, font sizes, spacing and the UI scale.
#pragma once

#include <array>

#include "vorn_ui/color.hpp"

namespace vorn_ui {

struct Colors {
  Color window;          // the window's ground behind panels
  Color canvas;          // content ground: the grid, editors, inputs
  Color surface;         // cards and chips
  Color surface_hover;   // a card under the pointer or selected
  Color accent;          // selection, focus, the primary action
  Color accent_text;     // text and icons on the accent
  Color text;            // body text
  Color muted_text;      // secondary labels
  Color error_text;      // error values and messages
  Color grid_line;       // cell grid lines
  Color header_ground;   // header bands and scrollbar tracks
  Color edge;            // separators between regions
  Color outline;         // outlines of cards and panels
  Color scrim;           // dims the window behind a popover
  Color shadow;          // panel shadows
  Color pill;            // ground of the status pill
  Color pill_text;       // text of the status pill

  // Ground of an accent chip (the primary action of a toolbar).
  Color accent_chip_on() const { return accent; }
  // Text drawn on the accent.
  Color on_accent() const { return accent_text; }

  static Colors light();
};

struct Theme {
  Colors colors = Colors::light();
  // The shell's four font sizes, smallest first.
  std::array<float, 4> font_sizes{10.0f, 12.0f, 14.0f, 16.0f};
  float cell_font_size = 14.0f;
  float header_font_size = 12.0f;
  // Spacing steps, smallest first.
  std::array<double, 5> spacing{4.0, 8.0, 12.0, 16.0, 24.0};
  double padding_horizontal = 8.0;
  double padding_vertical = 12.0;
  // Layout units to pixels.
  double scale = 1.0;
  double corner_radius = 6.0;

  static Theme light() { return Theme{}; }
};

}  // namespace vorn_ui
