// The selection summary of the status line ("Sum … Avg … Count …") and what it was computed from.
// Update and paint ask for it every frame; it is worked out again only when the commit, the
// grid's installed cells, the selection or the cursor cell's format changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/cached_state.hpp"
#include "grid/types.hpp"
#include "model/cell_format.hpp"

namespace tabrin::grid {
struct GridView;
}

namespace tabrin::app {

class StatusSummary {
 public:
  // The summary of the grid's selection under `format`; none when the selection has no numbers.
  const std::optional<std::string>& summary(const CommitKey& key, const grid::GridView& grid,
                                            model::CellFormat format);
  // How many times the summary was worked out.
  std::uint64_t computed() const { return computed_; }

 private:
  std::optional<CommitKey> key_;
  std::uint64_t cells_ = 0;  // the grid's cell caches as installed
  model::CellFormat format_ = model::CellFormat::general();
  std::vector<grid::GridRange> ranges_;
  std::optional<std::string> summary_;
  std::uint64_t computed_ = 0;
};

}  // namespace tabrin::app
