// One frame of the application as the runtime drives it (update, layout, paint) in a window of
// 1280 × 800, without a window.
#pragma once

#include "app/tabrin_app.hpp"
#include "vorn_ui/layout.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/state.hpp"
#include "vorn_ui/text_render.hpp"
#include "vorn_ui/theme.hpp"

namespace tabrin::bench {

struct Frame {
  vorn_ui::Theme theme = vorn_ui::Theme::light();
  vorn_ui::TextRenderer text;

  vorn_ui::Scene run(app::TabrinApp& app, vorn_ui::State& state) {
    vorn_ui::widget::UpdateCtx update{vorn_ui::clock::now()};
    app.update(state, update);
    vorn_ui::widget::layout::LayoutTree tree;
    const auto node = app.build_layout(tree, text.text_scale());
    tree.set_root(node);
    (void)vorn_ui::widget::layout::compute_widget_layout(tree, vorn_ui::Size{1280, 800});
    app.apply_layout(tree, node, vorn_ui::Point{0, 0});
    vorn_ui::Scene scene;
    vorn_ui::widget::DrawCtx draw{vorn_ui::clock::now(), vorn_ui::Size{1280, 800}};
    app.paint(scene, text, theme, vorn_ui::PresenceCtx::empty(), draw);
    app.clear_repaint();
    return scene;
  }
};

}  // namespace tabrin::bench
