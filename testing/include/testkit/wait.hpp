// Waiting on a condition instead of sleeping a fixed time: the condition is asked again and again
// (a short pause between asks, growing to `most_between`) until it holds or `timeout` passes.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace tabrin::testkit {

using namespace std::chrono_literals;

// Whether `holds()` became true within `timeout`. It is asked once more at the deadline, so a
// condition that holds by then is never reported as missed.
template <typename Predicate>
bool wait_until(Predicate holds, std::chrono::milliseconds timeout,
                std::chrono::milliseconds most_between = std::chrono::milliseconds(100)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::chrono::milliseconds pause{1};
  while (true) {
    if (holds()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    std::this_thread::sleep_for(std::min({pause, most_between, left}));
    pause = std::min(pause * 2, most_between);
  }
}

}  // namespace tabrin::testkit
