// The runtime's notion of "now". Screenshots fix it so that every shot of a scene is identical.
#pragma once

#include <chrono>

namespace vorn_ui::clock {

using Instant = std::chrono::steady_clock::time_point;

Instant now();
// From now on, now() returns `instant` until release_now().
void fix_now(Instant instant);
void release_now();
// The fixed instant screenshots run at.
Instant shot_instant();

}  // namespace vorn_ui::clock

namespace vorn_ui {
using clock::Instant;
}
