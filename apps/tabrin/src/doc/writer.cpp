/*
 * Applies changes to the workbook's automerge document: cell input and formats, sheet add, insert,
 * delete, rename, color, move and duplicate, charts, comments with replies, and document settings.
 * Sheets are addressed by position, and most functions return success without writing when the
 * sheet, its cells map or its child map is not found. These functions do not check names or grid
 * bounds. Moving and duplicating rebuild a sheet by reading its content with the reader functions
 * and writing it into a fresh sheet map through `write_back`. Charts, comments and replies are
 * keyed by their identities, so writing an existing identity overwrites that record in place.
 */
#include "doc/writer.hpp"

#include <algorithm>

#include "doc/predicates.hpp"
#include "doc/reader.hpp"
#include "doc/store.hpp"
#include "model/sheet_name.hpp"

namespace tabrin::doc {

using automerge::ObjType;

namespace {

// The cell map under `key`, or a new empty one (replacing a non-map value).
Result<ObjId> cell_map_mut(Document& doc, const ObjId& cells, const std::string& k) {
  // This replaces a non-map value under the key with a new, empty map.
  return store::get_or_create(doc, cells, k, ObjType::map);
}

Result<void> put_text(Document& doc, const ObjId& obj, std::string_view k, std::string_view text) {
  return doc.put(obj, k, std::string(text));
}

Result<void> put_int(Document& doc, const ObjId& obj, std::string_view k, std::int64_t value) {
  return doc.put(obj, k, automerge::Int{value});
}

Result<void> put_rect(Document& doc, const ObjId& obj, std::uint32_t c0, std::uint32_t r0, std::uint32_t c1,
                      std::uint32_t r1) {
  // The uint32 coordinates widen to int64 without loss.
  TABRIN_CHECK(put_int(doc, obj, key::c0, c0));
  TABRIN_CHECK(put_int(doc, obj, key::r0, r0));
  TABRIN_CHECK(put_int(doc, obj, key::c1, c1));
  return put_int(doc, obj, key::r1, r1);
}

// Fills a sheet map that was just inserted: identity, name, cells and (optionally) the maps of
// charts and comments.
Result<void> fill_new_sheet(Document& doc, const ObjId& sheet, std::string_view name,
                            std::string_view identity, bool with_child_maps) {
  // An empty identity falls back to the new sheet object's own id as text, so `add_default_sheet`
  // still gives the sheet a resource id.
  TABRIN_CHECK(
      put_text(doc, sheet, key::resource_id, identity.empty() ? sheet.to_string() : std::string(identity)));
  TABRIN_CHECK(put_text(doc, sheet, key::name, name));
  TABRIN_CHECK(put_child_object(doc, sheet, key::cells, ObjType::map));
  if (with_child_maps) return init_sheet_maps(doc, sheet);
  return {};
}

// Writes everything a reader returned for a sheet into the sheet at `pos`.
Result<void> write_back(Document& doc, std::size_t pos, const SheetData& data,
                        const std::vector<ChartRecord>& charts, const std::vector<CommentRecord>& comments,
                        std::optional<std::uint32_t> color) {
  // Raw input is written before formats, and `set_cell_format` creates any cell map the raw pass
  // did not. The color comes last and is skipped when absent, since a freshly created sheet has no
  // color key to clear.
  for (const auto& [at, raw] : data.raw) TABRIN_CHECK(set_cell_raw(doc, pos, at.col, at.row, raw));
  for (const auto& [at, format] : data.formats)
    TABRIN_CHECK(set_cell_format(doc, pos, at.col, at.row, format));
  for (const auto& chart : charts) TABRIN_CHECK(put_chart(doc, pos, chart));
  for (const auto& comment : comments) TABRIN_CHECK(put_comment(doc, pos, comment));
  if (color) return set_sheet_color(doc, pos, color);
  return {};
}

}  // namespace

// ---- Building blocks -------------------------------------------------------------------------

Result<ObjId> put_child_object(Document& doc, const ObjId& map, std::string_view k, ObjType type) {
  return doc.put_object(map, k, type);
}

Result<ObjId> insert_child_object(Document& doc, const ObjId& list, std::size_t index) {
  return doc.insert_object(list, index, ObjType::map);
}

// Returns an empty optional, still as success, when there is no sheet at `pos`. If `child_object`
// yields several maps the first is used; if it yields none, a new map is created.
Result<std::optional<ObjId>> sheet_child_map_mut(Document& doc, std::size_t pos, std::string_view k) {
  const auto sheet = sheet_object(doc, pos);
  if (!sheet) return std::nullopt;
  auto maps = child_object(doc, *sheet, k);
  if (!maps.empty()) return std::move(maps.front());
  TABRIN_TRY(ObjId created, put_child_object(doc, *sheet, k, ObjType::map));
  return created;
}

Result<void> init_sheet_maps(Document& doc, const ObjId& sheet) {
  TABRIN_CHECK(put_child_object(doc, sheet, key::charts, ObjType::map));
  TABRIN_CHECK(put_child_object(doc, sheet, key::comments, ObjType::map));
  TABRIN_CHECK(put_child_object(doc, sheet, key::comment_replies, ObjType::map));
  return {};
}

// ---- Cells -----------------------------------------------------------------------------------

namespace {

Result<void> set_raw_in(Document& doc, const ObjId& cells, const std::string& k, std::string_view raw) {
  // Empty input means clearing the cell.
  if (!raw.empty()) {
    TABRIN_TRY(const ObjId cell, cell_map_mut(doc, cells, k));
    return put_text(doc, cell, key::raw, raw);
  }
  const auto value = store::current(doc, cells, k);
  const auto cell = store::object_of(value, ObjType::map);
  if (!cell) return {};  // nothing there, or not a cell map: nothing to clear
  // A cell that still has a format keeps its map with raw set to empty text, so the format
  // survives. Clearing {raw:"5", fmt} gives {raw:"", fmt}, while clearing {raw:"5"} removes the
  // key entirely.
  if (store::current(doc, *cell, key::fmt)) return put_text(doc, *cell, key::raw, "");
  return doc.remove(cells, k);
}

}  // namespace

Result<void> set_cell_raw(Document& doc, std::size_t pos, std::uint32_t col, std::uint32_t row,
                          std::string_view raw) {
  const auto cells = sheet_cells_map(doc, pos);
  // With no cells map at `pos`, nothing is written.
  if (!cells) return {};
  return set_raw_in(doc, *cells, cell_key(col, row), raw);
}

Result<void> set_cell_in(Document& doc, const ObjId& cells, std::uint32_t col, std::uint32_t row,
                         std::string_view raw, const std::optional<model::CellFormat>& format) {
  const std::string k = cell_key(col, row);
  // Raw is written first. With empty raw and no stored format the key is removed, then
  // `cell_map_mut` recreates a map holding only the format.
  TABRIN_CHECK(set_raw_in(doc, cells, k, raw));
  // An absent format leaves any stored format untouched.
  if (!format) return {};
  TABRIN_TRY(const ObjId cell, cell_map_mut(doc, cells, k));
  return put_text(doc, cell, key::fmt, model::CellFormat::to_text(*format));
}

Result<void> remove_cell(Document& doc, const ObjId& cells, std::uint32_t col, std::uint32_t row) {
  const std::string k = cell_key(col, row);
  // Removing an absent key is skipped, so this call is a no-op when the cell is not there.
  if (!store::current(doc, cells, k)) return {};
  return doc.remove(cells, k);
}

Result<void> set_cell_format(Document& doc, std::size_t pos, std::uint32_t col, std::uint32_t row,
                             model::CellFormat format) {
  const auto cells = sheet_cells_map(doc, pos);
  if (!cells) return {};
  TABRIN_TRY(const ObjId cell, cell_map_mut(doc, *cells, cell_key(col, row)));
  return put_text(doc, cell, key::fmt, model::CellFormat::to_text(format));
}

// ---- Sheets ----------------------------------------------------------------------------------

Result<std::size_t> add_sheet(Document& doc, std::string_view name, std::string_view identity) {
  const auto list = sheets_list(doc);
  // Without a sheets list, 0 is returned and nothing is written.
  if (!list) return 0;
  const std::size_t n = store::length(doc, *list);
  // Inserting at index n appends after the last sheet.
  TABRIN_TRY(const ObjId sheet, insert_child_object(doc, *list, n));
  TABRIN_CHECK(fill_new_sheet(doc, sheet, name, identity, true));
  return n;
}

Result<std::size_t> add_default_sheet(Document& doc, std::string_view name) {
  return add_sheet(doc, name, "");
}

Result<std::size_t> insert_sheet(Document& doc, std::size_t pos, std::string_view name,
                                 std::string_view identity) {
  const auto list = sheets_list(doc);
  if (!list) return 0;
  // The position is clamped to the end: with 3 sheets, pos 10 inserts at 3.
  const std::size_t at = std::min(pos, store::length(doc, *list));
  TABRIN_TRY(const ObjId sheet, insert_child_object(doc, *list, at));
  TABRIN_CHECK(fill_new_sheet(doc, sheet, name, identity, true));
  return at;
}

Result<bool> delete_sheet(Document& doc, std::size_t pos) {
  const auto list = sheets_list(doc);
  if (!list) return false;
  const std::size_t n = store::length(doc, *list);
  // The last remaining sheet and out-of-range positions are left alone, reported as false rather
  // than as an error.
  if (n < 2 || pos >= n) return false;
  TABRIN_CHECK(doc.remove(*list, pos));
  return true;
}

Result<void> rename_sheet(Document& doc, std::size_t pos, std::string_view name) {
  const auto sheet = sheet_object(doc, pos);
  if (!sheet) return {};
  return put_text(doc, *sheet, key::name, name);
}

Result<void> set_sheet_color(Document& doc, std::size_t pos, std::optional<std::uint32_t> color) {
  const auto sheet = sheet_object(doc, pos);
  if (!sheet) return {};
  // An absent color removes the color key.
  if (color) return put_int(doc, *sheet, key::color, *color);
  return doc.remove(*sheet, key::color);
}

Result<void> move_sheet(Document& doc, std::size_t from, std::size_t to) {
  const std::size_t n = sheet_count(doc);
  if (from == to || from >= n || to >= n) return {};
  // Everything is read before the remove, since after it the sheet at `from` is gone and positions
  // shift.
  const SheetData data = read_sheet(doc, from, model::Currency::USD);
  const auto color = sheet_color(doc, from);
  const auto identity = sheet_resource_id(doc, from);
  const auto charts = read_charts(doc, from);
  const auto comments = read_comments(doc, from);

  const auto list = sheets_list(doc);
  if (!list) return {};
  // `to` is the final position after removal: in [A, B, C], moving 0 to 2 removes A to get [B, C],
  // then inserts at 2 to get [B, C, A].
  TABRIN_CHECK(doc.remove(*list, from));
  TABRIN_TRY(const ObjId sheet, insert_child_object(doc, *list, to));
  // A sheet without an identity is moved without one. The charts and comments maps are not made
  // here; `sheet_child_map_mut` creates them when `write_back` first puts a chart or comment.
  if (identity) TABRIN_CHECK(put_text(doc, sheet, key::resource_id, *identity));
  TABRIN_CHECK(put_text(doc, sheet, key::name, data.name));
  TABRIN_CHECK(put_child_object(doc, sheet, key::cells, ObjType::map));
  return write_back(doc, to, data, charts, comments, color);
}

Result<std::optional<std::size_t>> duplicate_sheet(Document& doc, std::size_t from,
                                                   std::string_view identity) {
  if (!sheet_object(doc, from)) return std::nullopt;
  const SheetData data = read_sheet(doc, from, model::Currency::USD);
  const auto color = sheet_color(doc, from);
  // A second copy of one sheet is "Budget copy (2)": no two sheets share a name.
  const std::string name = model::sheet_copy_name(existing_sheet_names(doc), data.name, max_sheet_name_chars);
  // The passed identity goes to `fill_new_sheet`, which falls back to the copy's object id when it
  // is empty.
  TABRIN_TRY(const std::size_t at, insert_sheet(doc, from + 1, name, identity));
  // The copy sits after the source, so the source keeps its position.
  const auto charts = read_charts(doc, from);
  const auto comments = read_comments(doc, from);
  TABRIN_CHECK(write_back(doc, at, data, charts, comments, color));
  return at;
}

// ---- Charts and comments ---------------------------------------------------------------------

Result<void> put_chart(Document& doc, std::size_t pos, const ChartRecord& chart) {
  TABRIN_TRY(const auto charts, sheet_child_map_mut(doc, pos, key::charts));
  if (!charts) return {};
  // Keyed by chart identity, so an existing chart has its title, kind and rectangle overwritten in
  // place.
  TABRIN_TRY(const ObjId map, store::get_or_create(doc, *charts, chart.chart_id, ObjType::map));
  TABRIN_CHECK(put_text(doc, map, key::title, chart.title));
  TABRIN_CHECK(put_text(doc, map, key::kind, chart.kind.to_text()));
  return put_rect(doc, map, chart.c0, chart.r0, chart.c1, chart.r1);
}

Result<void> delete_chart(Document& doc, std::size_t pos, std::string_view chart_id) {
  // Each charts map found for the sheet has the identity removed. When none is found, nothing
  // happens.
  for (const auto& map : sheet_child_map(doc, pos, key::charts)) TABRIN_CHECK(doc.remove(map, chart_id));
  return {};
}

Result<void> put_comment(Document& doc, std::size_t pos, const CommentRecord& comment) {
  TABRIN_TRY(const auto comments, sheet_child_map_mut(doc, pos, key::comments));
  if (!comments) return {};
  TABRIN_TRY(const ObjId map, store::get_or_create(doc, *comments, comment.comment_id, ObjType::map));
  TABRIN_CHECK(put_text(doc, map, key::author, comment.author));
  TABRIN_CHECK(put_text(doc, map, key::body, comment.body));
  // The resolved flag is stored as a plain boolean, not as text.
  TABRIN_CHECK(doc.put(map, key::resolved, comment.resolved));
  TABRIN_CHECK(put_rect(doc, map, comment.c0, comment.r0, comment.c1, comment.r1));
  // Replies live in a separate map, linked to their comment through `parent_id`.
  for (const auto& reply : comment.replies) TABRIN_CHECK(put_reply(doc, pos, comment.comment_id, reply));
  return {};
}

Result<void> edit_comment(Document& doc, std::size_t pos, std::string_view comment_id,
                          std::string_view body) {
  for (const auto& map : sheet_child_map(doc, pos, key::comments)) {
    // Only an identity that holds a map is edited; an unknown identity is skipped silently.
    if (const auto thread = store::object_of(store::current(doc, map, comment_id), ObjType::map)) {
      TABRIN_CHECK(put_text(doc, *thread, key::body, body));
    }
  }
  return {};
}

Result<void> set_comment_resolved(Document& doc, std::size_t pos, std::string_view comment_id,
                                  bool resolved) {
  for (const auto& map : sheet_child_map(doc, pos, key::comments)) {
    if (const auto thread = store::object_of(store::current(doc, map, comment_id), ObjType::map)) {
      TABRIN_CHECK(doc.put(*thread, key::resolved, resolved));
    }
  }
  return {};
}

Result<void> delete_comment(Document& doc, std::size_t pos, std::string_view comment_id) {
  for (const auto& map : sheet_child_map(doc, pos, key::comments)) TABRIN_CHECK(doc.remove(map, comment_id));
  // Replies are not nested under their comment, so deleting one means scanning every reply and
  // removing those whose `parent_id` matches.
  for (const auto& map : sheet_child_map(doc, pos, key::comment_replies)) {
    auto keys = doc.keys(map);
    if (!keys) continue;
    for (const auto& k : *keys) {
      const auto reply = store::object_of(store::current(doc, map, k), ObjType::map);
      if (reply && get_text(doc, *reply, key::parent_id) == comment_id) TABRIN_CHECK(doc.remove(map, k));
    }
  }
  return {};
}

Result<void> put_reply(Document& doc, std::size_t pos, std::string_view parent_id, const ReplyRecord& reply) {
  TABRIN_TRY(const auto replies, sheet_child_map_mut(doc, pos, key::comment_replies));
  if (!replies) return {};
  // Keyed by reply identity; rewriting a reply also rewrites its parent link.
  TABRIN_TRY(const ObjId map, store::get_or_create(doc, *replies, reply.reply_id, ObjType::map));
  TABRIN_CHECK(put_text(doc, map, key::parent_id, parent_id));
  TABRIN_CHECK(put_text(doc, map, key::author, reply.author));
  return put_text(doc, map, key::body, reply.body);
}

// ---- Settings --------------------------------------------------------------------------------

Result<void> set_doc_settings(Document& doc, const DocSettings& settings) {
  const auto map = settings_map(doc);
  if (!map) return {};
  // Each field that is present is written and each absent one is removed, so the stored settings
  // match `settings` exactly. Settings holding only a currency remove both date_format and
  // time_format.
  if (settings.currency) {
    TABRIN_CHECK(put_text(doc, *map, key::currency, model::Currency::code(*settings.currency)));
  } else {
    TABRIN_CHECK(doc.remove(*map, key::currency));
  }
  if (settings.date_format) {
    TABRIN_CHECK(put_text(doc, *map, key::date_format, model::date_format_name(*settings.date_format)));
  } else {
    TABRIN_CHECK(doc.remove(*map, key::date_format));
  }
  if (settings.time_format) {
    return put_text(doc, *map, key::time_format, model::time_format_name(*settings.time_format));
  }
  return doc.remove(*map, key::time_format);
}

}  // namespace tabrin::doc
