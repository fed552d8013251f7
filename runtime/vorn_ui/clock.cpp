/*
 * Returns the steady clock's time unless fix_now has pinned a fixed instant, which release_now
 * lifts. shot_instant is a constant instant 24 hours after the clock's epoch.
 */
#include "vorn_ui/clock.hpp"

#include <atomic>

namespace vorn_ui::clock {
namespace {
std::atomic<bool> g_fixed{false};
std::atomic<Instant::rep> g_fixed_ticks{0};
}  // namespace

Instant now() {
  if (g_fixed.load(std::memory_order_acquire)) return Instant(Instant::duration(g_fixed_ticks.load()));
  return std::chrono::steady_clock::now();
}

void fix_now(Instant instant) {
  // The ticks are stored before the flag's release store, so a reader whose acquire load sees the
  // flag set also sees these ticks.
  g_fixed_ticks.store(instant.time_since_epoch().count());
  g_fixed.store(true, std::memory_order_release);
}

void release_now() { g_fixed.store(false, std::memory_order_release); }

Instant shot_instant() { return Instant(std::chrono::hours(24)); }

}  // namespace vorn_ui::clock
