// The display list and the test widget's drawing, checked without pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "test_widget.hpp"
#include "vorn_ui/state.hpp"
#include "vorn_ui/surface.hpp"

namespace {

using namespace vorn_ui;
namespace layout = vorn_ui::widget::layout;

// Six commands come from three pushes, two draws and two pops. The third pop finds no open layer
// and adds nothing, which is why open_layers() ends at zero and the last command is the second
// PopLayer.
TEST(Scene, RecordsCommandsInOrderAndBalancesLayers) {
  Scene s;
  s.push_clip(Rect{0, 0, 10, 10});
  s.fill_rect(Rect{1, 2, 3, 4}, Color::from_hex(0xff0000));
  s.push_opacity(0.5f);
  // The stroke has width 1.5, dash pattern {4, 3} and miter limit 4, as the checks on command 3
  // confirm.
  s.line(Point{0, 0}, Point{5, 5}, Color{}, StrokeStyle{1.5, {4, 3}, 4});
  EXPECT_EQ(s.open_layers(), 2u);
  s.pop_layer();
  s.pop_layer();
  s.pop_layer();  // nothing open: ignored
  ASSERT_EQ(s.commands().size(), 6u);
  EXPECT_EQ(s.open_layers(), 0u);
  EXPECT_TRUE(std::holds_alternative<cmd::PushClip>(s.commands()[0]));
  const auto& fill = std::get<cmd::FillRect>(s.commands()[1]);
  EXPECT_EQ(fill.rect, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(fill.color, Color::from_hex(0xff0000));
  const auto& line = std::get<cmd::Line>(s.commands()[3]);
  EXPECT_EQ(line.stroke.dashes, (std::vector<double>{4, 3}));
  EXPECT_EQ(line.stroke.miter_limit, 4);
  EXPECT_TRUE(std::holds_alternative<cmd::PopLayer>(s.commands()[5]));
  s.clear();
  EXPECT_TRUE(s.commands().empty());
}

TEST(Scene, TextRendererDrawsThroughTheScene) {
  TextRenderer text(std::make_shared<FixedWidthMeasurer>());
  Scene s;
  text.draw_text(s, "Hello", Point{10, 20}, 14.0f, Color::from_hex(0x112233));
  text.draw_text_weighted(s, "Bold", Point{0, 0}, 12.0f, 700, Color{});
  TextStyle style;
  style.font_size = 16;
  style.line_height_factor = 1.5f;
  style.family = "";
  text.draw_text_styled(s, "Styled", Point{1, 2}, style, Color{});
  text.draw_text(s, "", Point{0, 0}, 14.0f, Color{});  // nothing to draw
  // Three commands from four calls, because the empty string adds none.
  ASSERT_EQ(s.commands().size(), 3u);
  const auto& a = std::get<cmd::Text>(s.commands()[0]);
  EXPECT_EQ(a.text, "Hello");
  EXPECT_EQ(a.origin, (Point{10, 20}));
  EXPECT_EQ(a.style.font_size, 14.0f);
  // draw_text fills in what the caller did not give: a line height factor of 1.25 and the default
  // family checked below.
  EXPECT_EQ(a.style.line_height_factor, 1.25f);
  EXPECT_EQ(a.style.family, "DejaVu Sans");
  EXPECT_EQ(std::get<cmd::Text>(s.commands()[1]).style.weight, 700);
  const auto& c = std::get<cmd::Text>(s.commands()[2]);
  // An empty family in a given style is replaced by the default, while the style's own line height
  // factor of 1.5 is kept.
  EXPECT_EQ(c.style.family, "DejaVu Sans");
  EXPECT_EQ(c.style.line_height_factor, 1.5f);
}

TEST(Surface, CardsAndChrome) {
  Colors colors = Colors::light();
  Scene s;
  surface::card(s, colors, Rect{0, 0, 100, 30});
  surface::card(s, colors, Rect{0, 0, 100, 30}, true);
  // Each card is a fill followed by an outline, so two cards give four commands; the second card,
  // passed true, fills with a colour other than the plain surface.
  ASSERT_EQ(s.commands().size(), 4u);
  EXPECT_EQ(std::get<cmd::FillRoundedRect>(s.commands()[0]).color, colors.surface);
  EXPECT_EQ(std::get<cmd::StrokeRoundedRect>(s.commands()[1]).color, surface::edge_outline(colors));
  EXPECT_EQ(std::get<cmd::StrokeRoundedRect>(s.commands()[1]).stroke.width, 1.0);
  EXPECT_NE(std::get<cmd::FillRoundedRect>(s.commands()[2]).color, colors.surface);
  Scene scrim;
  chrome::shell::fill_scrim(scrim, colors, Rect{0, 0, 50, 50});
  ASSERT_EQ(scrim.commands().size(), 1u);
  // The scrim is a single fill with alpha below one, so what lies beneath it still shows through.
  EXPECT_LT(std::get<cmd::FillRect>(scrim.commands()[0]).color.a, 1.0f);
  EXPECT_EQ(colors.accent_chip_on(), colors.accent);
  EXPECT_NE(colors.on_accent(), colors.accent);
}

// Lays out and paints the test widget at 640 × 400 with fixed-width text.
struct PaintedWidget {
  vorn_ui_demo::TestWidget widget;
  layout::LayoutTree tree;
  Scene scene;
  TextRenderer text{std::make_shared<FixedWidthMeasurer>()};
  Theme theme = Theme::light();

  // Runs the widget's frame steps in order: update, build the layout tree, compute it at 640 ×
  // 400, apply it from the origin, then paint. The default instant is the shot instant, which the
  // fade test counts its five seconds from.
  explicit PaintedWidget(Instant now = clock::shot_instant()) {
    State state;
    widget::UpdateCtx u{now};
    widget.update(state, u);
    auto root = widget.build_layout(tree, 1.0);
    tree.set_root(root);
    EXPECT_TRUE(widget::layout::compute_widget_layout(tree, Size{640, 400}).has_value());
    widget.apply_layout(tree, root, Point{});
    widget::DrawCtx d{now, Size{640, 400}};
    widget.paint(scene, text, theme, PresenceCtx::empty(), d);
  }
};

TEST(TestWidgetScene, CommandsWithoutPixels) {
  PaintedWidget p;
  const auto& cmds = p.scene.commands();
  ASSERT_FALSE(cmds.empty());
  EXPECT_EQ(p.scene.open_layers(), 0u);
  // The window ground first, over the whole widget.
  const auto& ground = std::get<cmd::FillRect>(cmds[0]);
  EXPECT_EQ(ground.rect, (Rect{0, 0, 640, 400}));
  EXPECT_EQ(ground.color, p.theme.colors.window);
  EXPECT_EQ(p.widget.header(), (Rect{0, 0, 640, 56}));
  EXPECT_EQ(p.widget.body(), (Rect{0, 56, 640, 400}));

  // Texts come out in paint order: the header title, the chip label, the clipped label, then the
  // status pill.
  EXPECT_EQ(scene_texts(p.scene), (std::vector<std::string>{"Vorn UI demo", "Run", "A label longer than its box", "Ready"}));

  // The "Run" label is centred on its chip: 3 characters × 12 × 0.6 = 21.6 wide, 15 high.
  for (const auto& c : cmds) {
    const auto* t = std::get_if<cmd::Text>(&c);
    if (!t || t->text != "Run") continue;
    // The chip is 100 wide and sits 12 in from the right edge, inset 8 + 6 from the top and bottom
    // of the 56-high header: left 516, top 14, right 616, bottom 42.
    Rect chip{640 - 12 - 112, 8 + 6, 640 - 12 - 12, 56 - 8 - 6};
    // Centred: x = 516 + (100 − 21.6) / 2 = 555.2 and y = 14 + (28 − 15) / 2 = 20.5.
    EXPECT_DOUBLE_EQ(t->origin.x, chip.left + (chip.width() - 21.6) / 2);
    EXPECT_DOUBLE_EQ(t->origin.y, chip.top + (chip.height() - 15.0) / 2);
    EXPECT_EQ(t->color, p.theme.colors.on_accent());
  }

  // The long label sits inside a clip layer of its box; the pill inside a fully opaque layer.
  std::size_t clip_at = 0, pill_layer_at = 0;
  // The loop keeps the last matching index, and every PushClip must have the label's box, so one
  // clip and one opaque layer are expected.
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    if (const auto* clip = std::get_if<cmd::PushClip>(&cmds[i])) {
      EXPECT_EQ(clip->rect, (Rect{16, 72, 136, 96}));
      clip_at = i;
    }
    if (const auto* op = std::get_if<cmd::PushOpacity>(&cmds[i]); op && op->opacity == 1.0f) pill_layer_at = i;
  }
  ASSERT_GT(clip_at, 0u);
  EXPECT_EQ(std::get<cmd::Text>(cmds[clip_at + 1]).text, "A label longer than its box");
  EXPECT_TRUE(std::holds_alternative<cmd::PopLayer>(cmds[clip_at + 2]));
  ASSERT_GT(pill_layer_at, 0u);
  const auto& pill = std::get<cmd::FillRoundedRect>(cmds[pill_layer_at + 1]);
  // "Ready" is 5 × 12 × 0.6 = 36 wide: the pill is ceil(36 + 28) by ceil(15 + 14).
  EXPECT_EQ(pill.rect.rect, (Rect{640 - 12 - 64, 400 - 24 - 29, 640 - 12, 400 - 24}));
  EXPECT_EQ(pill.rect.radius, 14.5);

  // The dashed zigzag keeps its dashes and width.
  bool found = false;
  for (const auto& c : cmds)
    if (const auto* pl = std::get_if<cmd::Polyline>(&c)) {
      found = true;
      EXPECT_EQ(pl->points.size(), 4u);
      EXPECT_EQ(pl->stroke.width, 2.0);
      EXPECT_EQ(pl->stroke.dashes, (std::vector<double>{4, 3}));
    }
  EXPECT_TRUE(found);
}

TEST(TestWidgetScene, PillFadesOutAfterItsTime) {
  PaintedWidget later_widget;  // poked at the shot instant
  State state;
  Scene s;
  widget::DrawCtx d{clock::shot_instant() + std::chrono::seconds(5), Size{640, 400}};
  // No update runs between the two paints, so leaving out "Ready" five seconds later shows that
  // the pill's fade is decided from the draw context's instant at paint time.
  later_widget.widget.paint(s, later_widget.text, later_widget.theme, PresenceCtx::empty(), d);
  auto texts = scene_texts(s);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Ready"), 0);
}

}  // namespace
