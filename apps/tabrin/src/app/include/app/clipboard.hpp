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
  // The identity of the sheet the block came from: a cut clears its old place on that sheet,
  // wherever the sheet has moved or however it has been renamed since.
  std::string sheet_id;
};

// The writes of a paste and the last cell written (the bottom-right of what the paste covers).
struct PastePlan {
  std::vector<actions::CellInput> cells;   // for the sheet pasted on
  std::vector<actions::CellInput> clears;  // a cut from another sheet: its old place there
  model::CellPos last;
};

// The status of a paste or a fill left undone because it would change `cells` cells, more than
// one action may write: "Paste covers 65,536 cells; at most 16,384 can change at once".
std::string too_many_changes_message(std::string_view what, std::uint64_t cells);

// One copied field: tabs, line feeds and carriage returns become spaces.
std::string clipboard_field(std::string_view shown);

// The writes that paste the record with its top-left at the selection's top-left. A copy repeats
// across and down when the selection is a whole multiple of the block, with references moved
// for every place; a cut is pasted once with its inputs unchanged and clears its old place. On
// the same sheet (`same_sheet`) the clears come first in `cells` and skip the cells the block
// moves onto, so that no cell is named twice; from another sheet they are the whole old place,
// in `clears`. Nothing when the record is empty or the writes would pass kClipboardCellLimit.
std::optional<PastePlan> snapshot_paste_plan(const ClipboardRecord& record, const grid::CellRect& selection,
                                             bool same_sheet);

// The clipboard text split into lines and fields: carriage returns dropped and one final line
// feed ignored. Empty when nothing is left.
std::vector<std::vector<std::string>> clipboard_text_fields(std::string_view text);

}  // namespace tabrin::app
