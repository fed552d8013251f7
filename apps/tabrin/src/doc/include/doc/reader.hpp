// Readers of the workbook tree. They never fail: a missing or ill-typed value counts as absent
// and an entry lacking a required value is left out. Some create missing structure on the way
// (the accessors say which); the identity lookups never write.
//
// Sheets are addressed by their position in the sheet list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/document.hpp"
#include "doc/records.hpp"

namespace tabrin::doc {

using automerge::Document;
using automerge::ObjId;

// ---- Accessors -------------------------------------------------------------------------------
// The creating accessors answer none only when the store refuses to create the node, which does
// not happen for objects just read or created.

// "wb", created (replacing a non-map value) when missing or not a map.
std::optional<ObjId> workbook_map(Document& doc);
// "wb"/"sheets", created when missing or not a list.
std::optional<ObjId> sheets_list(Document& doc);
// "wb"/"settings", created when missing or not a map.
std::optional<ObjId> settings_map(Document& doc);
// The sheet map at a position of the sheet list (creating "wb" and "sheets"); none when the
// position is out of range or holds no map.
std::optional<ObjId> sheet_object(Document& doc, std::size_t pos);
// The sheet's "cells" map, created when missing or not a map; none when there is no sheet.
std::optional<ObjId> sheet_cells_map(Document& doc, std::size_t pos);
// Every map value under `key` of `obj` (all concurrent values, in the store's order).
std::vector<ObjId> child_object(const Document& doc, const ObjId& obj, std::string_view key);
// child_object of the sheet map under "charts", "comments" or "comment_replies".
std::vector<ObjId> sheet_child_map(Document& doc, std::size_t pos, std::string_view key);
// The text under `key` when its current value is a string scalar.
std::optional<std::string> get_text(const Document& doc, const ObjId& obj, std::string_view key);

// ---- Sheet list ------------------------------------------------------------------------------

std::size_t sheet_count(Document& doc);
// The number of sheets, read without creating anything.
std::size_t existing_sheet_count(const Document& doc);
bool has_no_sheets(Document& doc);
// Why a document is no workbook, or none when it is one: "wb" present as anything but a map,
// "wb"/"sheets" present as anything but a list, or an entry of that list that is no map. A missing
// "wb" or "sheets" is an empty workbook; what lies below a sheet map is not checked (a value of the
// wrong type there reads as missing). The creating accessors would replace such a value, so a
// loaded document is checked before any of them runs (read-only).
std::optional<std::string> workbook_shape_problem(const Document& doc);
// "name" of each sheet; "Sheet{n}" (1-based) where it is missing, not text, or empty.
std::vector<std::string> sheet_names(Document& doc);
// The same names, read without creating anything.
std::vector<std::string> existing_sheet_names(const Document& doc);
std::optional<std::uint32_t> sheet_color(Document& doc, std::size_t pos);
std::vector<std::optional<std::uint32_t>> sheet_colors(Document& doc);
// "active" of "wb", limited to the sheet list; 0 when missing, negative or there is no sheet.
std::size_t active_sheet(Document& doc);
// The sheet's identity (read-only): its text "resource_id", else its map's object identifier.
std::optional<std::string> sheet_resource_id(const Document& doc, std::size_t pos);
// The first position whose identity equals `id` byte for byte (read-only).
std::optional<std::size_t> sheet_index_by_id(const Document& doc, std::string_view id);

// ---- Settings and content --------------------------------------------------------------------

DocSettings doc_settings(Document& doc);
// The sheet as SheetData, formats read with `default_currency` where they carry no code. Does
// not create "cells".
SheetData read_sheet(Document& doc, std::size_t pos, model::Currency default_currency);
// The text "raw" of one cell (creates "cells" when missing).
std::optional<std::string> cell_raw(Document& doc, std::size_t pos, std::uint32_t col, std::uint32_t row);
// Charts sorted by identity; unusable entries are left out.
std::vector<ChartRecord> read_charts(Document& doc, std::size_t pos);
// Threads sorted by identity, each with its replies sorted by identity.
std::vector<CommentRecord> read_comments(Document& doc, std::size_t pos);
// Whether anything a row (`rows`) or column rebuild moves lies on line `line` or past it: a cell
// as read_sheet returns it, or a corner of a chart or thread as read_charts and read_comments
// return them (read-only).
bool sheet_content_reaches(const Document& doc, std::size_t pos, bool rows, std::uint32_t line);

}  // namespace tabrin::doc
