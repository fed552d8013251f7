// Long cell texts in the window: the formula bar's caret stops come from one measurement of the
// text and agree with measuring every start of it; a frame with the cursor on, or the editor in, a
// cell of many thousand characters measures only the start of it that shows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/draw_util.hpp"
#include "common/utf8.hpp"
#include "interaction_util.hpp"

namespace tabrin::app {
namespace {

using namespace testing;

// Pango's measurements, counting how many code points it was asked to lay out: a width costs the
// whole text, caret offsets what they return.
class CountingMeasurer final : public vorn_ui::TextMeasurer {
 public:
  double width(std::string_view text, const vorn_ui::TextStyle& style) const override {
    measured += text.size();
    return pango_.width(text, style);
  }
  vorn_ui::CaretOffsets caret_offsets(std::string_view text, const vorn_ui::TextStyle& style,
                                      double max_width) const override {
    vorn_ui::CaretOffsets out = pango_.caret_offsets(text, style, max_width);
    measured += out.x.size() - 1;
    return out;
  }
  mutable std::size_t measured = 0;

 private:
  vorn_ui::PangoMeasurer pango_;
};

TEST(CaretStops, AgreeWithMeasuringEveryStartOfTheText) {
  // Each stop as the formula bar used to find it: the width of the text up to that character, laid
  // out on its own. One layout of the whole text differs from that only by kerning across the cut
  // (AV, Wa), well under a character.
  const vorn_ui::TextRenderer renderer;
  constexpr double kTolerance = 1.5;
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"ASCII", "Budget 2026: Q1 AVAWAY office, =SUM(A1:B7) + Wa"},
      {"combining marks",
       "e\xCC\x81"
       "cole de\xCC\x81ja\xCC\x80 vu, n\xCC\x83 a\xCC\x8A\xCC\x81"},
      {"emoji",
       "\xF0\x9F\x98\x80 smile \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 "
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"},
      {"CJK",
       "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA\xE3\x82\xAB\xE3\x83\x8A "
       "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 abc"},
      {"tabs and line breaks", "a\tb\t\tc\nd\r\ne\n"},
      {"invalid bytes",
       "ab\xFF"
       "c\xC3"},
  };
  for (const auto& c : cases) {
    vorn_ui::CaretOffsetCache cache;
    const double x = 137.0;
    const std::vector<double> stops = caret_stops(cache, renderer, c.text, 14.0f, x);
    std::vector<double> expected{x};
    for (std::size_t pos = 0; pos < c.text.size();) {
      common::decode_utf8(c.text, pos);
      expected.push_back(x + renderer.measure(std::string_view(c.text).substr(0, pos), 14.0f).width);
    }
    ASSERT_EQ(stops.size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < stops.size(); ++i)
      EXPECT_NEAR(stops[i], expected[i], kTolerance) << c.name << ", stop " << i;
  }
}

TEST(CaretStops, MeasureOnlyTheStartThatFitsTheRoom) {
  const vorn_ui::TextRenderer renderer;
  vorn_ui::CaretOffsetCache cache;
  std::string text;
  while (text.size() < 32768) text += "Quarterly figures, ";
  text.resize(32768);
  const std::vector<double> all = caret_stops(cache, renderer, text.substr(0, 400), 14.0f, 20.0);
  const std::vector<double> fitted = caret_stops(cache, renderer, text, 14.0f, 20.0, 900.0);
  // The stops up to the first at or past the room, the same as those of the whole text.
  ASSERT_GE(fitted.size(), 2u);
  ASSERT_LT(fitted.size(), all.size());
  EXPECT_GE(fitted.back(), 920.0);
  EXPECT_LT(fitted[fitted.size() - 2], 920.0);
  for (std::size_t i = 0; i < fitted.size(); ++i) EXPECT_NEAR(fitted[i], all[i], 0.01) << i;
}

// A workbook whose M1 holds `length` characters, painted by a renderer that counts what it measures.
struct LongCell {
  Harness h = Harness::sample();
  std::shared_ptr<CountingMeasurer> counting = std::make_shared<CountingMeasurer>();
  std::string text;

  explicit LongCell(std::size_t length) {
    while (text.size() < length) text += "Revenue by quarter and region ";
    text.resize(length);
    h.type_at("M1", text);
    h.text = vorn_ui::TextRenderer(counting);
    h.frame();
  }
  // Code points measured by one frame.
  std::size_t frame() {
    counting->measured = 0;
    h.frame();
    return counting->measured;
  }
};

TEST(LongText, FramesOnALongCellMeasureOnlyWhatShows) {
  // What a frame measures does not grow with the text: measuring every start of it in the formula
  // bar cost 18 million code points a frame at 6,000 characters.
  constexpr std::size_t kBound = 3000;
  LongCell cell(6000);
  ASSERT_EQ(cell.h.raw("M1"), cell.text);

  // The cursor lands on the cell, stays, and moves on.
  select(cell.h, "M1");
  EXPECT_LT(cell.frame(), kBound);
  EXPECT_LT(cell.frame(), kBound);
  EXPECT_TRUE(send(cell.h, named(vorn_ui::NamedKey::ArrowDown)));
  EXPECT_LT(cell.frame(), kBound);
  EXPECT_TRUE(send(cell.h, named(vorn_ui::NamedKey::ArrowUp)));
  EXPECT_LT(cell.frame(), kBound);

  // Editing it: the editor opens on the text, the caret moves, a character is typed.
  cell.h.app->grid().begin_edit(std::nullopt);
  EXPECT_LT(cell.frame(), kBound);
  EXPECT_TRUE(send(cell.h, named(vorn_ui::NamedKey::Home)));
  EXPECT_LT(cell.frame(), kBound);
  EXPECT_TRUE(send(cell.h, named(vorn_ui::NamedKey::ArrowRight)));
  EXPECT_LT(cell.frame(), kBound);
  EXPECT_EQ(cell.h.app->grid().editor_caret_char(), 1u);
  EXPECT_TRUE(send(cell.h, key("Q")));
  EXPECT_LT(cell.frame(), kBound);
  EXPECT_EQ(cell.h.app->grid().editor->text, "R" + std::string("Q") + cell.text.substr(1));
  // Its stops in the formula bar still place the caret where the pointer presses.
  const auto& stops = cell.h.app->formula_bar_stops();
  ASSERT_GT(stops.size(), 4u);
  const double y = centre(cell.h.app->shell_layout().formula_bar).y;
  EXPECT_TRUE(send(cell.h, press({stops[3] + 0.3, y})));
  EXPECT_TRUE(send(cell.h, release({stops[3] + 0.3, y})));
  EXPECT_EQ(cell.h.app->grid().editor_caret_char(), 3u);
  EXPECT_TRUE(send(cell.h, named(vorn_ui::NamedKey::Enter)));
  cell.frame();
  EXPECT_EQ(cell.h.raw("M1"), "RQ" + cell.text.substr(1));
  EXPECT_LT(cell.frame(), kBound);
}

}  // namespace
}  // namespace tabrin::app
