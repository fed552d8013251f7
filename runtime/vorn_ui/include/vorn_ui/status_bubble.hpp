// The status pill's animation. A poke shows the pill at once; it holds for the bubble's duration
// and then fades out over kFadeOut. While the pointer hovers it, the pill stays fully shown, and
// the hold starts again when the pointer leaves.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "vorn_ui/clock.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text_render.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn_ui {

class StatusBubble {
 public:
  static constexpr std::chrono::milliseconds kFadeOut{300};

  explicit StatusBubble(std::chrono::nanoseconds duration = std::chrono::milliseconds(1900));

  // Shows the pill from `now` on.
  void poke(Instant now);
  void set_hover(bool hover);

  // Opacity from 0 to 1 at `now`.
  float alpha(Instant now) const;
  bool is_visible(Instant now) const { return alpha(now) > 0.0f; }
  // True while the pill's appearance may still change without another poke.
  bool needs_frame(Instant now) const;

  std::chrono::nanoseconds duration() const { return duration_; }

 private:
  // The instant from which the hold runs: the poke, or the end of the last hover.
  Instant hold_start(Instant now) const;

  std::chrono::nanoseconds duration_;
  std::optional<Instant> poked_;
  bool hover_ = false;
  // Set when the hover ends; the next query restarts the hold at its own instant.
  mutable bool restart_pending_ = false;
  mutable std::optional<Instant> restarted_;
};

namespace status_bubble {

inline constexpr double kPadX = 14.0;
inline constexpr double kPadY = 7.0;

// Width and height of the pill for one line of text in `font_size`.
Size pill_size(const TextRenderer& renderer, std::string_view text, float font_size);
// The pill in `rect` with the text centred; callers wrap it in an opacity layer to fade it.
void draw_pill(Scene& scene, const TextRenderer& renderer, const Colors& colors, Rect rect, std::string_view text,
               float font_size);

}  // namespace status_bubble
}  // namespace vorn_ui
