#include <gtest/gtest.h>

#include "vorn_ui/text_selection.hpp"

namespace {

using namespace vorn_ui::text_selection;

// Without a window the clipboard is local to the process.
TEST(Clipboard, LocalClipboardRoundTrip) {
  use_local_clipboard(true);
  ASSERT_TRUE(clipboard_copy("A1\tB1\nA2\tB2"));
  EXPECT_EQ(clipboard_paste(), "A1\tB1\nA2\tB2");
  ASSERT_TRUE(clipboard_copy("\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(clipboard_paste(), "\xC3\xA9t\xC3\xA9");
  ASSERT_TRUE(clipboard_copy(""));
  EXPECT_EQ(clipboard_paste(), std::nullopt);
  use_local_clipboard(false);
}

}  // namespace
