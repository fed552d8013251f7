/*
 * Tests OffscreenRenderer on scenes built directly or painted by the test widget: a scene is
 * rendered into a pixel buffer, read back with pixel and encoded to PNG. render_resilient reports
 * how many commands were drawn and how many skipped, so a bad command is passed over without
 * failing the frame, while a size out of range fails both the render and the encode after it. The
 * tests also check that output repeats byte for byte.
 */
#include "vorn_ui/offscreen.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "test_widget.hpp"
#include "vorn_ui/state.hpp"

namespace {

using namespace vorn_ui;
namespace layout = vorn_ui::widget::layout;

// Runs the widget through the whole frame order (update, build_layout, layout, apply_layout,
// paint, render, encode) at the fixed shot instant, so two calls at the same size must give the
// same bytes; an empty vector means the encode failed.
std::vector<std::uint8_t> render_widget_png(std::uint32_t w, std::uint32_t h) {
  vorn_ui_demo::TestWidget widget;
  State state;
  widget::UpdateCtx u{clock::shot_instant()};
  widget.update(state, u);
  layout::LayoutTree tree;
  auto root = widget.build_layout(tree, 1.0);
  tree.set_root(root);
  EXPECT_TRUE(layout::compute_widget_layout(tree, Size{double(w), double(h)}).has_value());
  widget.apply_layout(tree, root, Point{});
  Scene scene;
  TextRenderer text;
  Theme theme = Theme::light();
  widget::DrawCtx d{clock::shot_instant(), Size{double(w), double(h)}};
  widget.paint(scene, text, theme, PresenceCtx::empty(), d);
  OffscreenRenderer r(w, h);
  auto report = r.render_resilient(scene);
  EXPECT_TRUE(report.has_value());
  if (report) {
    EXPECT_EQ(report->skipped, 0u);
  }
  auto png = r.encode_png();
  EXPECT_TRUE(png.has_value());
  return png ? *png : std::vector<std::uint8_t>{};
}

// Reads a big-endian 32-bit value, the form in which PNG stores its header fields.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Compares each channel within a tolerance, 0.02 by default, because blending and antialiasing
// need not hit exact values.
bool near(Color a, Color b, float tolerance = 0.02f) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}

TEST(Offscreen, TestWidgetRendersToTheSamePngTwice) {
  auto first = render_widget_png(640, 400);
  auto second = render_widget_png(640, 400);
  ASSERT_GT(first.size(), 100u);
  EXPECT_EQ(first, second);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), first.begin()));
  EXPECT_EQ(be32(first, 16), 640u);  // IHDR width
  EXPECT_EQ(be32(first, 20), 400u);  // IHDR height
}

TEST(Offscreen, PixelsOfShapesClipsAndLayers) {
  Scene s;
  Color red = Color::from_hex(0xff0000), blue = Color::from_hex(0x0000ff);
  s.fill_rect(Rect{0, 0, 10, 10}, red);
  s.push_clip(Rect{20, 0, 30, 10});
  s.fill_rect(Rect{15, 0, 40, 10}, blue);  // only 20..30 shows
  s.pop_layer();
  s.push_opacity(0.5f);
  s.fill_rect(Rect{0, 20, 10, 30}, Color::from_hex(0x000000));
  s.pop_layer();
  s.fill_rounded_rect(RoundedRect{Rect{40, 20, 60, 40}, 8}, red);
  s.stroke_rect(Rect{0.5, 40.5, 9.5, 49.5}, blue, StrokeStyle{1.0, {}, 4});
  OffscreenRenderer r(64, 64);
  ASSERT_TRUE(r.render_resilient(s, Color::from_hex(0xffffff)).has_value());
  EXPECT_TRUE(near(r.pixel(5, 5), red));
  EXPECT_TRUE(near(r.pixel(17, 5), Color::from_hex(0xffffff)));
  EXPECT_TRUE(near(r.pixel(25, 5), blue));
  EXPECT_TRUE(near(r.pixel(35, 5), Color::from_hex(0xffffff)));
  EXPECT_TRUE(near(r.pixel(5, 25), Color::from_hex(0x808080)));
  EXPECT_TRUE(near(r.pixel(50, 30), red));
  EXPECT_TRUE(near(r.pixel(40, 20), Color::from_hex(0xffffff)));  // rounded corner left out
  EXPECT_TRUE(near(r.pixel(0, 45), blue));
  EXPECT_TRUE(near(r.pixel(5, 45), Color::from_hex(0xffffff)));
  // A pixel outside the 64-wide buffer reads as transparent black.
  EXPECT_EQ(r.pixel(64, 0), (Color{0, 0, 0, 0}));
}

