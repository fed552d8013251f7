// Writers of the workbook tree: the only code that changes it. A position that holds no sheet
// makes a writer do nothing. A store operation that fails stops the writer, which hands the
// store's error up; what it wrote before stays in the open transaction for the caller to keep or
// roll back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automerge/document.hpp"
#include "common/error.hpp"
#include "doc/records.hpp"

namespace tabrin::doc {

using automerge::Document;
using automerge::ObjId;
using common::Result;

// ---- Building blocks -------------------------------------------------------------------------

// A new empty object of `type` under `key` (replacing the value there).
[[nodiscard]] Result<ObjId> put_child_object(Document& doc, const ObjId& map, std::string_view key,
                                             automerge::ObjType type);
// A new empty map inserted at `index` of a list.
[[nodiscard]] Result<ObjId> insert_child_object(Document& doc, const ObjId& list, std::size_t index);
// The first map under "charts", "comments" or "comment_replies" of the sheet; a new one when none.
// Nothing when no sheet is at `pos`.
[[nodiscard]] Result<std::optional<ObjId>> sheet_child_map_mut(Document& doc, std::size_t pos,
                                                               std::string_view key);
// Empty "charts", "comments" and "comment_replies" maps, in this order.
[[nodiscard]] Result<void> init_sheet_maps(Document& doc, const ObjId& sheet);

// ---- Cells -----------------------------------------------------------------------------------

// A non-empty input is stored under "raw". An empty one clears: it keeps a cell that has a
// format (with an empty "raw") and deletes a cell that has none.
[[nodiscard]] Result<void> set_cell_raw(Document& doc, std::size_t pos, std::uint32_t col, std::uint32_t row,
                                        std::string_view raw);
// Stores the canonical text of the format ("general" included); "raw" is untouched.
[[nodiscard]] Result<void> set_cell_format(Document& doc, std::size_t pos, std::uint32_t col,
                                           std::uint32_t row, model::CellFormat format);
// set_cell_raw, then set_cell_format when `format` is given, on a sheet's cells map that the
// caller found once (sheet_cells_map): for writing many cells of one sheet.
[[nodiscard]] Result<void> set_cell_in(Document& doc, const ObjId& cells, std::uint32_t col,
                                       std::uint32_t row, std::string_view raw,
                                       const std::optional<model::CellFormat>& format);
// Removes the cell's entry from a sheet's cells map, whatever it holds, so that the position holds
// nothing at all (the readers take a missing cell as empty).
[[nodiscard]] Result<void> remove_cell(Document& doc, const ObjId& cells, std::uint32_t col,
                                       std::uint32_t row);

// ---- Sheets ----------------------------------------------------------------------------------

// Appends a sheet; an empty identity gives it its map's object identifier. Answers its position.
[[nodiscard]] Result<std::size_t> add_sheet(Document& doc, std::string_view name, std::string_view identity);
[[nodiscard]] Result<std::size_t> add_default_sheet(Document& doc, std::string_view name);
// Inserts at `pos`, limited to the list's length; answers the position used.
[[nodiscard]] Result<std::size_t> insert_sheet(Document& doc, std::size_t pos, std::string_view name,
                                               std::string_view identity);
// Deletes the sheet unless it is the only one; answers whether one was deleted.
[[nodiscard]] Result<bool> delete_sheet(Document& doc, std::size_t pos);
[[nodiscard]] Result<void> rename_sheet(Document& doc, std::size_t pos, std::string_view name);
[[nodiscard]] Result<void> set_sheet_color(Document& doc, std::size_t pos,
                                           std::optional<std::uint32_t> color);
// Rebuilds the sheet as a new map at `to` (counted without the source); it keeps its identity and
// everything the readers return, and loses what they leave out.
[[nodiscard]] Result<void> move_sheet(Document& doc, std::size_t from, std::size_t to);
// A copy named "{} copy" right after the source; answers its position.
[[nodiscard]] Result<std::optional<std::size_t>> duplicate_sheet(Document& doc, std::size_t from,
                                                                 std::string_view identity);

// ---- Charts and comments ---------------------------------------------------------------------

[[nodiscard]] Result<void> put_chart(Document& doc, std::size_t pos, const ChartRecord& chart);
// Deletes the chart from every charts map of the sheet.
[[nodiscard]] Result<void> delete_chart(Document& doc, std::size_t pos, std::string_view chart_id);
// Writes the thread's fields, then each of its replies.
[[nodiscard]] Result<void> put_comment(Document& doc, std::size_t pos, const CommentRecord& comment);
[[nodiscard]] Result<void> edit_comment(Document& doc, std::size_t pos, std::string_view comment_id,
                                        std::string_view body);
[[nodiscard]] Result<void> set_comment_resolved(Document& doc, std::size_t pos, std::string_view comment_id,
                                                bool resolved);
// Deletes the thread from every comments map, and every reply naming it from every replies map.
[[nodiscard]] Result<void> delete_comment(Document& doc, std::size_t pos, std::string_view comment_id);
[[nodiscard]] Result<void> put_reply(Document& doc, std::size_t pos, std::string_view parent_id,
                                     const ReplyRecord& reply);

// ---- Settings --------------------------------------------------------------------------------

// Puts each present setting and deletes each absent one.
[[nodiscard]] Result<void> set_doc_settings(Document& doc, const DocSettings& settings);

}  // namespace tabrin::doc
