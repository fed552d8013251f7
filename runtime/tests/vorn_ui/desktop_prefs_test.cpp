// The window follows the desktop's text scaling factor and its animations switch, read at start
// and again when the desktop changes them.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "vorn_ui/desktop_prefs.hpp"

namespace vorn_ui::desktop {
namespace {

// Settings kept in memory for this process, so that the test neither reads nor changes the
// user's own; chosen before anything opens a settings backend.
class DesktopPrefs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }

  static bool set(const char* key, GVariant* value) {
    GSettings* s = g_settings_new("org.gnome.desktop.interface");
    const bool ok = g_settings_set_value(s, key, value);
    g_settings_sync();
    g_object_unref(s);
    return ok;
  }
  static void reset() {
    GSettings* s = g_settings_new("org.gnome.desktop.interface");
    g_settings_reset(s, "text-scaling-factor");
    g_settings_reset(s, "enable-animations");
    g_object_unref(s);
  }
  void TearDown() override {
    if (PreferenceWatcher().available()) reset();
  }
};

TEST_F(DesktopPrefs, DefaultsAreFullScaleWithAnimations) {
  PreferenceWatcher watcher;
  EXPECT_EQ(watcher.current(), (Preferences{1.0, false}));
  EXPECT_FALSE(watcher.poll());
}

TEST_F(DesktopPrefs, ChangesMadeWhileRunningArePickedUpOnce) {
  PreferenceWatcher watcher;
  if (!watcher.available()) GTEST_SKIP() << "the desktop interface settings schema is not installed";
  ASSERT_TRUE(set("text-scaling-factor", g_variant_new_double(1.5)));
  ASSERT_TRUE(set("enable-animations", g_variant_new_boolean(FALSE)));
  EXPECT_TRUE(watcher.poll());
  EXPECT_EQ(watcher.current(), (Preferences{1.5, true}));
  EXPECT_FALSE(watcher.poll()) << "nothing changed since the last poll";

  // A new window starts with what the desktop holds now.
  EXPECT_EQ(PreferenceWatcher().current(), (Preferences{1.5, true}));

  ASSERT_TRUE(set("enable-animations", g_variant_new_boolean(TRUE)));
  EXPECT_TRUE(watcher.poll());
  EXPECT_EQ(watcher.current(), (Preferences{1.5, false}));
}

}  // namespace
}  // namespace vorn_ui::desktop
