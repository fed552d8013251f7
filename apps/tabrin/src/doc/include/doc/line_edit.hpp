// Row and column insertion and deletion: the rebuild of one sheet's cells, formulas and anchors
// after an InsertRow, DeleteRow, InsertColumn or DeleteColumn has been validated and its sheet
// resolved. Application routes those four variants here. Other sheets are never touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "automerge/document.hpp"
#include "common/error.hpp"
#include "doc/validate.hpp"

namespace tabrin::doc {

enum class LineEdit : std::uint8_t { InsertRow, DeleteRow, InsertColumn, DeleteColumn };

// Rebuilds the sheet at `pos` for the edit at the zero-based line `at`: cells and formats move
// (a deleted line's cells are dropped), every formula of the sheet has its references adjusted,
// then the chart and comment anchors move. A cell that an insertion would push past coordinate
// 4,294,967,295 is dropped, never wrapped. Fails only when the store refuses a write, with its
// message.
[[nodiscard]] ActionResult apply_line_edit(automerge::Document& doc, std::size_t pos, LineEdit edit,
                                           std::uint32_t at);

// The anchor moves alone. Insertion: a coordinate at or after `at` grows by one (a chart or
// thread that would move past 4,294,967,295 is deleted). Deletion: a chart whose first or last
// line is the deleted one is deleted, others shrink or move up; a thread with both corners on
// the line is deleted, one with a single corner on it keeps only its other corner's cell.
// Everything kept is written back.
[[nodiscard]] common::Result<void> shift_annotations_for_insert_row(automerge::Document& doc, std::size_t pos,
                                                                    std::uint32_t at);
[[nodiscard]] common::Result<void> shift_annotations_for_delete_row(automerge::Document& doc, std::size_t pos,
                                                                    std::uint32_t at);
[[nodiscard]] common::Result<void> shift_annotations_for_insert_column(automerge::Document& doc,
                                                                       std::size_t pos, std::uint32_t at);
[[nodiscard]] common::Result<void> shift_annotations_for_delete_column(automerge::Document& doc,
                                                                       std::size_t pos, std::uint32_t at);

}  // namespace tabrin::doc
