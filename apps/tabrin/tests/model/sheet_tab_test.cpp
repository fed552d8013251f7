/*
 * Tests the sheet tab helpers: the menu label for each item kind, the tab colour palette, and
 * which characters the name box accepts.
 */
#include "model/sheet_tab.hpp"

#include <gtest/gtest.h>

namespace tabrin::model {
namespace {

TEST(SheetTab, MenuLabels) {
  using K = SheetTabMenuKind;
  EXPECT_EQ(sheet_tab_menu_label({K::Rename}), "Rename");
  EXPECT_EQ(sheet_tab_menu_label({K::Duplicate}), "Duplicate");
  EXPECT_EQ(sheet_tab_menu_label({K::InsertSheet}), "Insert sheet");
  EXPECT_EQ(sheet_tab_menu_label({K::MoveLeft}), "Move left");
  EXPECT_EQ(sheet_tab_menu_label({K::MoveRight}), "Move right");
  EXPECT_EQ(sheet_tab_menu_label({K::Delete}), "Delete");
  EXPECT_EQ(sheet_tab_menu_label({K::Colour}), "Colour");
  // The extra field does not change the label of the Colour item.
  EXPECT_EQ(sheet_tab_menu_label({K::Colour, 3}), "Colour");
}

TEST(SheetTab, PaletteWrapsAround) {
  // Colours come back as RGBA floats, each channel a byte over 255, with alpha at 1.
  const auto red = tab_color(0);
  EXPECT_FLOAT_EQ(red[0], 0xe2 / 255.0f);
  EXPECT_FLOAT_EQ(red[1], 0x5b / 255.0f);
  EXPECT_FLOAT_EQ(red[2], 0x5b / 255.0f);
  EXPECT_EQ(red[3], 1.0f);
  const auto pink = tab_color(5);
  EXPECT_FLOAT_EQ(pink[0], 0xe2 / 255.0f);
  EXPECT_FLOAT_EQ(pink[1], 0x63 / 255.0f);
  EXPECT_FLOAT_EQ(pink[2], 0xb0 / 255.0f);
  // The index wraps every six entries, so even the largest 32-bit index works and picks entry 3,
  // since 4294967295 % 6 is 3.
  EXPECT_EQ(tab_color(6), tab_color(0));
  EXPECT_EQ(tab_color(4294967295u), tab_color(4294967295u % 6));
  EXPECT_NE(tab_color(1), tab_color(2));
}

// Blanks and control characters are refused, including the C1 range and non-ASCII spaces. Symbols
// and characters beyond the Basic Multilingual Plane are accepted.
TEST(SheetTab, NameBoxCharacters) {
  for (const char32_t refused :
       {U' ', U'\t', U'\n', U'\0', U'\x1f', U'\x7f', U'\x85', U'\x9f', U'\u00a0', U'\u2003', U'\u3000'}) {
    EXPECT_FALSE(sheet_name_char_allowed(refused)) << static_cast<unsigned>(refused);
  }
  for (const char32_t accepted : {U'a', U'Z', U'7', U'$', U':', U'é', U'\u00a1', U'€', U'𝄞'}) {
    EXPECT_TRUE(sheet_name_char_allowed(accepted)) << static_cast<unsigned>(accepted);
  }
}

}  // namespace
}  // namespace tabrin::model
