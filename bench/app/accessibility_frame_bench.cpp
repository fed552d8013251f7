// What the accessibility export adds to one frame, on a workbook of 65,536 cells in a 1280 × 800
// window. Without an accessibility bus the window builds no tree: its frame is the plain frame.
// With one, each frame that may have changed something also builds the tree, flattens it and
// diffs it against the last one (and, when the bridge runs, tells the bus what changed).
//
// Run it plainly for the figures without a bus; under `dbus-run-session` for the bridge's own.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/tabrin_app.hpp"
#include "frame.hpp"
#include "vorn_ui/a11y_snapshot.hpp"
#include "vorn_ui/atspi_bridge.hpp"
#include "workbook_fixture.hpp"

namespace {

void press(tabrin::app::TabrinApp& app, vorn_ui::State& state, vorn_ui::NamedKey key) {
  vorn_ui::widget::EventCtx ctx{vorn_ui::clock::now()};
  bool handled = false;
  app.handle_event(vorn_ui::KeyEvent{key, std::nullopt, false, {}}, 0, state, 1.0, ctx, handled);
}

template <typename Body>
double median_of(int runs, Body body) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body(i);
    samples.push_back(tabrin::bench::ms_since(start));
  }
  return tabrin::bench::median_ms(samples);
}

}  // namespace

int main() {
  const auto config = std::filesystem::temp_directory_path() / "tabrin-accessibility-bench-config";
  std::filesystem::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  vorn_ui::State state(tabrin::bench::make_workbook());
  tabrin::app::TabrinApp app;
  app.set_persistence_off(true);
  tabrin::bench::Frame frame;
  for (int i = 0; i < 3; ++i) frame.run(app, state);
  const int runs = 200;

  // The frame as the window runs it with a cursor move each time (the grid repaints).
  const double plain = median_of(runs, [&](int i) {
    press(app, state, i % 2 ? vorn_ui::NamedKey::ArrowUp : vorn_ui::NamedKey::ArrowDown);
    frame.run(app, state);
  });
  fmt::print("frame with a cursor move, no accessibility bus:        median {:7.3f} ms\n", plain);

  // Tree, snapshot and diff: what the window adds per frame once a bus is there.
  vorn_ui::a11y::Snapshot last = vorn_ui::a11y::Snapshot::of(*app.accessibility_tree());
  std::size_t nodes = last.nodes().size();
  const double unchanged = median_of(runs, [&](int) {
    auto next = vorn_ui::a11y::Snapshot::of(*app.accessibility_tree());
    (void)app.control_action_bindings();
    if (!vorn_ui::a11y::diff(last, next).empty()) std::abort();
    last = std::move(next);
  });
  fmt::print("tree + snapshot + diff, nothing changed ({} nodes):    median {:7.3f} ms\n", nodes, unchanged);
  const double moved = median_of(runs, [&](int i) {
    press(app, state, i % 2 ? vorn_ui::NamedKey::ArrowUp : vorn_ui::NamedKey::ArrowDown);
    frame.run(app, state);
    auto next = vorn_ui::a11y::Snapshot::of(*app.accessibility_tree());
    (void)vorn_ui::a11y::diff(last, next);
    last = std::move(next);
  });
  fmt::print("frame with a cursor move + tree, snapshot and diff:    median {:7.3f} ms\n", moved);

  // The bridge itself, when a bus can be reached: publishing (events included) and serving it.
  if (auto bridge = vorn_ui::atspi::Bridge::start("Tabrin", "bench")) {
    bridge->publish(app.accessibility_tree(), {});
    const double published = median_of(runs, [&](int i) {
      press(app, state, i % 2 ? vorn_ui::NamedKey::ArrowUp : vorn_ui::NamedKey::ArrowDown);
      frame.run(app, state);
      bridge->pump();
      bridge->publish(app.accessibility_tree(), app.control_action_bindings());
    });
    fmt::print("frame with a cursor move + bridge publish and pump:    median {:7.3f} ms\n", published);
  } else {
    fmt::print(
        "no accessibility bus: the bridge did not start (run under dbus-run-session for its figure)\n");
  }
  return 0;
}
