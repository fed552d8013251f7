// Replays a Scene onto a Cairo context. Commands that cannot be drawn (coordinates that are not
// finite, negative widths, text that is not UTF-8, a pop without a layer) are skipped and counted;
// layers left open are closed at the end.
#pragma once

#include <cstddef>

#include "vorn_ui/scene.hpp"

typedef struct _cairo cairo_t;

namespace vorn_ui {

struct RenderReport {
  std::size_t drawn = 0;
  std::size_t skipped = 0;
};

// Scene units are multiplied by `scale` to give device pixels.
RenderReport replay_scene(cairo_t* cr, const Scene& scene, double scale);

}  // namespace vorn_ui
