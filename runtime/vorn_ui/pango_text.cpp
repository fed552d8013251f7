#include "vorn_ui/pango_text.hpp"

#include <pango/pangocairo.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace vorn_ui::detail {
namespace {

std::mutex g_mutex;

// One private font map and context for the whole process. Hinting is off so that measured widths
// are the same at every scale and rendered pixels are the same on every run.
PangoFontMap* shared_font_map() {
  static PangoFontMap* map = pango_cairo_font_map_new();
  return map;
}

PangoContext* new_context() {
    PangoContext* ctx = pango_font_map_create_context(shared_font_map());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(ctx, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(ctx, FALSE);
    return ctx;
}

// Measuring uses an identity transform; drawing follows the target's transform.
PangoContext* measure_context() {
  static PangoContext* ctx = new_context();
  return ctx;
}
PangoContext* draw_context() {
  static PangoContext* ctx = new_context();
  return ctx;
}

struct LayoutHandle {
  PangoLayout* layout = nullptr;
  ~LayoutHandle() {
    if (layout) g_object_unref(layout);
  }
};

void configure(PangoLayout* layout, std::string_view text, const TextStyle& style) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, style.family.empty() ? kDefaultFontFamily : style.family.c_str());
  pango_font_description_set_absolute_size(desc, static_cast<double>(style.font_size) * PANGO_SCALE);
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(style.weight));
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
}

struct Key {
  std::string text;
  std::string family;
  float size;
  std::uint16_t weight;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::size_t h = std::hash<std::string>{}(k.text);
    h ^= std::hash<std::string>{}(k.family) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= std::hash<float>{}(k.size) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= std::hash<std::uint16_t>{}(k.weight) + (h << 6) + (h >> 2);
    return h;
  }
};
std::unordered_map<Key, double, KeyHash> g_width_cache;
// Large enough for every shown text of a big sheet (a grid lays out its columns from all of them
// after each change): a smaller cache is cleared part way through and every text is shaped anew.
constexpr std::size_t kCacheLimit = 1u << 17;

}  // namespace

double pango_text_width(std::string_view text, const TextStyle& style) {
  if (text.empty()) return 0.0;
  std::string valid;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    valid = repaired;
    g_free(repaired);
    text = valid;
  }
  std::lock_guard lock(g_mutex);
  Key key{std::string(text), style.family, style.font_size, style.weight};
  if (auto it = g_width_cache.find(key); it != g_width_cache.end()) return it->second;
  LayoutHandle h{pango_layout_new(measure_context())};
  configure(h.layout, text, style);
  PangoRectangle logical{};
  pango_layout_get_extents(h.layout, nullptr, &logical);
  double width = static_cast<double>(logical.width) / PANGO_SCALE;
  if (g_width_cache.size() >= kCacheLimit) g_width_cache.clear();
  g_width_cache.emplace(std::move(key), width);
  return width;
}

void pango_draw_text(cairo_t* cr, std::string_view text, const TextStyle& style, double x, double y) {
  std::lock_guard lock(g_mutex);
  PangoContext* ctx = draw_context();
  pango_cairo_update_context(cr, ctx);
  LayoutHandle h{pango_layout_new(ctx)};
  configure(h.layout, text, style);
  PangoRectangle logical{};
  pango_layout_get_extents(h.layout, nullptr, &logical);
  double text_height = static_cast<double>(logical.height) / PANGO_SCALE;
  // Centre the font's own line inside the style's line box.
  double top = y + (style.line_height() - text_height) * 0.5;
  cairo_move_to(cr, x, top);
  pango_cairo_show_layout(cr, h.layout);
}

}  // namespace vorn_ui::detail

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its configuration and caches for the life of the process and never frees them;
// the leak checker of sanitizer builds is told so, for every program that draws text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
