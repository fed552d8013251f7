// Points, sizes and rectangles in layout units (left, top, right, bottom).
#pragma once

#include <algorithm>
#include <cmath>

namespace vorn_ui {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  // Width and height are added to the corner, so from_xywh(10, 20, 30, 40) gives left 10, top 20,
  // right 40, bottom 60.
  static Rect from_xywh(double x, double y, double w, double h) { return {x, y, x + w, y + h}; }

  double width() const { return right - left; }
  double height() const { return bottom - top; }
  // Written as a negation so that a NaN edge, which fails every comparison, also counts as empty;
  // a zero width or height is empty too.
  bool is_empty() const { return !(right > left && bottom > top); }
  bool is_finite() const {
    return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
  }
  // Left and top edges inside, right and bottom edges outside.
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  // Positive amounts shrink the rectangle; insets larger than its size leave right below left,
  // which is_empty then reports.
  Rect inset(double l, double t, double r, double b) const { return {left + l, top + t, right - r, bottom - b}; }
  Rect inset(double d) const { return inset(d, d, d, d); }
  Rect offset(double dx, double dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  // Rectangles that do not overlap give an inverted result: {0,0,10,10} with {20,0,30,10} gives
  // left 20, right 10, so is_empty holds.
  Rect intersect(const Rect& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct RoundedRect {
  Rect rect;
  double radius = 0;
  friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};

}  // namespace vorn_ui
