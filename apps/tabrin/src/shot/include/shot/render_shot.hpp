// Screenshot mode: one frame of the application rendered offscreen and written as a PNG file. The
// runtime calls render_shot with the request it read from the command line.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/tabrin_app.hpp"
#include "vorn_ui/error.hpp"
#include "vorn_ui/launch.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/state.hpp"

namespace tabrin::shot {

inline constexpr std::uint32_t kShotWidth = 1280;
inline constexpr std::uint32_t kShotHeight = 800;

// One painted frame of a scene, with the application and document that produced it.
struct ShotFrame {
  vorn_ui::State state;
  std::unique_ptr<app::TabrinApp> app;
  vorn_ui::Scene scene;
  std::uint32_t width = kShotWidth;
  std::uint32_t height = kShotHeight;
};

// Builds a fresh application on the sample workbook, applies the request's scene and paints one
// frame. Identities of what the scene creates come from a fixed seed, so a scene paints the same
// every time (the runtime fixes the clock and the clipboard for the whole shot).
vorn_ui::Result<ShotFrame> render_frame(const vorn_ui::launch::ShotRequest& request);
// The frame rendered offscreen and encoded as PNG.
vorn_ui::Result<std::vector<std::uint8_t>> encode_frame(const ShotFrame& frame);

// The screenshot callback: without an output path it does nothing; otherwise it renders the
// scene, writes the PNG atomically and prints "tabrin: wrote shot to {}".
vorn_ui::Result<void> render_shot(const vorn_ui::launch::ShotRequest& request);

}  // namespace tabrin::shot
