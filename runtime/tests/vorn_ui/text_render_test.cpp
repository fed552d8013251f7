#include "vorn_ui/text_render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace vorn_ui;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A fixed-width measurer that counts how many code points it was asked to measure: the work a
// layout of those texts costs.
class CountingMeasurer final : public TextMeasurer {
 public:
  double width(std::string_view text, const TextStyle& style) const override {
    measured += text.size();
    return fixed_.width(text, style);
  }
  CaretOffsets caret_offsets(std::string_view text, const TextStyle& style, double max_width) const override {
    CaretOffsets out = fixed_.caret_offsets(text, style, max_width);
    measured += out.x.size() - 1;
    return out;
  }
  mutable std::size_t measured = 0;

 private:
  FixedWidthMeasurer fixed_;
};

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

TEST(TextRenderer, CaretOffsetsEndPastTheWidthAsked) {
  // 6 per code point at size 10.
  TextRenderer text(std::make_shared<FixedWidthMeasurer>());
  struct Case {
    std::string in;
    double max_width;
    std::vector<double> out;
  };
  const Case cases[] = {
      {"", kInf, {0}},
      {"abcd", kInf, {0, 6, 12, 18, 24}},
      {"\xC3\xA9t\xE2\x82\xAC", kInf, {0, 6, 12, 18}},  // code points, not bytes
      {"a\xFF\x80z", kInf, {0, 6, 12, 18, 24}},         // each invalid byte is one
      {"abcd", 13, {0, 6, 12, 18}},                     // up to the first boundary past 13
      {"abcd", 12, {0, 6, 12}},                         // at 12 is far enough
      {"abcd", 0, {0}},
      {"abcd", NAN, {0, 6, 12, 18, 24}},  // no width: all of them
  };
  for (const auto& c : cases) EXPECT_EQ(text.caret_offsets(c.in, 10.0f, c.max_width), c.out) << c.in;
}

TEST(TextRenderer, DrawnPrefixCutsOnlyLongTextsPastTheWidth) {
  TextRenderer text(std::make_shared<FixedWidthMeasurer>());
  const std::string long_text(10000, 'a');
  // 100 wide is 17 code points of 6; a few more are drawn so that the last one is shaped as in
  // the whole text.
  const std::string_view cut = text.drawn_prefix(long_text, 10.0f, 100);
  EXPECT_GE(cut.size(), 17u);
  EXPECT_LE(cut.size(), 40u);
  EXPECT_EQ(text.drawn_prefix(long_text, 10.0f, kInf).size(), long_text.size());
  EXPECT_EQ(text.drawn_prefix(long_text, 10.0f, 1e9).size(), long_text.size());  // all of it fits
  EXPECT_EQ(text.drawn_prefix("short text", 10.0f, 12).size(), 10u);  // short texts are drawn whole
  // Never inside a code point.
  std::string euros;
  for (int i = 0; i < 2000; ++i) euros += "\xE2\x82\xAC";
  EXPECT_EQ(text.drawn_prefix(euros, 10.0f, 100).size() % 3, 0u);

  // With Pango: the start of a left-to-right text that reaches past the width; a text with
  // right-to-left runs there whole, since its start alone would be drawn in another order.
  TextRenderer pango;
  std::string words;
  while (words.size() < 4000) words += "Budget 2026 office ";
  const std::string_view start = pango.drawn_prefix(words, 14.0f, 300);
  EXPECT_LT(start.size(), 200u);
  EXPECT_GE(pango.measure(start, 14.0f).width, 300.0);
  EXPECT_TRUE(words.starts_with(start));
  std::string hebrew;
  while (hebrew.size() < 4000) hebrew += "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc ";
  EXPECT_EQ(pango.drawn_prefix(hebrew, 14.0f, 300).size(), hebrew.size());
  // Digits decide no direction: the first letter, far along, does.
  const std::string digits_then_hebrew = std::string(3000, '7') + hebrew;
  EXPECT_EQ(pango.drawn_prefix(digits_then_hebrew, 14.0f, 300).size(), digits_then_hebrew.size());
  const std::string digits_then_latin = std::string(3000, '7') + words;
  EXPECT_LT(pango.drawn_prefix(digits_then_latin, 14.0f, 300).size(), 200u);
}

