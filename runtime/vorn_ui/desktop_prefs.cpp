/*
 * Reads the desktop's text scale and animation setting through GSettings when the GNOME interface
 * schema and its keys are installed. Source owns the settings object and records which keys exist;
 * its change signal only sets a flag. poll pumps the default main context so that signal can run,
 * then rereads and reports whether the preferences actually differ. Without the schema or both
 * keys, default Preferences are returned and poll stays false.
 */
#include "vorn_ui/desktop_prefs.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>

namespace vorn_ui::desktop {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kTextScale = "text-scaling-factor";
constexpr const char* kAnimations = "enable-animations";

}  // namespace

struct PreferenceWatcher::Source {
  GSettings* settings = nullptr;
  bool has_scale = false;
  bool has_animations = false;
  bool changed = false;

  static void on_changed(GSettings*, const char*, gpointer self) { static_cast<Source*>(self)->changed = true; }

  Source() {
    // The schema is looked up first because GLib's settings constructor aborts the process for a
    // schema that is not installed.
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    if (!schemas) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(schemas, kSchema, TRUE);
    if (!schema) return;
    has_scale = g_settings_schema_has_key(schema, kTextScale);
    has_animations = g_settings_schema_has_key(schema, kAnimations);
    if (has_scale || has_animations) {
      settings = g_settings_new_full(schema, nullptr, nullptr);
      // The raw this pointer stays valid because Source lives behind a unique_ptr and is never
      // moved.
      g_signal_connect(settings, "changed", G_CALLBACK(&Source::on_changed), this);
    }
    g_settings_schema_unref(schema);
  }
  ~Source() {
    if (settings) g_object_unref(settings);
  }

  Preferences read() const {
    Preferences p;
    if (!settings) return p;
    if (has_scale) {
      const double scale = g_settings_get_double(settings, kTextScale);
      // Non-finite scales fall back to 1.0; others are clamped, so 4.0 reads as 3.0 and 0.2 as
      // 0.5.
      p.text_scale = std::isfinite(scale) ? std::clamp(scale, 0.5, 3.0) : 1.0;
    }
    if (has_animations) p.reduced_motion = !g_settings_get_boolean(settings, kAnimations);
    return p;
  }
};

PreferenceWatcher::PreferenceWatcher() : source_(std::make_unique<Source>()) { current_ = source_->read(); }

PreferenceWatcher::~PreferenceWatcher() = default;

bool PreferenceWatcher::available() const { return source_->settings != nullptr; }

bool PreferenceWatcher::poll() {
  if (!source_->settings) return false;
  // Change notifications arrive on the default main context (which the accessibility bridge also
  // uses); a bounded number of non-blocking iterations takes what is in without waiting.
  for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  if (!source_->changed) return false;
  source_->changed = false;
  const Preferences now = source_->read();
  // A signal for another key, or one that leaves both values the same, reports no change.
  if (now == current_) return false;
  current_ = now;
  return true;
}

}  // namespace vorn_ui::desktop
