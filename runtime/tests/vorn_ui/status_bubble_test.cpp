/*
 * Tests StatusBubble's timing. After a poke it stays fully opaque for its hold time, then fades to
 * nothing within 300 ms, and it asks for frames only while it is changing. Hovering freezes it,
 * and leaving restarts the hold. Pill sizing and drawing are checked with fixed-width text.
 */
#include "vorn_ui/status_bubble.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vorn_ui;
using namespace std::chrono_literals;

const Instant t0 = clock::shot_instant();

TEST(StatusBubble, HoldsThenFadesOut) {
  StatusBubble bubble(1s + 900ms);
  EXPECT_EQ(bubble.alpha(t0), 0.0f);
  EXPECT_FALSE(bubble.needs_frame(t0));
  bubble.poke(t0);
  struct Step {
    std::chrono::milliseconds at;
    float alpha_min, alpha_max;
    bool visible, frame;
  };
  // With a 1.9 s hold, alpha is full through 1900 ms, partway at 2050, nearly gone at 2199, and at
  // 2200 the bubble is hidden and needs no frame.
  const Step steps[] = {
      {0ms, 1, 1, true, true},         {1000ms, 1, 1, true, true},       {1900ms, 1, 1, true, true},
      {2050ms, 0.2f, 0.8f, true, true}, {2199ms, 0.0f, 0.01f, true, true}, {2200ms, 0, 0, false, false},
      {9000ms, 0, 0, false, false},
  };
  float last = 1.0f;
  for (const auto& s : steps) {
    float a = bubble.alpha(t0 + s.at);
    EXPECT_GE(a, s.alpha_min) << s.at.count();
    EXPECT_LE(a, s.alpha_max) << s.at.count();
    EXPECT_LE(a, last) << s.at.count();
    last = a;
    EXPECT_EQ(bubble.is_visible(t0 + s.at), s.visible) << s.at.count();
    EXPECT_EQ(bubble.needs_frame(t0 + s.at), s.frame) << s.at.count();
  }
  // A new poke starts over.
  bubble.poke(t0 + 10s);
  EXPECT_EQ(bubble.alpha(t0 + 10s), 1.0f);
}

TEST(StatusBubble, HoverKeepsItAndLeavingRestartsTheHold) {
  StatusBubble bubble(1s);
  bubble.poke(t0);
  bubble.set_hover(true);
  EXPECT_EQ(bubble.alpha(t0 + 5s), 1.0f);
  // While hovered, the alpha cannot change, so no frames are requested.
  EXPECT_FALSE(bubble.needs_frame(t0 + 5s));
  bubble.set_hover(false);
  EXPECT_EQ(bubble.alpha(t0 + 6s), 1.0f);  // the hold restarts here
  EXPECT_EQ(bubble.alpha(t0 + 7s), 1.0f);
  EXPECT_GT(bubble.alpha(t0 + 7s + 100ms), 0.0f);
  EXPECT_EQ(bubble.alpha(t0 + 7s + 300ms), 0.0f);
}

TEST(StatusBubble, HoverBeforeAnyPokeShowsNothing) {
  StatusBubble bubble;
  bubble.set_hover(true);
  EXPECT_FALSE(bubble.is_visible(t0));
  // The default hold is 1900 ms.
  EXPECT_EQ(bubble.duration(), 1900ms);
}

TEST(StatusBubble, PillSizeAndDrawing) {
  TextRenderer text(std::make_shared<FixedWidthMeasurer>());
  // "Saved" at 12: 5 × 7.2 = 36 wide, 15 high.
  Size size = status_bubble::pill_size(text, "Saved", 12.0f);
  // 36 + 28 and 15 + 14: 14 of padding on each side and 7 above and below, which is also where the
  // label's origin lands.
  EXPECT_EQ(size, (Size{64, 29}));
  Scene s;
  Colors colors = Colors::light();
  status_bubble::draw_pill(s, text, colors, Rect{0, 0, 64, 29}, "Saved", 12.0f);
  ASSERT_EQ(s.commands().size(), 2u);
  // The radius is half the pill's height, 29 / 2.
  EXPECT_EQ(std::get<cmd::FillRoundedRect>(s.commands()[0]).rect.radius, 14.5);
  const auto& label = std::get<cmd::Text>(s.commands()[1]);
  EXPECT_EQ(label.origin, (Point{14, 7}));
  EXPECT_EQ(label.color, colors.pill_text);
}

}  // namespace