TEST(TextRenderer, ElidingALongTextMeasuresOnlyItsStart) {
  auto counting = std::make_shared<CountingMeasurer>();
  TextRenderer text(counting);
  const std::string long_text(32768, 'x');
  EXPECT_EQ(text.elide_to_width_weighted(long_text, 10.0f, 400, 35.9), "xxxx\xE2\x80\xA6");
  EXPECT_LT(counting->measured, 1000u);
  counting->measured = 0;
  EXPECT_EQ(text.elide_to_width_weighted(std::string(600, 'y'), 10.0f, 400, 1e9), std::string(600, 'y'));

  // With Pango the result is the one of a start of the text long enough to fill the width.
  TextRenderer pango;
  std::string words;
  while (words.size() < 32768) words += "Quarterly figures ";
  EXPECT_EQ(pango.elide_to_width_weighted(words, 12.0f, 600, 200),
            pango.elide_to_width_weighted(words.substr(0, 400), 12.0f, 600, 200));
}

TEST(TextRenderer, CaretOffsetCacheMeasuresAgainOnlyWhatChanged) {
  auto counting = std::make_shared<CountingMeasurer>();
  TextRenderer text(counting);
  CaretOffsetCache cache;
  const std::string body(5000, 'a');
  EXPECT_EQ(cache.offsets(text, body, 10.0f).size(), 5001u);
  EXPECT_EQ(cache.offsets(text, body, 10.0f).size(), 5001u);
  EXPECT_EQ(cache.computed(), 1u);
  EXPECT_EQ(counting->measured, 5000u);
  EXPECT_DOUBLE_EQ(cache.offsets(text, body, 20.0f).back(), 5000 * 12.0);  // another size
  EXPECT_EQ(cache.offsets(text, body, 20.0f, 30).size(), 4u);              // another width
  EXPECT_EQ(cache.offsets(text, body + "b", 20.0f, 30).size(), 4u);        // another text
  EXPECT_EQ(cache.computed(), 4u);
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

TEST(PangoText, CaretOffsetsOfTheWholeTextAndOfItsStart) {
  TextRenderer text;
  std::string words;
  while (words.size() < 20000) words += "Budget 2026, AVAWAY office \xC3\xA9t\xC3\xA9 ";
  const std::vector<double> all = text.caret_offsets(words, 14.0f);
  // One entry per code point boundary, growing, ending at the text's width.
  std::size_t code_points = 0;
  for (unsigned char c : words) code_points += (c & 0xC0) != 0x80;
  ASSERT_EQ(all.size(), code_points + 1);
  for (std::size_t i = 1; i < all.size(); ++i) ASSERT_GE(all[i], all[i - 1]) << i;
  EXPECT_NEAR(all.back(), text.measure(words, 14.0f).width, 0.5);
  // Measured up to a width: the same offsets, ending with the first at or past it.
  const std::vector<double> start = text.caret_offsets(words, 14.0f, 500);
  ASSERT_GE(start.size(), 2u);
  EXPECT_GE(start.back(), 500.0);
  EXPECT_LT(start[start.size() - 2], 500.0);
  for (std::size_t i = 0; i < start.size(); ++i) EXPECT_NEAR(start[i], all[i], 0.01) << i;
  // Invalid bytes and NUL count as one code point each, as the editors count them.
  const std::vector<double> odd = text.caret_offsets(std::string("a\xFF\x80z\0b", 6), 14.0f);
  EXPECT_EQ(odd.size(), 7u);
  EXPECT_GT(odd[2], odd[1]);
}

}  // namespace
