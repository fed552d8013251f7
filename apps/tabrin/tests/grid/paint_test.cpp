// Painting, checked on the scene's commands: text alignment and colours, grid-line positions,
// selection tint, fill handle and preview, reference colours, automatic widths and the editor box.
#include <gtest/gtest.h>

#include <algorithm>

#include "grid/highlight.hpp"
#include "grid_fixture.hpp"

namespace tabrin::grid {
namespace {

using formula::Value;
using testing::install;
using testing::number_cell;
using testing::TestCell;
using testing::text_cell;
using testing::window_grid;
namespace cmd = vorn_ui::cmd;

const vorn_ui::Colors kColors = vorn_ui::Colors::light();

template <class T>
std::vector<T> all(const vorn_ui::Scene& scene) {
  std::vector<T> out;
  for (const auto& c : scene.commands())
    if (const auto* t = std::get_if<T>(&c)) out.push_back(*t);
  return out;
}

std::vector<cmd::Text> texts(const vorn_ui::Scene& scene, const std::string& text) {
  auto found = all<cmd::Text>(scene);
  std::erase_if(found, [&](const cmd::Text& t) { return t.text != text; });
  return found;
}

struct PaintFixture : ::testing::Test {
  GridView grid = window_grid();
  vorn_ui::TextRenderer renderer = testing::fixed_renderer();
  vorn_ui::Scene scene;
  void paint() {
    scene.clear();
    grid.paint(scene, renderer, kColors);
    EXPECT_EQ(scene.open_layers(), 0u);
  }
};

TEST_F(PaintFixture, AlignmentAndColoursOfCellTexts) {
  install(grid, {number_cell(1, 1, 42), number_cell(1, 2, 42, model::CellFormat::text()),
                 text_cell(2, 1, "abc"), TestCell{3, 1, "=1/0", Value::error(formula::ErrorKind::DivZero)},
                 TestCell{4, 1, "TRUE", Value::boolean(true)}, TestCell{5, 1, "=\"\"", Value::text("")}});
  paint();
  struct Case {
    std::string text;
    double x, y;
    vorn_ui::Color color;
  };
  // Each character is 8.4 wide; rows are 26 high with 17.5-high lines, so texts sit 4.25 down.
  const Case cases[] = {
      {"42", 272 - 6 - 16.8, 58.25, kColors.text},      // B2: number, right-aligned 6 from the edge
      {"abc", 272 + 6, 58.25, kColors.text},            // C2: text, left-aligned
      {"#DIV/0!", 380 + 6, 58.25, kColors.error_text},  // D2: error, left, error colour
      {"TRUE", 596 - 6 - 33.6, 58.25, kColors.text},    // E2: boolean, right-aligned
  };
  for (const auto& c : cases) {
    const auto found = texts(scene, c.text);
    ASSERT_FALSE(found.empty()) << c.text;
    EXPECT_NEAR(found[0].origin.x, c.x, 1e-9) << c.text;
    EXPECT_NEAR(found[0].origin.y, c.y, 1e-9) << c.text;
    EXPECT_EQ(found[0].color, c.color) << c.text;
  }
  // B3 holds the same number formatted as text: left-aligned.
  const auto both = texts(scene, "42");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NEAR(both[1].origin.x, 164 + 6, 1e-9);
  EXPECT_NEAR(both[1].origin.y, 84.25, 1e-9);
  // Each text is clipped to its cell narrowed by 1 on either side.
  const auto clips = all<cmd::PushClip>(scene);
  EXPECT_NE(std::find_if(clips.begin(), clips.end(),
                         [](const cmd::PushClip& c) {
                           return c.rect == vorn_ui::Rect{165, 54, 271, 80};
                         }),
            clips.end());
}

TEST_F(PaintFixture, FormulaViewShowsRawInputs) {
  install(grid, {TestCell{0, 0, "=A2*2", Value::number(4321)}, text_cell(1, 0, "abc")});
  grid.formula_view = true;
  paint();
  ASSERT_EQ(texts(scene, "=A2*2").size(), 1u);
  EXPECT_EQ(texts(scene, "=A2*2")[0].color, kColors.accent);
  EXPECT_NEAR(texts(scene, "=A2*2")[0].origin.x, 62, 1e-9);
  EXPECT_EQ(texts(scene, "abc")[0].color, kColors.text);
  EXPECT_TRUE(texts(scene, "4321").empty());
}

TEST_F(PaintFixture, GridLinesOnRoundedHalfPixels) {
  grid.scroll_x = 0.5;
  paint();
  const auto line_color = kColors.grid_line.with_alpha_factor(0.5f);
  std::vector<double> xs, ys;
  for (const auto& l : all<cmd::Line>(scene)) {
    if (l.color != line_color) continue;
    EXPECT_EQ(l.stroke.width, 1.0);
    if (l.from.x == l.to.x) {
      xs.push_back(l.from.x);
      EXPECT_EQ(l.from.y, 28);
      EXPECT_EQ(l.to.y, 784);
    } else {
      ys.push_back(l.from.y);
    }
  }
  // 56 - 0.5 = 55.5 rounds away from zero to 56.
  ASSERT_EQ(xs.size(), 12u);
  EXPECT_EQ(xs[0], 56.5);
  EXPECT_EQ(xs[1], 164.5);
  ASSERT_EQ(ys.size(), 30u);
  EXPECT_EQ(ys[0], 28.5);
  EXPECT_EQ(ys[29], 28 + 29 * 26 + 0.5);

  // When the laid-out columns end inside the cell area, one more line closes the last column.
  grid.bounds = vorn_ui::Rect{0, 0, 6000, 1000};
  grid.scroll_x = 0;
  paint();
  xs.clear();
  for (const auto& l : all<cmd::Line>(scene))
    if (l.color == line_color && l.from.x == l.to.x) xs.push_back(l.from.x);
  ASSERT_EQ(xs.size(), 49u);
  EXPECT_EQ(xs.back(), 56 + 48 * 108 + 0.5);
}

TEST_F(PaintFixture, SelectionTintHeadersCursorAndFillHandle) {
  grid.select_range(1, 1, 2, 2);
  paint();
  const auto fills = all<cmd::FillRect>(scene);
  auto has_fill = [&](vorn_ui::Rect r, vorn_ui::Color c) {
    return std::any_of(fills.begin(), fills.end(),
                       [&](const cmd::FillRect& f) { return f.rect == r && f.color == c; });
  };
  EXPECT_TRUE(has_fill({164, 54, 380, 106}, kColors.accent.with_alpha_factor(0.15f)));
  EXPECT_TRUE(has_fill({164, 0, 272, 28}, kColors.accent.with_alpha_factor(0.3f)));  // header of B
  EXPECT_FALSE(has_fill({56, 0, 164, 28}, kColors.accent.with_alpha_factor(0.3f)));  // A is not selected
  EXPECT_TRUE(has_fill({376, 102, 384, 110}, kColors.accent));                       // the fill handle
  EXPECT_EQ(texts(scene, "B")[0].color, kColors.text);
  EXPECT_EQ(texts(scene, "A")[0].color, kColors.muted_text);
  EXPECT_EQ(texts(scene, "2")[0].color, kColors.text);
  // Header labels are centred: "B" is 7.2 wide in the 12-unit header font.
  EXPECT_NEAR(texts(scene, "B")[0].origin.x, 164 + (108 - 7.2) / 2, 1e-9);
  const auto strokes = all<cmd::StrokeRect>(scene);
  EXPECT_NE(std::find_if(strokes.begin(), strokes.end(),
                         [](const cmd::StrokeRect& s) {
                           return s.rect == vorn_ui::Rect{272, 80, 380, 106} && s.stroke.width == 2.0;
                         }),
            strokes.end());
}

TEST_F(PaintFixture, FillPreviewReplacesTheHandle) {
  grid.select_range(0, 0, 0, 2);
  std::vector<GridInput> out;
  ASSERT_TRUE(grid.handle_pointer(164, 106, false, false, out));
  const auto p = testing::centre(grid, 0, 6);
  grid.handle_pointer_move(p.x, p.y);
  paint();
  const auto strokes = all<cmd::StrokeRect>(scene);
  const auto dashed = std::find_if(strokes.begin(), strokes.end(),
                                   [](const cmd::StrokeRect& s) { return !s.stroke.dashes.empty(); });
  ASSERT_NE(dashed, strokes.end());
  EXPECT_EQ(dashed->rect, (vorn_ui::Rect{56, 106, 164, 210}));  // A4:A7, not the source
  EXPECT_EQ(dashed->stroke.dashes, (std::vector<double>{4.0, 3.0}));
  EXPECT_EQ(dashed->stroke.width, 1.5);
  for (const auto& f : all<cmd::FillRect>(scene)) EXPECT_NE(f.rect, (vorn_ui::Rect{160, 102, 168, 110}));
}

TEST_F(PaintFixture, ReferenceColoursByIndex) {
  grid.select_cell(4, 4);
  grid.begin_edit("=A1+B2+A1");
  paint();
  const auto first = reference_color(0);
  const auto second = reference_color(1);
  EXPECT_EQ(first, vorn_ui::Color::from_hex(0x549BF5));
  EXPECT_EQ(second, vorn_ui::Color::from_hex(0xE25B5B));
  EXPECT_EQ(reference_color(7), first);
  // The grid highlights A1 (twice, one colour) and B2.
  std::vector<std::pair<vorn_ui::Rect, vorn_ui::Color>> tinted;
  for (const auto& f : all<cmd::FillRect>(scene))
    if (f.color == first.with_alpha_factor(0.12f) || f.color == second.with_alpha_factor(0.12f))
      tinted.emplace_back(f.rect, f.color);
  const std::vector<std::pair<vorn_ui::Rect, vorn_ui::Color>> expected{
      {{56, 28, 164, 54}, first.with_alpha_factor(0.12f)},
      {{164, 54, 272, 80}, second.with_alpha_factor(0.12f)},
      {{56, 28, 164, 54}, first.with_alpha_factor(0.12f)}};
  EXPECT_EQ(tinted, expected);
  // The editor draws the formula in segments, each reference in its colour.
  const auto a1 = texts(scene, "A1");
  ASSERT_EQ(a1.size(), 2u);
  EXPECT_EQ(a1[0].color, first);
  EXPECT_EQ(a1[1].color, first);
  ASSERT_EQ(texts(scene, "B2").size(), 1u);
  EXPECT_EQ(texts(scene, "B2")[0].color, second);
  EXPECT_EQ(texts(scene, "=")[0].color, kColors.text);
  // Segments follow each other: "=" is 8.4 wide, so "A1" starts 8.4 after the editor's text start.
  EXPECT_NEAR(a1[0].origin.x - texts(scene, "=")[0].origin.x, 8.4, 1e-9);
}

// A reference to another sheet names no cell here: nothing of this sheet is marked for it, and
// the editor draws it in the plain colour while this sheet's references keep theirs.
TEST_F(PaintFixture, OtherSheetsReferencesMarkNoCell) {
  grid.select_cell(4, 4);
  grid.begin_edit("=Sheet2!A1+'My Data'!B2:C3+B2");
  paint();
  const auto first = reference_color(0);
  std::vector<vorn_ui::Rect> tinted;
  for (const auto& f : all<cmd::FillRect>(scene)) {
    for (std::size_t slot = 0; slot < 7; ++slot) {
      if (f.color == reference_color(slot).with_alpha_factor(0.12f)) tinted.push_back(f.rect);
    }
  }
  EXPECT_EQ(tinted, (std::vector<vorn_ui::Rect>{{164, 54, 272, 80}}));  // B2 only
  ASSERT_EQ(texts(scene, "=Sheet2!A1+'My Data'!B2:C3+").size(), 1u);
  EXPECT_EQ(texts(scene, "=Sheet2!A1+'My Data'!B2:C3+")[0].color, kColors.text);
  EXPECT_EQ(texts(scene, "B2")[0].color, first);
}

TEST_F(PaintFixture, HighlightedFormulaReturnsTheCaretX) {
  struct Case {
    std::string text;
    std::optional<std::size_t> caret;
    double x;
  };
  const Case cases[] = {
      {"=A1+B2", std::nullopt, 10}, {"=A1+B2", 0, 10},        {"=A1+B2", 3, 10 + 3 * 8.4},
      {"=A1+B2", 6, 10 + 6 * 8.4},  {"€…x", 2, 10 + 2 * 8.4}, {"", 0, 10},
  };
  for (const auto& c : cases) {
    vorn_ui::Scene s;
    EXPECT_NEAR(draw_highlighted_formula(s, renderer, c.text, 14.0f, 10, 0, kColors.text, c.caret), c.x, 1e-9)
        << c.text;
  }
  vorn_ui::Scene s;
  draw_highlighted_formula(s, renderer, "=SUM(B2:C3)+\"A1\"", 14.0f, 0, 0, kColors.text, std::nullopt);
  EXPECT_EQ(vorn_ui::scene_texts(s), (std::vector<std::string>{"=SUM(", "B2:C3", ")+\"A1\""}));
}

TEST_F(PaintFixture, EditorBoxGrowsOverEmptyNeighboursOnly) {
  const std::string long_text(40, 'x');  // 336 wide: needs 336 + 12 + 8 = 356
  auto editor_box = [&]() -> std::optional<vorn_ui::Rect> {
    for (const auto& s : all<cmd::StrokeRect>(scene))
      if (s.color == kColors.accent && s.stroke.width == 2.0 && s.rect.left == 56 && s.rect.top == 28 &&
          s.rect != grid.cell_rect(0, 0))
        return s.rect;
    return std::nullopt;
  };
  // Empty row: A1 grows over B1, C1 and D1 (108 each) until it is at least 356 wide.
  grid.begin_edit(long_text);
  paint();
  ASSERT_TRUE(editor_box().has_value());
  EXPECT_EQ(editor_box()->right, 56 + 4 * 108);

  // A value in C1 stops it at the end of B1.
  install(grid, {number_cell(2, 0, 7)});
  grid.begin_edit(long_text);
  paint();
  ASSERT_TRUE(editor_box().has_value());
  EXPECT_EQ(editor_box()->right, 272);
  // So does a raw input without a value yet.
  install(grid, {TestCell{1, 0, "pending", Value()}});
  grid.begin_edit(long_text);
  paint();
  EXPECT_FALSE(editor_box().has_value());  // the box is A1 itself

  // A short text keeps the cell's own width, with the caret after the text.
  install(grid, {});
  grid.begin_edit("ab");
  paint();
  EXPECT_FALSE(editor_box().has_value());
  bool caret_found = false;
  for (const auto& l : all<cmd::Line>(scene)) {
    if (l.color == kColors.accent && l.stroke.width == 1.5) {
      EXPECT_NEAR(l.from.x, 56 + 6 + 16.8, 1e-9);
      EXPECT_EQ(l.from.y, 32);
      EXPECT_EQ(l.to.y, 50);
      caret_found = true;
    }
  }
  EXPECT_TRUE(caret_found);
  EXPECT_TRUE(texts(scene, "ab").size() == 1u);
}

TEST_F(PaintFixture, EditorSelectionIsTintedBehindTheText) {
  grid.begin_edit("a€cd");
  grid.set_editor_caret(1, false);
  grid.set_editor_caret(3, true);
  paint();
  const auto tint = kColors.accent.with_alpha_factor(0.3f);
  std::vector<vorn_ui::Rect> tinted;
  for (const auto& f : all<cmd::FillRect>(scene))
    if (f.color == tint && f.rect.top == 31) tinted.push_back(f.rect);
  ASSERT_EQ(tinted.size(), 1u);
  // The text starts 6 into A1; "a" is 8.4 wide and the selection "€c" 16.8.
  EXPECT_NEAR(tinted[0].left, 62 + 8.4, 1e-9);
  EXPECT_NEAR(tinted[0].right, 62 + 8.4 + 16.8, 1e-9);
  EXPECT_EQ(tinted[0].bottom, 51);
}

TEST_F(PaintFixture, AVeryLongTextIsDrawnOnlyAsFarAsItShows) {
  // 32,768 characters of 8.4 (275,251 wide) in A1 and in C1: each cell draws only the start of
  // its text that reaches its right edge, and so does the editor box.
  const std::string long_text(32768, 'w');
  install(grid, {text_cell(0, 0, long_text), text_cell(2, 0, long_text)});
  paint();
  auto longest_text = [&] {
    std::size_t longest = 0;
    for (const auto& t : all<cmd::Text>(scene)) longest = std::max(longest, t.text.size());
    return longest;
  };
  EXPECT_LT(longest_text(), 100u);
  ASSERT_FALSE(all<cmd::Text>(scene).empty());

  // Editing C1, with the caret at the end and then ten characters in: the box reaches the cell
  // area's right edge, the text shown is a start of the editor's, the caret lies where the
  // measurement of the whole text puts it.
  grid.select_cell(2, 0);
  grid.begin_edit(std::nullopt);
  ASSERT_TRUE(grid.editor);
  paint();
  EXPECT_LT(longest_text(), 400u);
  grid.set_editor_caret(10, false);
  grid.set_editor_caret(12, true);
  paint();
  const double text_x = grid.cell_rect(2, 0).left + 6;
  bool caret_found = false;
  for (const auto& l : all<cmd::Line>(scene))
    if (l.color == kColors.accent && l.stroke.width == 1.5) {
      EXPECT_NEAR(l.from.x, text_x + 12 * 8.4, 1e-9);
      caret_found = true;
    }
  EXPECT_TRUE(caret_found);
  const auto tint = kColors.accent.with_alpha_factor(0.3f);
  std::vector<vorn_ui::Rect> tinted;
  for (const auto& f : all<cmd::FillRect>(scene))
    if (f.color == tint && f.rect.top == 31) tinted.push_back(f.rect);
  ASSERT_EQ(tinted.size(), 1u);
  EXPECT_NEAR(tinted[0].left, text_x + 10 * 8.4, 1e-9);
  EXPECT_NEAR(tinted[0].right, text_x + 12 * 8.4, 1e-9);
  bool box_found = false;
  for (const auto& s : all<cmd::StrokeRect>(scene)) {
    if (s.color == kColors.accent && s.stroke.width == 2.0 && s.rect.left == grid.cell_rect(2, 0).left &&
        s.rect != grid.cell_rect(2, 0)) {
      EXPECT_EQ(s.rect.right, grid.body_rect().right);
      box_found = true;
    }
  }
  EXPECT_TRUE(box_found);
  EXPECT_LT(longest_text(), 400u);
}

TEST_F(PaintFixture, AutomaticWidths) {
  grid.column_widths[3] = 50;
  install(grid, {text_cell(0, 0, std::string(60, 'w')), text_cell(1, 0, "short"),
                 text_cell(2, 3, std::string(20, 'm')), text_cell(3, 0, std::string(60, 'w'))});
  paint();
  EXPECT_FALSE(grid.layout_dirty);
  EXPECT_DOUBLE_EQ(grid.column_width(0), 324.0);  // 504 + 12 clamped
  EXPECT_DOUBLE_EQ(grid.column_width(1), 108.0);  // short texts keep the default
  EXPECT_DOUBLE_EQ(grid.column_width(2), 20 * 8.4 + 12);
  EXPECT_DOUBLE_EQ(grid.column_width(3), 50.0);  // an explicit width wins
  EXPECT_DOUBLE_EQ(grid.column_x[3], 324 + 108 + 180);
  EXPECT_FALSE(grid.auto_widths.contains(1));
}

TEST_F(PaintFixture, CellAtTheSheetsLastCornerInstallsScrollsAndPaints) {
  install(grid, {text_cell(16383, 1048575, "end")});
  EXPECT_EQ(grid.extent_columns, kMaxColumns);
  EXPECT_EQ(grid.extent_rows, kMaxRows);
  ASSERT_TRUE(grid.select_cell(16383, 1048575));
  EXPECT_DOUBLE_EQ(grid.scroll_x, grid.max_scroll_x());
  EXPECT_DOUBLE_EQ(grid.scroll_y, grid.max_scroll_y());
  EXPECT_EQ(grid.visible_columns().back(), 16383u);
  EXPECT_EQ(grid.visible_rows().back(), 1048575u);
  paint();
  EXPECT_EQ(texts(scene, "end").size(), 1u);
  EXPECT_EQ(texts(scene, "XFD").size(), 1u);
  EXPECT_EQ(texts(scene, "1048576").size(), 1u);
  EXPECT_EQ(grid.selection_label(), "XFD1048576");
  // Nothing moves past the corner.
  std::vector<GridInput> out;
  for (const auto key : {vorn_ui::NamedKey::ArrowRight, vorn_ui::NamedKey::PageDown}) {
    vorn_ui::KeyEvent event;
    event.key = key;
    EXPECT_TRUE(grid.handle_key(event, 0, out));
  }
  EXPECT_EQ(grid.cursor, (model::CellPos{16383, 1048575}));
  grid.scroll_by(1e9, 1e9);
  EXPECT_DOUBLE_EQ(grid.scroll_y, grid.max_scroll_y());
}

}  // namespace
}  // namespace tabrin::grid
