#include "vorn_ui/pango_text.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/utf8.hpp"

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

// The width of valid UTF-8 text, with g_mutex held.
double width_locked(std::string_view text, const TextStyle& style) {
  if (text.empty()) return 0.0;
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

// A text as Pango lays it out (valid UTF-8: each invalid byte and each NUL becomes U+FFFD) and the byte
// offset of each of its code points in it, with the end of the text last.
struct LaidOutText {
  std::string repaired;  // empty when the text was valid
  std::string_view text;
  std::vector<std::size_t> starts;
};

LaidOutText code_points(std::string_view text) {
  LaidOutText out;
  out.starts.reserve(text.size() + 1);
  bool valid = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t cp = common::decode_utf8(text, pos);
    // Pango takes no NUL inside a text either.
    if (cp == 0 || (cp == 0xFFFD && pos - at != 3)) valid = false;
    out.starts.push_back(at);
  }
  out.starts.push_back(text.size());
  out.text = text;
  if (valid) return out;
  out.repaired.reserve(text.size() + text.size() / 2);
  for (std::size_t i = 0, pos = 0; pos < text.size(); ++i) {
    out.starts[i] = out.repaired.size();
    const char32_t cp = common::decode_utf8(text, pos);
    common::append_utf8(out.repaired, cp == 0 ? char32_t{0xFFFD} : cp);
  }
  out.starts.back() = out.repaired.size();
  out.text = out.repaired;
  return out;
}

// Clusters of more code points than this (long runs of combining marks) share their width out over
// their cursor positions instead of measuring each start of the cluster on its own.
constexpr std::size_t kMeasuredClusterLength = 16;

// The widths of code points [0, count) of `t` as one layout of them lays them out, each cluster's
// width given to its code points the way a layout of each start of the text would measure them;
// and whether that layout has left-to-right runs only. With g_mutex held.
bool code_point_widths_locked(const LaidOutText& t, std::size_t count, const TextStyle& style,
                              std::vector<double>& widths) {
  widths.assign(count, 0.0);
  const std::string_view text = t.text.substr(0, t.starts[count]);
  // Byte offset of a code point start to its index.
  std::vector<std::uint32_t> index_at(text.size() + 1, 0);
  for (std::size_t i = 0; i <= count; ++i) index_at[t.starts[i]] = static_cast<std::uint32_t>(i);

  LayoutHandle h{pango_layout_new(measure_context())};
  configure(h.layout, text, style);
  int attr_count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(h.layout, &attr_count);
  bool left_to_right = true;
  for (GSList* l = pango_layout_get_lines_readonly(h.layout); l; l = l->next) {
    const auto* line = static_cast<PangoLayoutLine*>(l->data);
    for (GSList* r = line->runs; r; r = r->next) {
      auto* run = static_cast<PangoGlyphItem*>(r->data);
      const bool ltr = run->item->analysis.level % 2 == 0;
      left_to_right = left_to_right && ltr;
      const int step = ltr ? 1 : -1;
      PangoGlyphItemIter it;
      for (gboolean more = pango_glyph_item_iter_init_start(&it, run, text.data()); more;
           more = pango_glyph_item_iter_next_cluster(&it)) {
        double cluster = 0;
        for (int g = it.start_glyph; g != it.end_glyph; g += step)
          cluster += run->glyphs->glyphs[g].geometry.width;
        cluster /= PANGO_SCALE;
        const auto lo = static_cast<std::size_t>(std::min(it.start_index, it.end_index));
        const auto hi = static_cast<std::size_t>(std::max(it.start_index, it.end_index));
        const std::size_t first = index_at[std::min(lo, text.size())];
        const std::size_t end = index_at[std::min(hi, text.size())];
        if (end <= first) continue;
        if (end - first == 1) {
          widths[first] = cluster;
        } else if (end - first <= kMeasuredClusterLength) {
          // A start of the text that ends inside this cluster measures the cluster's first code
          // points alone: a base letter without its marks, a ligature's first letter.
          double before = 0;
          for (std::size_t c = first + 1; c < end; ++c) {
            const double part =
                std::clamp(width_locked(text.substr(lo, t.starts[c] - lo), style), before, cluster);
            widths[c - 1] = part - before;
            before = part;
          }
          widths[end - 1] = cluster - before;
        } else {
          std::size_t stops = 0;
          for (std::size_t c = first; c < end; ++c)
            if (static_cast<int>(c) < attr_count && attrs[c].is_cursor_position) ++stops;
          for (std::size_t c = first; c < end; ++c) {
            const bool stop = static_cast<int>(c) < attr_count && attrs[c].is_cursor_position;
            widths[c] = stops == 0 ? cluster / static_cast<double>(end - first)
                        : stop     ? cluster / static_cast<double>(stops)
                                   : 0.0;
          }
        }
      }
    }
  }
  return left_to_right;
}

// Whether a paragraph of the text runs left to right: its first strong letter is a left-to-right
// one, or it has none.
// Pango's own bidi classes are marked deprecated in favour of linking FriBidi; they answer the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
bool paragraph_left_to_right(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const PangoBidiType type =
        pango_bidi_type_for_unichar(static_cast<gunichar>(common::decode_utf8(text, pos)));
    if (type == PANGO_BIDI_TYPE_L) return true;
    if (type == PANGO_BIDI_TYPE_R || type == PANGO_BIDI_TYPE_AL) return false;
  }
  return true;
}
#pragma GCC diagnostic pop

// The first start laid out when only a width is needed, in code points; each further try lays out
// four times as many. A boundary is trusted only this many code points before the end of a start
// (what follows a cut can still kern with or join the code points before it).
constexpr std::size_t kFirstStart = 256;
constexpr std::size_t kCutMargin = 16;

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
  return width_locked(text, style);
}

CaretOffsets pango_caret_offsets(std::string_view text, const TextStyle& style, double max_width) {
  CaretOffsets out;
  const LaidOutText t = code_points(text);
  const std::size_t total = t.starts.size() - 1;
  if (total == 0) return out;
  const bool limited = std::isfinite(max_width);
  std::size_t count = limited ? std::min(total, kFirstStart) : total;
  const bool paragraph_ltr = paragraph_left_to_right(t.text);
  std::vector<double> widths;
  std::lock_guard lock(g_mutex);
  for (;;) {
    out.left_to_right = code_point_widths_locked(t, count, style, widths) && paragraph_ltr;
    out.x.assign(1, 0.0);
    out.x.reserve(count + 1);
    for (const double w : widths) out.x.push_back(out.x.back() + w);
    out.complete = count == total;
    if (out.complete) return out;
    const auto past = std::find_if(out.x.begin(), out.x.end(), [&](double x) { return x >= max_width; });
    if (past != out.x.end() && static_cast<std::size_t>(past - out.x.begin()) + kCutMargin <= count) {
      out.x.erase(past + 1, out.x.end());
      return out;
    }
    count = std::min(total, count * 4);
  }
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
