/*
 * Times a status pill's fade and draws it. poke starts a hold. After that, alpha stays at 1 for
 * duration_ counted from the later of the poke and the last hover end, then eases to 0 over
 * kFadeOut; while hovered it stays at 1. The hover-end instant is recorded lazily by hold_start,
 * on the first alpha or needs_frame call after set_hover(false), so const methods change that
 * state. The helpers size a pill around text and centre the text in it.
 */
#include "vorn_ui/status_bubble.hpp"

#include <algorithm>

namespace vorn_ui {

StatusBubble::StatusBubble(std::chrono::nanoseconds duration)
    : duration_(duration < std::chrono::nanoseconds::zero() ? std::chrono::nanoseconds::zero() : duration) {}

void StatusBubble::poke(Instant now) {
  poked_ = now;
  restarted_.reset();
  restart_pending_ = false;
}

void StatusBubble::set_hover(bool hover) {
  // Leaving hover only marks a restart; its instant is taken at the next evaluation, in
  // hold_start.
  if (hover_ && !hover) restart_pending_ = true;
  if (hover) restart_pending_ = false;
  hover_ = hover;
}

Instant StatusBubble::hold_start(Instant now) const {
  if (restart_pending_) {
    restarted_ = now;
    restart_pending_ = false;
  }
  // Requires a poke; both callers return before this when poked_ is empty.
  Instant start = *poked_;
  if (restarted_ && *restarted_ > start) start = *restarted_;
  return start;
}

float StatusBubble::alpha(Instant now) const {
  if (!poked_) return 0.0f;
  if (hover_) return 1.0f;
  auto elapsed = now - hold_start(now);
  // An instant before the hold start counts as still holding.
  if (elapsed < std::chrono::nanoseconds::zero()) return 1.0f;
  if (elapsed <= duration_) return 1.0f;
  auto fading = elapsed - duration_;
  if (fading >= kFadeOut) return 0.0f;
  double t = std::chrono::duration<double>(fading) / std::chrono::duration<double>(kFadeOut);
  // Ease out: quick at first, gentle at the end.
  double eased = 1.0 - (1.0 - t) * (1.0 - t);
  return static_cast<float>(std::clamp(1.0 - eased, 0.0, 1.0));
}

bool StatusBubble::needs_frame(Instant now) const {
  if (!poked_) return false;
  // While hovered, alpha is a steady 1, so no frames are needed for it.
  if (hover_) return false;
  return now - hold_start(now) < duration_ + kFadeOut;
}

namespace status_bubble {

Size pill_size(const TextRenderer& renderer, std::string_view text, float font_size) {
  auto m = renderer.measure(text, font_size);
  // Rounded up so the pill covers the text plus padding in whole units.
  return Size{std::ceil(m.width + 2 * kPadX), std::ceil(m.height + 2 * kPadY)};
}

void draw_pill(Scene& scene, const TextRenderer& renderer, const Colors& colors, Rect rect, std::string_view text,
               float font_size) {
  // A radius of half the height gives fully round ends.
  scene.fill_rounded_rect(RoundedRect{rect, rect.height() / 2}, colors.pill);
  auto m = renderer.measure(text, font_size);
  Point at{rect.left + (rect.width() - m.width) / 2, rect.top + (rect.height() - m.height) / 2};
  renderer.draw_text(scene, text, at, font_size, colors.pill_text);
}

}  // namespace status_bubble
}  // namespace vorn_ui
