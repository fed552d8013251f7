#include <algorithm>
#include <cstring>

#include "codec_deflate.hpp"
#include "deflate_workspace.hpp"

namespace automerge::codec {

using namespace deflate_internal;

WindowMemory::Tail WindowMemory::tail(std::size_t n) const {
  Tail t{};
  if (!window_.empty() && n < window_size)
    std::memcpy(t.data(), window_.data() + n, std::min(t.size(), window_size - n));
  return t;
}

// Follows the compressor's fills and slides of its window: a fill copies as much input as the
// window has room for; the window slides down by half once the cursor gets near its end, which
// it does for every window that is filled to within a match search of its end, input left or not.
void WindowMemory::take_over(std::span<const std::uint8_t> data) {
  constexpr std::size_t slide_at = w_size + max_dist;
  const std::size_t n = data.size();
  if (window_.empty()) window_.assign(window_size, 0);
  std::uint8_t* w = window_.data();
  std::size_t end = 0;  // of the input in the window
  if (n <= window_size) {
    std::memcpy(w, data.data(), n);
    end = n;
  } else {
    // Every slide while input is left follows a full window: only the last two windows' worth
    // of input stays. The window ends up holding from `base` up to the end, and past that what
    // the full window before the last slide held (from base - w_size).
    const std::size_t slides = (n - window_size + w_size - 1) / w_size;
    const std::size_t base = slides * w_size;
    end = n - base;
    std::memcpy(w, data.data() + base, end);
    std::memcpy(w + end, data.data() + base - w_size + end, window_size - end);
  }
  if (end >= slide_at) std::memcpy(w, w + w_size, w_size);
}

}  // namespace automerge::codec
