// Copy, cut and paste of grid cells: the snapshot a copy keeps inside the application, the text
// it puts on the clipboard for other programs, and the cell writes a paste makes of either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/action.hpp"
#include "grid/types.hpp"
#include "model/cell_format.hpp"

namespace tabrin::app {

// The most cells one copy or one paste handles; a larger block would not fit in memory as one
// action (a name box can select the whole sheet).
inline constexpr std::uint64_t kClipboardCellLimit = 1'000'000;

struct ClipboardRecord {
  // Rows top to bottom, each the (raw input, format) of its cells left to right.
  std::vector<std::vector<std::pair<std::string, model::CellFormat>>> cells;
  std::string text;  // what went on the system clipboard
  std::uint32_t origin_col = 0;
  std::uint32_t origin_row = 0;
  bool cut = false;
};

// The writes of a paste and the last cell written (the bottom-right of what the paste covers).
struct PastePlan {
  std::vector<actions::CellInput> cells;
  model::CellPos last;
};

// One copied field: tabs, line feeds and carriage returns become spaces.
std::string clipboard_field(std::string_view shown);

// The writes that paste the record with its top-left at the selection's top-left. A copy repeats
// across and down when the selection is a whole multiple of the block, with references moved
// for every place; a cut is pasted once with its inputs unchanged and clears what the block
// leaves behind (cells the block moves onto are written, never also cleared). Nothing when the
// record is empty or the writes would pass kClipboardCellLimit.
std::optional<PastePlan> snapshot_paste_plan(const ClipboardRecord& record, const grid::CellRect& selection);

// The clipboard text split into lines and fields: carriage returns dropped and one final line
// feed ignored. Empty when nothing is left.
std::vector<std::vector<std::string>> clipboard_text_fields(std::string_view text);

}  // namespace tabrin::app
