// Memory for parsed formulas.
//
// Opening a workbook parses every formula of the sheet at once: tens of thousands of small
// blocks. Taken from the general heap, each fresh 4 KiB page they land on costs a page fault, and
// those faults made the first recalculation in a process several times slower than the next one
// (which reuses the freed blocks). Blocks up to `kLargestPooled` bytes come instead from 2 MiB
// chunks advised for transparent huge pages (one fault per chunk where the system offers them),
// in size classes of 64 bytes; a freed block goes to its class's free list and serves the next
// formula of that size. Chunks are kept for the life of the process, so the memory held is that
// of the most formulas alive at once. Larger blocks use the general heap.
#pragma once

#include <cstddef>

namespace tabrin::formula {

inline constexpr std::size_t kLargestPooled = 4096;

// A block of `bytes` bytes aligned for any type; throws std::bad_alloc when memory is exhausted.
void* allocate_formula_block(std::size_t bytes);
// Gives back a block from allocate_formula_block with the same `bytes`. Any thread may call it.
void free_formula_block(void* block, std::size_t bytes) noexcept;

}  // namespace tabrin::formula
