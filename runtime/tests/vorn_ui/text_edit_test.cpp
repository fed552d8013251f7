#include "vorn_ui/text_edit.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vorn_ui::text_edit;

// Applies an edit the way a field owning the text does.
std::string apply_edit(std::string text, const Edit& e) {
  if (e.is_empty()) return text;
  return text.replace(e.start, std::min(e.length, text.size() - e.start), e.replacement);
}

TEST(EditCore, InsertReplacesTheSelection) {
  std::string text = "=SUM(A1)";
  EditCore core = EditCore::at(5);
  core.caret = 7;  // "A1" selected
  Edit e = core.insert(text, "B2:B9");
  EXPECT_EQ(e, (Edit{"B2:B9", 5, 2}));
  text = apply_edit(text, e);
  EXPECT_EQ(text, "=SUM(B2:B9)");
  EXPECT_EQ(core.range(), (std::pair<std::size_t, std::size_t>{10, 10}));
  // Selection made backwards is ordered.
  core.anchor = 4;
  core.caret = 1;
  EXPECT_EQ(core.range(), (std::pair<std::size_t, std::size_t>{1, 4}));
}

TEST(EditCore, DeletesWholeCodePoints) {
  std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
  EditCore core = EditCore::at(7);                  // before z
  Edit back = core.delete_backward(text, 0);
  EXPECT_EQ(back, (Edit{"", 3, 4}));
  text = apply_edit(text, back);
  EXPECT_EQ(text, "a\xC3\xA9z");
  EXPECT_EQ(core.caret, 3u);
  Edit fwd = core.delete_forward(text, 0);
  EXPECT_EQ(fwd, (Edit{"", 3, 1}));
  text = apply_edit(text, fwd);
  EXPECT_EQ(text, "a\xC3\xA9");
  // At the ends nothing is deleted.
  EXPECT_TRUE(core.delete_forward(text, 0).is_empty());
  EditCore start = EditCore::at(0);
  EXPECT_TRUE(start.delete_backward(text, 0).is_empty());
  // With a selection both delete the selection.
  EditCore sel{0, 3, 0};
  EXPECT_EQ(sel.delete_forward(text, 0), (Edit{"", 0, 3}));
  EXPECT_EQ(sel.caret, 0u);
}

TEST(EditCore, Motions) {
  std::string text = "x\xC3\xA9y";  // x é y: boundaries 0 1 3 4
  struct Case {
    EditCore from;
    std::uint8_t motion;
    bool extend;
    std::size_t anchor, caret;
  };
  const Case cases[] = {
      {EditCore::at(3), kLeft, false, 1, 1},  {EditCore::at(1), kRight, false, 3, 3},
      {EditCore::at(1), kRight, true, 1, 3},  {EditCore::at(0), kLeft, false, 0, 0},
      {EditCore::at(4), kRight, false, 4, 4}, {{0, 3, 0}, kLeft, false, 0, 0},
      {{0, 3, 0}, kRight, false, 3, 3},       {{0, 3, 0}, kLeft, true, 0, 1},
      {EditCore::at(3), kLineStart, true, 3, 0}, {EditCore::at(1), kLineEnd, false, 4, 4},
      {EditCore::at(2), kRight, false, 3, 3},  // inside é: from its start
      {EditCore::at(9), kLeft, false, 3, 3},   // beyond the end: clamped first
      {EditCore::at(1), 99, false, 1, 1},      // unknown motion: nothing
  };
  for (const auto& c : cases) {
    EditCore core = c.from;
    core.motion(text, c.motion, c.extend);
    EXPECT_EQ(core.anchor, c.anchor) << int(c.motion) << " from " << c.from.caret;
    EXPECT_EQ(core.caret, c.caret) << int(c.motion) << " from " << c.from.caret;
  }
}

TEST(EditCore, ClampTo) {
  EditCore core{10, 4, 1};
  core.clamp_to(6);
  EXPECT_EQ(core.anchor, 6u);
  EXPECT_EQ(core.caret, 4u);
  // Inserting into a shorter text than the core remembers stays in range.
  EditCore stale = EditCore::at(50);
  Edit e = stale.insert("abc", "!");
  EXPECT_EQ(e, (Edit{"!", 3, 0}));
  EXPECT_EQ(stale.caret, 4u);
}

}  // namespace