// The line box is taken as the measured width plus one pixel and 25 pixels high at size 20; every
// dark pixel must fall inside it, and there must be more than 100 of them.
TEST(Offscreen, TextLeavesInkInItsLineBox) {
  Scene s;
  TextRenderer text;
  text.draw_text(s, "MMMM", Point{4, 4}, 20.0f, Color::from_hex(0x000000));
  OffscreenRenderer r(120, 40);
  ASSERT_TRUE(r.render_resilient(s).has_value());
  int dark = 0, outside = 0;
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 120; ++x) {
      bool ink = r.pixel(x, y).r < 0.5f;
      bool in_box = x >= 4 && x < 4 + text.measure("MMMM", 20).width + 1 && y >= 4 && y < 4 + 25;
      if (ink && in_box) ++dark;
      if (ink && !in_box) ++outside;
    }
  EXPECT_GT(dark, 100);
  EXPECT_EQ(outside, 0);
}

TEST(Offscreen, ResilientRenderingSkipsBadCommands) {
  Scene s;
  Color red = Color::from_hex(0xff0000);
  s.fill_rect(Rect{NAN, 0, 10, 10}, red);
  s.stroke_rect(Rect{0, 0, 10, 10}, red, StrokeStyle{-1.0, {}, 4});
  s.line(Point{0, 0}, Point{INFINITY, 3}, red);
  s.line(Point{0, 0}, Point{3, 3}, red, StrokeStyle{1.0, {0, 0}, 4});  // dashes of no length
  s.text(Point{0, 0}, "bad \xFF utf-8", TextStyle{}, red);
  s.push_opacity(NAN);
  s.fill_rect(Rect{0, 0, 64, 64}, red);  // drawn into a layer shown at opacity 0
  s.pop_layer();
  s.push_clip(Rect{0, 0, 64, 64});  // left open: closed at the end
  s.fill_rect(Rect{30, 30, 40, 40}, Color::from_hex(0x00ff00));
  OffscreenRenderer r(64, 64);
  auto report = r.render_resilient(s);
  ASSERT_TRUE(report.has_value());
  // Skipped and drawn together account for all ten commands; pixel (5,5) stays white because
  // neither the bad commands nor the red fill in the opacity-0 layer reach the buffer.
  EXPECT_EQ(report->skipped, 6u);
  EXPECT_EQ(report->drawn, 4u);
  EXPECT_TRUE(near(r.pixel(5, 5), Color::from_hex(0xffffff)));
  EXPECT_TRUE(near(r.pixel(35, 35), Color::from_hex(0x00ff00)));
}

TEST(Offscreen, SizesOutOfRangeAreErrors) {
  // A side of 0 or above 16384 makes the render fail with an "out of range" message, and
  // encode_png then fails as well.
  for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}, std::pair{16385u, 10u}}) {
    OffscreenRenderer r(w, h);
    Scene s;
    auto rendered = r.render_resilient(s);
    ASSERT_FALSE(rendered.has_value());
    EXPECT_NE(rendered.error().message.find("out of range"), std::string::npos);
    EXPECT_FALSE(r.encode_png().has_value());
  }
  // An 8 by 8 renderer lies within range, so it renders and encodes.
  OffscreenRenderer moved = OffscreenRenderer(8, 8);
  EXPECT_TRUE(moved.render_resilient(Scene{}).has_value());
  EXPECT_TRUE(moved.encode_png().has_value());
}

}  // namespace
