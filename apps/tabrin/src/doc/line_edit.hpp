// Row and column insertion and deletion: the rebuild of one sheet's cells, formulas and anchors
// after an InsertRow, DeleteRow, InsertColumn or DeleteColumn has been validated and its sheet
// resolved. Application routes those four variants here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "automerge/document.hpp"
#include "doc/validate.hpp"

namespace tabrin::doc {

enum class LineEdit : std::uint8_t { InsertRow, DeleteRow, InsertColumn, DeleteColumn };

// Rebuilds the sheet at `pos` for the edit at line `at`. Until the rebuild exists this refuses
// without writing anything, so such an action is reported as refused, never as done.
ActionResult apply_line_edit(automerge::Document& doc, std::size_t pos, LineEdit edit, std::uint32_t at);

}  // namespace tabrin::doc
