// The selection summary, worked out again only when what it depends on changed.
#include "app/status_summary.hpp"

#include <span>

#include "app/sheet_view.hpp"
#include "grid/grid_view.hpp"

namespace tabrin::app {

// Returns the stored summary when the commit key, the installed cells, the format and the selected
// ranges all equal those of the last computation. Otherwise it recomputes, stores the new inputs
// and bumps computed_.
const std::optional<std::string>& StatusSummary::summary(const CommitKey& key, const grid::GridView& grid,
                                                         model::CellFormat format) {
  auto ranges = grid.selected_ranges();
  const bool fresh =
      key_ && *key_ == key && cells_ == grid.cells_installed && format_ == format && ranges_ == ranges;
  if (fresh) return summary_;
  std::vector<grid::CellRect> rects;
  rects.reserve(ranges.size());
  // selection_summary needs c0 <= c1 and r0 <= r1.
  for (const auto& range : ranges) rects.push_back(range.normalised());
  summary_ = selection_summary(grid.values, std::span<const grid::CellRect>(rects), format);
  key_ = key;
  cells_ = grid.cells_installed;
  format_ = format;
  ranges_ = std::move(ranges);
  ++computed_;
  return summary_;
}

}  // namespace tabrin::app
