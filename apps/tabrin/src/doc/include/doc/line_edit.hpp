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

// What a deletion takes with it for good, counted in the document as it stands.
struct DeletedContent {
  std::size_t cells = 0;    // cells holding an input
  std::size_t charts = 0;
  std::size_t threads = 0;  // comment threads, each with its replies
  std::size_t replies = 0;  // the replies of those threads
  bool empty() const { return cells == 0 && charts == 0 && threads == 0; }
  friend bool operator==(const DeletedContent&, const DeletedContent&) = default;
};

// What deleting the row (`rows`) or column `at` of the sheet at `pos` drops, by the rules the
// rebuild above follows: the cells on the line, the charts whose first or last line it is, and
// the threads with both corners on it.
DeletedContent content_of_line(automerge::Document& doc, std::size_t pos, bool rows, std::uint32_t at);
// Everything the sheet at `pos` holds: its cells, charts and threads.
DeletedContent content_of_sheet(automerge::Document& doc, std::size_t pos);

}  // namespace tabrin::doc
