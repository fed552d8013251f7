// Imported grids become one ImportSheets action: the edit every client sees, validated in full
// before it writes. Pure: the caller dispatches the action.
#pragma once

#include <cstdint>
#include <vector>

#include "actions/action.hpp"
#include "interchange/sheet.hpp"
#include "model/cell_format.hpp"

namespace tabrin::interchange {

struct ImportAction {
  actions::TabrinAction action;
  std::uint64_t cell_count = 0;  // cell writes over all sheets
};

// One cell write per cell with text (its formula, else its text, unchanged); a general cell takes
// the format typed input would give its raw text (with `default_currency`), any other cell keeps
// its own. Fails past the import limit of populated cells.
[[nodiscard]] Result<ImportAction> build_import_action(const std::vector<InterchangeSheet>& sheets,
                                                       model::Currency default_currency);

}  // namespace tabrin::interchange
