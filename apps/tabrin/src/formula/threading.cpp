#include "formula/threading.hpp"

#include <algorithm>
#include <thread>

namespace tabrin::formula {

namespace {

// How long a worker keeps watching for the next job after one ends; waking a sleeping thread takes
// about as long as a part of a job.
constexpr int kWatchMicroseconds = 100;

}  // namespace

worker::Pool& shared_pool() {
  // Never destroyed: a recalculation still running on another thread when the program exits keeps
  // a working pool (a destructor would stop and join the workers under it). The parked workers end
  // with the process.
  static worker::Pool* pool = new worker::Pool(
      [] {
        const unsigned cores = std::thread::hardware_concurrency();
        return cores <= 1 ? std::size_t{0} : std::min<std::size_t>(3, cores - 1);
      }(),
      kWatchMicroseconds);
  return *pool;
}

}  // namespace tabrin::formula
