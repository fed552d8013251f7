// The runtime's demo program: the test widget in a window, or rendered to a PNG file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "atomic_file/atomic_file.hpp"
#include "test_widget.hpp"
#include "vorn_ui/launch.hpp"
#include "vorn_ui/offscreen.hpp"

namespace {

// Renders the test widget once without a window. It runs one update, builds and computes the
// layout, paints into a scene, renders offscreen, encodes a PNG and writes it atomically. With no
// output path it does nothing and succeeds.
vorn_ui::Result<void> render_shot(const vorn_ui::launch::ShotRequest& request) {
  using namespace vorn_ui;
  if (!request.output) return {};
  // The size falls back to 640 × 400 physical pixels when the request gives none.
  auto [w, h] = request.size.value_or(std::pair{640u, 400u});
  vorn_ui_demo::TestWidget widget;
  State state;
  widget::UpdateCtx update{clock::now()};
  widget.update(state, update);
  widget::layout::LayoutTree tree;
  auto root = widget.build_layout(tree, request.scale);
  tree.set_root(root);
  // Layout and drawing use logical size, the pixels divided by the scale, while the renderer gets
  // the pixels and the scale. For example, 640 × 400 at scale 2 lays out 320 × 200.
  if (auto laid = widget::layout::compute_widget_layout(tree, Size{w / request.scale, h / request.scale}); !laid)
    return make_error("demo screenshot failed: " + laid.error().message);
  widget.apply_layout(tree, root, Point{});
  Scene scene;
  TextRenderer text;
  text.set_text_scale(request.theme.scale);
  widget::DrawCtx ctx{clock::now(), Size{w / request.scale, h / request.scale}};
  widget.paint(scene, text, request.theme, PresenceCtx::empty(), ctx);
  OffscreenRenderer renderer(w, h, request.scale);
  // Errors from rendering and encoding are passed on unchanged. Layout and write errors get the
  // "demo screenshot failed" prefix.
  if (auto r = renderer.render_resilient(scene); !r) return std::unexpected(r.error());
  auto png = renderer.encode_png();
  if (!png) return std::unexpected(png.error());
  if (auto written = atomic_file::write_creating_parent(*request.output, *png); !written)
    return make_error("demo screenshot failed: " + written.error().message);
  std::printf("demo: wrote shot to %s\n", request.output->c_str());
  return {};
}

}  // namespace

// Kinds registered by the registry callback, reported in the event log.
std::size_t g_registered_kinds = 0;

int main(int argc, char** argv) {
  vorn_ui::launch::LaunchDescription description;
  description.app_id = "org.vorn.vorndemo";
  description.shot_scenes = {"plain"};
  // The only decoder registered always fails with a decode error. The registry size is stored in a
  // global for `create_app` to put in the log's first line, and that count is 0 if `create_app`
  // runs before this callback.
  description.register_actions = [](vorn_ui::app::App& app) {
    app.action_registry_mut().insert("demo.action", [](std::string_view) -> vorn_ui::app::App::ActionRegistry::Decoded {
      return std::unexpected(vorn_actions::ActionError::decode("demo.action", "the demo has no actions"));
    });
    g_registered_kinds = app.action_registry().size();
  };
  description.create_app = [] {
    // The event log path comes from VORN_UI_DEMO_EVENT_LOG. When it is unset, the empty path means
    // the widget keeps no log.
    const char* log = std::getenv("VORN_UI_DEMO_EVENT_LOG");
    return std::make_unique<vorn_ui_demo::TestWidget>(log ? log : "",
                                                      "registered kinds " + std::to_string(g_registered_kinds));
  };
  description.render_shot = render_shot;
  description.default_window_size = [] { return std::pair{640u, 400u}; };
  description.persist_open = &vorn_ui::persist::open;
  return vorn_ui::launch::run_or_exit(description, argc, argv);
}
