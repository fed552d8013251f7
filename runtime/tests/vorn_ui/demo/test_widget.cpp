/*
 * Implements the demo widget: a fixed-height header above a flexible body, painted with cards,
 * text, a clip, a dashed line, a faded panel and a status pill. `build_layout` records node ids
 * that `apply_layout` later reads, so `apply_layout` must follow it. Key events are recorded and
 * logged, and certain characters set fault flags. The next `update` or `paint` clears such a flag
 * and throws, after `update` or the event handler writes a "scribble" key to the document.
 * `report_failure` sets `failed_`, which the next `draw` turns into a single "painted after
 * failure" log line.
 */
#include "test_widget.hpp"

#include <stdexcept>

#include "vorn_ui/surface.hpp"

namespace vorn_ui_demo {

using namespace vorn_ui;
namespace layout = vorn_ui::widget::layout;

// If `fopen` fails, `log_` stays null and every later line is dropped, the first line included.
TestWidget::TestWidget(std::string event_log, std::string first_line) {
  if (!event_log.empty()) log_ = std::fopen(event_log.c_str(), "w");
  if (!first_line.empty()) log(first_line);
}

TestWidget::~TestWidget() {
  if (log_) std::fclose(log_);
}

void TestWidget::log(const std::string& line) {
  if (!log_) return;
  std::fprintf(log_, "%s\n", line.c_str());
  // Flushing after each line puts it in the file as soon as it is logged.
  std::fflush(log_);
}

// The root is tied to this widget. The header gets the fixed height `kHeaderHeight` and 0.0 in the
// third style field, while the body has 1.0 there, as the root does. The node ids are kept for
// `apply_layout`.
layout::NodeId TestWidget::build_layout(layout::LayoutTree& tree, double) {
  layout::NodeId root = tree.add_node(layout::NodeStyle{std::nullopt, std::nullopt, 1.0}, this);
  header_node_ = tree.add_node(layout::NodeStyle{std::nullopt, kHeaderHeight, 0.0});
  body_node_ = tree.add_node(layout::NodeStyle{std::nullopt, std::nullopt, 1.0});
  (void)tree.add_child(root, header_node_);
  (void)tree.add_child(root, body_node_);
  return root;
}

void TestWidget::apply_layout(const layout::LayoutTree& tree, layout::NodeId node, Point offset) {
  Rect b = tree.layout_of(node).offset(offset.x, offset.y);
  // A repaint is requested only when the bounds actually changed.
  if (!(b == bounds_)) repaint_ = true;
  bounds_ = b;
  header_ = tree.layout_of(header_node_).offset(offset.x, offset.y);
  body_ = tree.layout_of(body_node_).offset(offset.x, offset.y);
}

namespace {

// A write the failing call leaves half done: the runtime must discard it.
void scribble(State& state, const char* where) {
  (void)state.doc().put(automerge::ObjId::root(), "scribble", std::string(where));
}

}  // namespace

void TestWidget::update(State& state, widget::UpdateCtx& ctx) {
  // The flag is cleared before throwing, so one "u" causes exactly one failing update, after a
  // write the runtime is expected to discard.
  if (fail_update_) {
    fail_update_ = false;
    scribble(state, "update");
    throw std::runtime_error("demo fault in update");
  }
  ++updates_;
  // With `kUpdatesLogged` at 100, updates 100, 200 and so on each log one line.
  if (updates_ % kUpdatesLogged == 0) log("updates " + std::to_string(updates_));
  // The bubble is poked only on the first update. From then on its alpha fades on its own, and
  // `needs_animation_frame` follows it.
  if (!bubble_started_) {
    bubble_.poke(ctx.now);
    bubble_started_ = true;
  }
}

void TestWidget::handle_event(const Event& event, Modifiers mods, State& state, double, widget::EventCtx&,
                              bool& handled) {
  // Every event is recorded and logged, whatever its kind, before any fault is raised.
  std::string line = describe_event(event, mods);
  events_.push_back(line);
  log(line);
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    if (const auto* ch = key->character()) {
      // "!" throws before `last_text_` is set, so it never shows as the last key.
      if (*ch == "!") {
        scribble(state, "event");
        throw std::runtime_error("demo fault in an event");
      }
      if (*ch == "u") fail_update_ = true;
      if (*ch == "p") fail_paint_ = true;
      if (*ch == "?")
        log("document changes " + std::to_string(state.doc().change_count()) + " pending " +
            std::to_string(state.doc().pending_ops()));
      last_text_ = *ch;
    }
    // Any key event is marked handled and repainted, with or without a character. Other events are
    // only recorded.
    handled = true;
    repaint_ = true;
  }
}

