#include "vorn_ui/text_render.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vorn_ui;

TEST(TextRenderer, FixedWidthMeasuring) {
  TextRenderer text(std::make_shared<FixedWidthMeasurer>());
  EXPECT_EQ(text.measure("abcd", 10.0f), (text_render::TextSize{24.0, 12.5}));
  EXPECT_EQ(text.measure("", 14.0f), (text_render::TextSize{0.0, 17.5}));
  // Code points, not bytes.
  EXPECT_DOUBLE_EQ(text.measure("\xC3\xA9t\xC3\xA9", 10.0f).width, 18.0);
  TextStyle style;
  style.font_size = 12;
  style.line_height_factor = 1.25f;
  EXPECT_DOUBLE_EQ(text.measure_style("9999", style).width, 28.8);
  EXPECT_DOUBLE_EQ(text.measure_style("9999", style).height, 15.0);
  EXPECT_DOUBLE_EQ(text.measure_weighted("ab", 20.0f, 700).height, 25.0);
}

TEST(TextRenderer, InputStyleIsBroughtIntoRange) {
  struct Case {
    TextStyle in;
    float size;
    float factor;
    std::uint16_t weight;
  };
  auto style = [](float size, float factor, std::uint16_t weight) {
    TextStyle s;
    s.font_size = size;
    s.line_height_factor = factor;
    s.weight = weight;
    s.family = "";
    return s;
  };
  const Case cases[] = {
      {style(14, 1.25f, 400), 14, 1.25f, 400},
      {style(0, 1.25f, 400), 14, 1.25f, 400},
      {style(-3, 0, 0), 14, 1.25f, 100},
      {style(NAN, NAN, 2000), 14, 1.25f, 1000},
      {style(9000, 2, 600), 512, 2, 600},
      {style(0.5f, 1, 700), 1, 1, 700},
  };
  for (const auto& c : cases) {
    TextStyle out = TextRenderer::renderer_input_style(c.in);
    EXPECT_EQ(out.font_size, c.size);
    EXPECT_EQ(out.line_height_factor, c.factor);
    EXPECT_EQ(out.weight, c.weight);
    EXPECT_EQ(out.family, "DejaVu Sans");
  }
}

TEST(TextRenderer, ElideToWidth) {
  // Each code point is 10 × 0.6 = 6 wide at size 10; "…" is 6.
  TextRenderer text(std::make_shared<FixedWidthMeasurer>());
  struct Case {
    const char* in;
    double width;
    const char* out;
  };
  const Case cases[] = {
      {"Budget", 36, "Budget"},          // fits exactly
      {"Budget", 35.9, "Budg\xE2\x80\xA6"},
      {"Budget", 12, "B\xE2\x80\xA6"},
      {"Budget", 6, "\xE2\x80\xA6"},
      {"Budget", 5, ""},                 // not even the ellipsis fits
      {"Q1 report", 24, "Q1\xE2\x80\xA6"},  // the space before the cut is dropped
      {"\xC3\xA9t\xC3\xA9 long", 24, "\xC3\xA9t\xC3\xA9\xE2\x80\xA6"},
      {"", 0, ""},
      {"abc", -1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text.elide_to_width_weighted(c.in, 10.0f, 400, c.width), c.out) << c.in << " in " << c.width;
}

TEST(TextRenderer, ScaleIsKeptInRange) {
  TextRenderer text(std::make_shared<FixedWidthMeasurer>());
  EXPECT_EQ(text.text_scale(), 1.0);
  text.set_text_scale(2.0);
  EXPECT_EQ(text.text_scale(), 2.0);
  // Measurements stay in layout units.
  EXPECT_DOUBLE_EQ(text.measure("ab", 10).width, 12.0);
  text.set_text_scale(0);
  EXPECT_EQ(text.text_scale(), 1.0);
  text.set_text_scale(NAN);
  EXPECT_EQ(text.text_scale(), 1.0);
}

TEST(PangoText, DejaVuSansMeasures) {
  TextRenderer text;
  auto ag = text.measure_style("Ag", TextStyle{});
  EXPECT_EQ(ag.height, 17.5);
  EXPECT_GT(ag.width, 10.0);
  EXPECT_LT(ag.width, 25.0);
  // Proportional, linear in size, wider when bold, stable from call to call.
  EXPECT_LT(text.measure("iiii", 14).width, text.measure("WWWW", 14).width);
  EXPECT_NEAR(text.measure("Budget 2026", 28).width, 2 * text.measure("Budget 2026", 14).width, 0.5);
  EXPECT_GT(text.measure_weighted("Budget", 14, 700).width, text.measure_weighted("Budget", 14, 400).width);
  EXPECT_EQ(text.measure("Stable", 14).width, text.measure("Stable", 14).width);
  // DejaVu Sans digits share one advance.
  EXPECT_DOUBLE_EQ(text.measure("1111", 12).width, text.measure("8888", 12).width);
  // Invalid UTF-8 is measured as repaired text rather than failing.
  EXPECT_GT(text.measure("ab\xFF", 14).width, text.measure("ab", 14).width);
  EXPECT_EQ(text.measure("", 14).width, 0.0);
  // Elision with real glyphs stays within the width.
  std::string short_name = text.elide_to_width_weighted("A rather long sheet name", 12, 600, 80);
  EXPECT_TRUE(short_name.ends_with("\xE2\x80\xA6"));
  EXPECT_LE(text.measure_weighted(short_name, 12, 600).width, 80.0);
}

}  // namespace
