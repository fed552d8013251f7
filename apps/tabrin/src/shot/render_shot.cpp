#include "shot/render_shot.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "actions/uuid.hpp"
#include "atomic_file/atomic_file.hpp"
#include "shot/scenes.hpp"
#include "vorn_ui/bound_nodes.hpp"
#include "vorn_ui/clock.hpp"
#include "vorn_ui/offscreen.hpp"
#include "vorn_ui/presence.hpp"
#include "vorn_ui/text_render.hpp"

namespace tabrin::shot {

namespace {

// Seeds of the identities a shot creates: the document's actor (the sample sheets take their
// identities from it) and the version-4 UUIDs of the charts and comments a scene adds.
constexpr std::uint64_t kUuidSeed = 0x7461627269'6e5348ull;
constexpr std::string_view kShotActor = "7461627269e5e3a0b0c0d0e0f0a0b0c0";

automerge::Document shot_document() {
  if (auto actor = automerge::actor_from_hex(kShotActor)) return automerge::Document(std::move(*actor));
  return automerge::Document();
}

std::string failed(std::string_view message) { return fmt::format("Tabrin screenshot failed: {}", message); }

// One layout pass over a root of the shot's size, as the runtime runs it each frame.
vorn_ui::Result<void> lay_out(app::TabrinApp& app, const vorn_ui::TextRenderer& text, double width, double height) {
  namespace layout = vorn_ui::widget::layout;
  layout::LayoutTree tree;
  const layout::NodeId root = app.build_layout(tree, text.text_scale());
  tree.set_root(root);
  vorn_ui::bound_dispatch::BoundNodeMap bound;
  bound.rebuild(tree);
  if (auto laid = layout::compute_widget_layout(tree, vorn_ui::Size{width, height}); !laid)
    return vorn_ui::make_error(failed(laid.error().message));
  bound.rebuild(tree);
  app.apply_layout(tree, root, vorn_ui::Point{0, 0});
  return {};
}

}  // namespace

vorn_ui::Result<ShotFrame> render_frame(const vorn_ui::launch::ShotRequest& request) {
  const auto [width, height] = request.size.value_or(std::pair{kShotWidth, kShotHeight});
  actions::seed_uuid_generator(kUuidSeed);

  ShotFrame frame{vorn_ui::State(shot_document()), std::make_unique<app::TabrinApp>(), {}, width, height};
  app::TabrinApp& app = *frame.app;
  app.set_persistence_off(true);
  const SceneSetup setup = find_scene(request.scene);

  const vorn_ui::Theme theme = vorn_ui::launch::shot_theme(request);
  const vorn_ui::PresenceCtx presence = vorn_ui::PresenceCtx::empty();
  [[maybe_unused]] const vorn_ui::PermissionContext permissions = vorn_ui::PermissionContext::permissive();
  vorn_ui::TextRenderer text;
  text.set_text_scale(theme.scale);

  const vorn_ui::Instant now = vorn_ui::clock::now();
  vorn_ui::widget::UpdateCtx update{now};
  app.update(frame.state, update);  // opens the sample workbook, cursor on E2

  // The set-ups act on a window that has been laid out and painted once, as a user's clicks do:
  // menus hang from measured toolbar items and scrolling is clamped to the grid's real size.
  const double w = width, h = height;
  vorn_ui::widget::DrawCtx draw{now, vorn_ui::Size{w, h}};
  TABRIN_CHECK(lay_out(app, text, w, h));
  {
    vorn_ui::Scene first;
    app.paint(first, text, theme, presence, draw);
  }

  setup(app, frame.state.doc());

  TABRIN_CHECK(lay_out(app, text, w, h));
  app.paint(frame.scene, text, theme, presence, draw);
  return frame;
}

vorn_ui::Result<std::vector<std::uint8_t>> encode_frame(const ShotFrame& frame) {
  vorn_ui::OffscreenRenderer renderer(frame.width, frame.height);
  if (auto rendered = renderer.render_resilient(frame.scene); !rendered)
    return vorn_ui::make_error(failed(rendered.error().message));
  auto png = renderer.encode_png();
  if (!png) return vorn_ui::make_error(failed(png.error().message));
  return std::move(*png);
}

vorn_ui::Result<void> render_shot(const vorn_ui::launch::ShotRequest& request) {
  if (!request.output) return {};
  TABRIN_TRY(const ShotFrame frame, render_frame(request));
  TABRIN_TRY(const std::vector<std::uint8_t> png, encode_frame(frame));
  // The writer creates a missing parent folder; any failure to publish the image fails the shot.
  if (auto written = atomic_file::write_creating_parent(*request.output, png); !written)
    return vorn_ui::make_error(failed(written.error().message));
  std::printf("tabrin: wrote shot to %s\n", request.output->string().c_str());
  std::fflush(stdout);
  return {};
}

}  // namespace tabrin::shot