void TestWidget::paint(Scene& scene, const TextRenderer& text, const Theme& theme, const PresenceCtx&,
                       widget::DrawCtx& ctx) {
  // The paint fault throws before anything is drawn, and only once per "p".
  if (fail_paint_) {
    fail_paint_ = false;
    throw std::runtime_error("demo fault in paint");
  }
  draw(scene, text, theme, ctx);
}

void TestWidget::report_failure(const std::string& text) {
  log("failure " + text);
  failed_ = true;
  repaint_ = true;
}

void TestWidget::draw(Scene& scene, const TextRenderer& text, const Theme& theme, widget::DrawCtx& ctx) {
  const Colors& c = theme.colors;
  scene.fill_rect(bounds_, c.window);

  // Header: a card with the title and an accent chip.
  Rect card = header_.inset(12, 8, 12, 8);
  surface::card(scene, c, card);
  text.draw_text_weighted(scene, "Vorn UI demo", Point{card.left + 12, card.top + 8}, 16.0f, 600, c.text);
  // The chip is 100 units wide, ends 12 from the card's right edge and is inset 6 at top and
  // bottom. "Run" is centred using its measured size.
  Rect chip{card.right - 112, card.top + 6, card.right - 12, card.bottom - 6};
  scene.fill_rounded_rect(RoundedRect{chip, 6}, c.accent_chip_on());
  auto run = text.measure("Run", 12.0f);
  text.draw_text(scene, "Run", Point{chip.left + (chip.width() - run.width) / 2, chip.top + (chip.height() - run.height) / 2},
                 12.0f, c.on_accent());
  scene.line(Point{bounds_.left, header_.bottom - 0.5}, Point{bounds_.right, header_.bottom - 0.5},
             surface::edge_on(c));

  // Body: a clipped label, a dashed polyline and a faded panel.
  Rect label{body_.left + 16, body_.top + 16, body_.left + 136, body_.top + 40};
  // The label box is 120 × 24, so the longer text is cut at its edge. Each push is matched by a
  // `pop_layer` so the layer count returns to zero.
  scene.push_clip(label);
  text.draw_text(scene, "A label longer than its box", Point{label.left, label.top}, 14.0f, c.text);
  scene.pop_layer();
  const Point zigzag[] = {{body_.left + 16, body_.top + 80}, {body_.left + 56, body_.top + 56},
                          {body_.left + 96, body_.top + 80}, {body_.left + 136, body_.top + 56}};
  scene.polyline(zigzag, c.accent, StrokeStyle{2.0, {4.0, 3.0}, 4.0});
  scene.push_opacity(0.5f);
  scene.fill_rounded_rect(RoundedRect{Rect{body_.left + 160, body_.top + 16, body_.left + 260, body_.top + 80}, 8},
                          c.accent);
  scene.pop_layer();
  if (!last_text_.empty()) text.draw_text(scene, "Last key: " + last_text_, Point{body_.left + 16, body_.top + 96}, 14.0f, c.muted_text);

  // The status pill in the bottom-right corner.
  float alpha = bubble_.alpha(ctx.now);
  if (alpha > 0) {
    Size pill = status_bubble::pill_size(text, "Ready", 12.0f);
    Rect r{bounds_.right - 12 - pill.width, bounds_.bottom - 24 - pill.height, bounds_.right - 12, bounds_.bottom - 24};
    scene.push_opacity(alpha);
    status_bubble::draw_pill(scene, text, c, r, "Ready", 12.0f);
    scene.pop_layer();
  }
  // "ready" is logged on the first draw only.
  if (!painted_) {
    painted_ = true;
    log("ready");
  }
  // The flag is cleared here, so each reported failure produces one "painted after failure" line.
  if (failed_) {
    failed_ = false;
    log("painted after failure");
  }
}

}  // namespace vorn_ui_demo
