/*
 * Records drawing as a list of commands in call order, without rendering anything itself. Each
 * draw method appends one command. push_clip and push_opacity open a layer and bump open_layers_,
 * and pop_layer closes the innermost one. clear empties the list and the layer count together.
 * scene_texts reads the text commands back out, in drawing order.
 */
#include "vorn_ui/scene.hpp"

namespace vorn_ui {

void Scene::fill_rect(Rect rect, Color color) { commands_.emplace_back(cmd::FillRect{rect, color}); }

void Scene::stroke_rect(Rect rect, Color color, StrokeStyle stroke) {
  commands_.emplace_back(cmd::StrokeRect{rect, color, std::move(stroke)});
}

void Scene::fill_rounded_rect(RoundedRect rect, Color color) {
  commands_.emplace_back(cmd::FillRoundedRect{rect, color});
}

void Scene::stroke_rounded_rect(RoundedRect rect, Color color, StrokeStyle stroke) {
  commands_.emplace_back(cmd::StrokeRoundedRect{rect, color, std::move(stroke)});
}

void Scene::line(Point from, Point to, Color color, StrokeStyle stroke) {
  commands_.emplace_back(cmd::Line{from, to, color, std::move(stroke)});
}

void Scene::polyline(std::span<const Point> points, Color color, StrokeStyle stroke) {
  // The span does not own its points, so they are copied into the command's own vector.
  commands_.emplace_back(cmd::Polyline{std::vector<Point>(points.begin(), points.end()), color, std::move(stroke)});
}

void Scene::text(Point origin, std::string text, TextStyle style, Color color) {
  commands_.emplace_back(cmd::Text{origin, std::move(text), std::move(style), color});
}

void Scene::push_clip(Rect rect) {
  commands_.emplace_back(cmd::PushClip{rect});
  ++open_layers_;
}

void Scene::push_opacity(float opacity) {
  commands_.emplace_back(cmd::PushOpacity{opacity});
  ++open_layers_;
}

void Scene::pop_layer() {
  // A pop with no open layer is ignored, so PopLayer commands never outnumber the pushes before
  // them.
  if (open_layers_ == 0) return;
  commands_.emplace_back(cmd::PopLayer{});
  --open_layers_;
}

void Scene::clear() {
  commands_.clear();
  // Reset with the commands, so a reused scene starts with no open layers.
  open_layers_ = 0;
}

std::vector<std::string> scene_texts(const Scene& scene) {
  std::vector<std::string> out;
  for (const auto& c : scene.commands())
    if (const auto* t = std::get_if<cmd::Text>(&c)) out.push_back(t->text);
  return out;
}

}  // namespace vorn_ui
