// The status line: the last message the window gave, the selection's summary after it and a
// failed save's text in front, shown in a bubble that pops up when the line changes, or when a
// message is given again, and fades.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/status_summary.hpp"
#include "vorn_ui/clock.hpp"
#include "vorn_ui/status_bubble.hpp"

namespace tabrin::app {

class StatusLine {
 public:
  // The last message ("Ready" until something says otherwise).
  const std::string& text() const { return text_; }
  // A message given again (the same refusal twice) brings the bubble up again, although the line
  // reads as before: the user asked again and must see the answer. "Ready" is no message.
  void set_text(std::string text);

  // The line as it reads now: the message and, once a sheet is installed (`key`), the summary of
  // the grid's selection; a save failure leads it. None when there is nothing to say.
  std::optional<std::string> line(const std::optional<CommitKey>& key, const grid::GridView& grid,
                                  model::CellFormat format,
                                  const std::optional<std::string>& save_failure) const;
  // Takes the line worked out this frame (empty for none). True when it differs from the one
  // shown or a message was given since the last call; then a non-empty line brings the bubble up.
  bool refresh(std::string next, vorn_ui::Instant now);
  // The line the bubble shows.
  const std::string& shown() const { return shown_; }

  // Brings the bubble up and keeps it up from now on: a message the user asked to see.
  void poke(vorn_ui::Instant now);
  // Brings the bubble up now; it fades as usual.
  void flash(vorn_ui::Instant now) { bubble_.poke(now); }
  // Whether the bubble stays up: it was poked, `keep` (a save failure, quitting) or the pointer
  // is over it.
  void hold(bool keep) { bubble_.set_hover(keep || poked_); }
  float alpha(vorn_ui::Instant now) const { return bubble_.alpha(now); }
  bool visible(vorn_ui::Instant now) const { return bubble_.is_visible(now); }
  // The bubble is still fading in or out.
  bool needs_frame(vorn_ui::Instant now) const { return bubble_.needs_frame(now); }
  // The opacity the last paint drew the pill with (0 when it drew none).
  void painted(float alpha) { painted_alpha_ = alpha; }
  // The last paint left a pill on screen that is gone by `now`: one more frame must paint it away.
  // Without it a pill whose fade ended between two frames (a busy machine, or reduced motion, which
  // asks for no frames) would stay on screen.
  bool needs_clearing(vorn_ui::Instant now) const { return painted_alpha_ > 0.0f && !visible(now); }

  // How many times the selection summary was worked out (for tests of its cache).
  std::uint64_t summaries_computed() const { return summary_.computed(); }

 private:
  std::string text_ = "Ready";
  mutable StatusSummary summary_;
  std::string shown_;
  // A message was given since the last refresh.
  bool said_ = false;
  float painted_alpha_ = 0.0f;
  vorn_ui::StatusBubble bubble_{std::chrono::seconds(1) + std::chrono::nanoseconds(900'000'000)};
  bool poked_ = false;
};

}  // namespace tabrin::app
