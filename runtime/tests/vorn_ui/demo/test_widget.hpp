// A small widget for the runtime's tests and demo: a header card, a few texts and shapes, a status
// pill, and a record of every event it receives.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "vorn_ui/state.hpp"
#include "vorn_ui/status_bubble.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn_ui_demo {

// Faults on demand, for the tests of the window's recovery: the key "!" writes to the document
// and then throws from handle_event; "u" and "p" make the next update (after writing) and the
// next paint throw; "?" logs "document changes N pending M".
class TestWidget final : public vorn_ui::widget::Widget {
 public:
  // `event_log`, when not empty, receives `first_line` (when not empty), one line per event,
  // "ready" after the first paint and "updates N" after every kUpdatesLogged updates.
  explicit TestWidget(std::string event_log = {}, std::string first_line = {});
  ~TestWidget() override;

  std::string_view type_name() const override { return "vorn_ui_demo::TestWidget"; }
  vorn_ui::widget::layout::NodeId build_layout(vorn_ui::widget::layout::LayoutTree& tree, double text_scale) override;
  void apply_layout(const vorn_ui::widget::layout::LayoutTree& tree, vorn_ui::widget::layout::NodeId node,
                    vorn_ui::Point offset) override;
  void draw(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme,
            vorn_ui::widget::DrawCtx& ctx) override;
  void handle_event(const vorn_ui::Event& event, vorn_ui::Modifiers mods, vorn_ui::State& state, double scale,
                    vorn_ui::widget::EventCtx& ctx, bool& handled) override;
  void update(vorn_ui::State& state, vorn_ui::widget::UpdateCtx& ctx) override;
  vorn_ui::Rect bounds() const override { return bounds_; }
  bool needs_repaint() const override { return repaint_; }
  void clear_repaint() override { repaint_ = false; }
  bool needs_animation_frame(vorn_ui::Instant now) const override { return bubble_.needs_frame(now); }
  void paint(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, const vorn_ui::Theme& theme,
             const vorn_ui::PresenceCtx& presence, vorn_ui::widget::DrawCtx& ctx) override;
  // Logged as "failure {text}".
  void report_failure(const std::string& text) override;

  const std::vector<std::string>& events() const { return events_; }
  std::size_t updates() const { return updates_; }
  vorn_ui::Rect header() const { return header_; }
  vorn_ui::Rect body() const { return body_; }

  static constexpr double kHeaderHeight = 56.0;
  static constexpr std::size_t kUpdatesLogged = 100;

 private:
  void log(const std::string& line);

  std::FILE* log_ = nullptr;
  std::vector<std::string> events_;
  std::string last_text_;
  std::size_t updates_ = 0;
  bool painted_ = false;
  bool repaint_ = true;
  vorn_ui::Rect bounds_;
  vorn_ui::Rect header_;
  vorn_ui::Rect body_;
  vorn_ui::widget::layout::NodeId header_node_ = 0;
  vorn_ui::widget::layout::NodeId body_node_ = 0;
  vorn_ui::StatusBubble bubble_;
  bool bubble_started_ = false;
  bool fail_update_ = false;
  bool fail_paint_ = false;
  bool failed_ = false;  // a failure was reported since the last draw
};

}  // namespace vorn_ui_demo
