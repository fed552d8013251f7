// The display list a widget paints into. Commands are kept in order and can be inspected by tests
// without rendering; a backend replays them (see cairo_backend.hpp).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/text_style.hpp"

namespace vorn_ui {

struct StrokeStyle {
  double width = 1.0;
  // Alternating on and off lengths; empty for a solid line.
  std::vector<double> dashes;
  double miter_limit = 4.0;
  friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

namespace cmd {
struct FillRect {
  Rect rect;
  Color color;
};
struct StrokeRect {
  Rect rect;
  Color color;
  StrokeStyle stroke;
};
struct FillRoundedRect {
  RoundedRect rect;
  Color color;
};
struct StrokeRoundedRect {
  RoundedRect rect;
  Color color;
  StrokeStyle stroke;
};
struct Line {
  Point from;
  Point to;
  Color color;
  StrokeStyle stroke;
};
struct Polyline {
  std::vector<Point> points;
  Color color;
  StrokeStyle stroke;
};
// Text whose line box has its top-left corner at `origin`.
struct Text {
  Point origin;
  std::string text;
  TextStyle style;
  Color color;
};
// Layers: everything up to the matching PopLayer is clipped or faded.
struct PushClip {
  Rect rect;
};
struct PushOpacity {
  float opacity = 1.0f;
};
struct PopLayer {};
}  // namespace cmd

using Command = std::variant<cmd::FillRect, cmd::StrokeRect, cmd::FillRoundedRect, cmd::StrokeRoundedRect, cmd::Line,
                             cmd::Polyline, cmd::Text, cmd::PushClip, cmd::PushOpacity, cmd::PopLayer>;

class Scene {
 public:
  void fill_rect(Rect rect, Color color);
  void stroke_rect(Rect rect, Color color, StrokeStyle stroke = {});
  void fill_rounded_rect(RoundedRect rect, Color color);
  void stroke_rounded_rect(RoundedRect rect, Color color, StrokeStyle stroke = {});
  void line(Point from, Point to, Color color, StrokeStyle stroke = {});
  void polyline(std::span<const Point> points, Color color, StrokeStyle stroke = {});
  void text(Point origin, std::string text, TextStyle style, Color color);

  void push_clip(Rect rect);
  void push_opacity(float opacity);
  // Closes the innermost open layer; without an open layer it does nothing.
  void pop_layer();

  const std::vector<Command>& commands() const { return commands_; }
  // Layers pushed and not yet popped.
  std::size_t open_layers() const { return open_layers_; }
  void clear();

 private:
  std::vector<Command> commands_;
  std::size_t open_layers_ = 0;
};

// Text of every Text command, in order (handy for tests and accessibility checks).
std::vector<std::string> scene_texts(const Scene& scene);

}  // namespace vorn_ui
