// How a recalculation spreads its memory-bound phases (reading the inputs, looking up parsed
// formulas) over several cores: on a few threads kept for the whole program, so that no
// recalculation pays a thread start (tens of microseconds) each time.
#pragma once

#include <cstddef>

#include "worker/pool.hpp"

namespace tabrin::formula {

// The pool the formula unit shares: three workers besides the caller (fewer on a machine with
// fewer cores), started on first use. Its workers watch a moment for the next job after one ends,
// since jobs come in short series (building an index runs three).
worker::Pool& shared_pool();

// How a recalculation may spread its work: over `pool` (the shared one when null) for sheets of at
// least `min_cells` cells with input; smaller ones run on the calling thread alone, where a
// hand-over would cost more than it saves.
struct Threading {
  static constexpr std::size_t kDefaultMinCells = 24576;
  worker::Pool* pool = nullptr;
  std::size_t min_cells = kDefaultMinCells;

  // The pool to use for `cells` cells, or null for the calling thread alone.
  worker::Pool* pool_for(std::size_t cells) const {
    if (cells < min_cells) return nullptr;
    return pool ? pool : &shared_pool();
  }
  static Threading single() { return {nullptr, static_cast<std::size_t>(-1)}; }
};

}  // namespace tabrin::formula
