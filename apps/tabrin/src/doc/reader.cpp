/*
 * Reads the workbook tree under "wb" into sheet names, colours, identities, settings, cells,
 * charts and comment threads. Two routes reach a sheet. The creating accessors go through
 * store::get_or_create and can write "wb", "sheets", "settings" or "cells", while the existing_*
 * helpers only look and answer none. Each reader that takes a sheet position walks from the root
 * again on every call, so loops over sheets repeat that walk for each position. Bad entries are
 * filtered out rather than reported: a wrong-typed or missing field drops the entry, and an
 * identity repeated across concurrent maps keeps the first one seen.
 */
#include "doc/reader.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "doc/store.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::doc {

using automerge::ObjType;

namespace {

// The read-only path to the sheet list: none when "wb" is not a map or "sheets" not a list.
std::optional<ObjId> existing_sheets_list(const Document& doc) {
  // Uses store::current, never get_or_create, so a const Document suffices and nothing is
  // replaced.
  const auto wb = store::object_of(store::current(doc, ObjId::root(), key::workbook), ObjType::map);
  if (!wb) return std::nullopt;
  return store::object_of(store::current(doc, *wb, key::sheets), ObjType::list);
}

std::optional<ObjId> existing_sheet_object(const Document& doc, std::size_t pos) {
  const auto list = existing_sheets_list(doc);
  if (!list) return std::nullopt;
  // An entry that is not a map reads as no sheet, just as an out-of-range position does.
  return store::object_of(store::current(doc, *list, pos), ObjType::map);
}

// Any numeric scalar counts, converted by scalar_integer; a string such as "2" does not.
std::optional<std::int64_t> get_integer(const Document& doc, const ObjId& obj, std::string_view k) {
  const auto s = store::scalar_at(doc, obj, k);
  return s ? scalar_integer(*s) : std::nullopt;
}

std::optional<std::uint32_t> get_coordinate(const Document& doc, const ObjId& obj, std::string_view k) {
  const auto s = store::scalar_at(doc, obj, k);
  return s ? scalar_coordinate(*s) : std::nullopt;
}

std::vector<std::string> map_keys(const Document& doc, const ObjId& obj) {
  auto keys = doc.keys(obj);
  // A failed key listing reads as a map without keys.
  return keys ? std::move(*keys) : std::vector<std::string>{};
}

// The corners as stored, which need not be in order.
std::optional<model::CellRect> get_rect(const Document& doc, const ObjId& obj) {
  const auto c0 = get_coordinate(doc, obj, key::c0);
  const auto r0 = get_coordinate(doc, obj, key::r0);
  const auto c1 = get_coordinate(doc, obj, key::c1);
  const auto r1 = get_coordinate(doc, obj, key::r1);
  // One missing, non-numeric or out-of-range corner drops the whole rectangle, and with it the
  // chart or thread.
  if (!c0 || !r0 || !c1 || !r1) return std::nullopt;
  return model::CellRect{*c0, *r0, *c1, *r1};
}

}  // namespace

// ---- Accessors -------------------------------------------------------------------------------

namespace {

// The accessors answer "no such object" for a store that refuses to create one; the writers that
// go through them then have nothing to write to.
std::optional<ObjId> created(automerge::Result<ObjId> id) {
  // The store's error is dropped here; callers only see that no object came back.
  if (!id) return std::nullopt;
  return std::move(*id);
}

}  // namespace

std::optional<ObjId> workbook_map(Document& doc) {
  // A "wb" holding anything but a map is replaced by a new empty map, and its old value is lost.
  // This is why workbook_shape_problem must run before any creating accessor.
  return created(store::get_or_create(doc, ObjId::root(), key::workbook, ObjType::map));
}

std::optional<ObjId> sheets_list(Document& doc) {
  // Calls workbook_map first, so reaching the list may also create or replace "wb".
  const auto wb = workbook_map(doc);
  if (!wb) return std::nullopt;
  return created(store::get_or_create(doc, *wb, key::sheets, ObjType::list));
}

std::optional<ObjId> settings_map(Document& doc) {
  const auto wb = workbook_map(doc);
  if (!wb) return std::nullopt;
  return created(store::get_or_create(doc, *wb, key::settings, ObjType::map));
}

std::optional<ObjId> sheet_object(Document& doc, std::size_t pos) {
  const auto list = sheets_list(doc);
  if (!list) return std::nullopt;
  // The sheet itself is never created; only "wb" and "sheets" can be.
  return store::object_of(store::current(doc, *list, pos), ObjType::map);
}

std::optional<ObjId> sheet_cells_map(Document& doc, std::size_t pos) {
  const auto sheet = sheet_object(doc, pos);
  if (!sheet) return std::nullopt;
  // Creates "cells" in an existing sheet, replacing a non-map value found there.
  return created(store::get_or_create(doc, *sheet, key::cells, ObjType::map));
}

std::vector<ObjId> child_object(const Document& doc, const ObjId& obj, std::string_view k) {
  std::vector<ObjId> maps;
  // get_all returns every concurrent value of the key, so a key edited concurrently can yield
  // several maps. Scalars among them are skipped.
  auto values = doc.get_all(obj, k);
  if (!values) return maps;
  for (const auto& value : *values) {
    const auto* ref = value.object();
    if (ref != nullptr && ref->type == ObjType::map) maps.push_back(ref->id);
  }
  return maps;
}

std::vector<ObjId> sheet_child_map(Document& doc, std::size_t pos, std::string_view k) {
  const auto sheet = sheet_object(doc, pos);
  if (!sheet) return {};
  return child_object(doc, *sheet, k);
}

std::optional<std::string> get_text(const Document& doc, const ObjId& obj, std::string_view k) {
  const auto value = store::current(doc, obj, k);
  if (!value) return std::nullopt;
  // Only a string scalar counts; a number under the key is not converted to text.
  if (const auto* s = value->as_string()) return *s;
  return std::nullopt;
}

// ---- Sheet list ------------------------------------------------------------------------------

std::size_t sheet_count(Document& doc) {
  const auto list = sheets_list(doc);
  // Takes the list's length after sheets_list may have created it. An unreadable length also gives
  // 0.
  return list ? store::length(doc, *list) : 0;
}

std::size_t existing_sheet_count(const Document& doc) {
  const auto list = existing_sheets_list(doc);
  return list ? store::length(doc, *list) : 0;
}

bool has_no_sheets(Document& doc) {
  return sheet_count(doc) == 0;
}

namespace {

// What a stored value is, for the message: "a string", "a list", ...
std::string value_kind(const automerge::Value& value) {
  // Objects name their type through automerge::to_string. Every scalar kind not listed below, such
  // as Int, Uint, F64, Counter or Timestamp, reads as "a number".
  if (const auto* object = value.object()) return fmt::format("a {}", automerge::to_string(object->type));
  return std::visit(
      [](const auto& scalar) -> std::string {
        using T = std::decay_t<decltype(scalar)>;
        if constexpr (std::is_same_v<T, std::string>) return "a string";
        if constexpr (std::is_same_v<T, bool>) return "a boolean";
        if constexpr (std::is_same_v<T, automerge::Null>) return "null";
        if constexpr (std::is_same_v<T, automerge::Bytes>) return "bytes";
        if constexpr (std::is_same_v<T, automerge::UnknownValue>) return "a value of an unknown type";
        return "a number";
      },
      *value.scalar());
}

}  // namespace

std::optional<std::string> workbook_shape_problem(const Document& doc) {
  const auto wb = store::current(doc, ObjId::root(), key::workbook);
  // A missing "wb" is an empty workbook, not a problem; the same holds for a missing "sheets"
  // below.
  if (!wb) return std::nullopt;
  const auto wb_map = store::object_of(wb, ObjType::map);
  // The message names the key and the kind found, e.g. a string under "wb" gives "\"wb\" holds a
  // string where the workbook map belongs".
  if (!wb_map)
    return fmt::format("\"{}\" holds {} where the workbook map belongs", key::workbook, value_kind(*wb));
  const auto sheets = store::current(doc, *wb_map, key::sheets);
  if (!sheets) return std::nullopt;
  const auto list = store::object_of(sheets, ObjType::list);
  if (!list)
    return fmt::format("\"{}\" holds {} where the sheet list belongs", key::sheets, value_kind(*sheets));
  // Every entry must be a sheet map: one that is not would open as a sheet without an identity,
  // which refuses every edit, and the next save would keep it so.
  const std::size_t n = store::length(doc, *list);
  for (std::size_t pos = 0; pos < n; ++pos) {
    // An entry that cannot be read is reported as holding "nothing".
    const auto entry = store::current(doc, *list, pos);
    if (store::object_of(entry, ObjType::map)) continue;
    return fmt::format("\"{}\" holds {} at position {} where a sheet map belongs", key::sheets,
                       entry ? value_kind(*entry) : std::string("nothing"), pos);
  }
  return std::nullopt;
}

std::vector<std::string> sheet_names(Document& doc) {
  const std::size_t n = sheet_count(doc);
  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t pos = 0; pos < n; ++pos) {
    std::optional<std::string> name;
    if (const auto sheet = sheet_object(doc, pos)) name = get_text(doc, *sheet, key::name);
    // A position whose entry is not a map falls back as well. Because the number is pos + 1, the
    // first sheet shows as "Sheet1".
    names.push_back(name && !name->empty() ? std::move(*name) : fmt::format("Sheet{}", pos + 1));
  }
  return names;
}

std::vector<std::string> existing_sheet_names(const Document& doc) {
  const std::size_t n = existing_sheet_count(doc);
  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t pos = 0; pos < n; ++pos) {
    std::optional<std::string> name;
    if (const auto sheet = existing_sheet_object(doc, pos)) name = get_text(doc, *sheet, key::name);
    names.push_back(name && !name->empty() ? std::move(*name) : fmt::format("Sheet{}", pos + 1));
  }
  return names;
}

std::optional<std::uint32_t> sheet_color(Document& doc, std::size_t pos) {
  const auto sheet = sheet_object(doc, pos);
  if (!sheet) return std::nullopt;
  // A colour is any numeric scalar truncated to 32 bits by scalar_color; a string or a boolean
  // reads as no colour.
  const auto s = store::scalar_at(doc, *sheet, key::color);
  return s ? scalar_color(*s) : std::nullopt;
}

std::vector<std::optional<std::uint32_t>> sheet_colors(Document& doc) {
  const std::size_t n = sheet_count(doc);
  std::vector<std::optional<std::uint32_t>> colors;
  colors.reserve(n);
  // Each position calls sheet_color, which walks from the root again.
  for (std::size_t pos = 0; pos < n; ++pos) colors.push_back(sheet_color(doc, pos));
  return colors;
}

std::size_t active_sheet(Document& doc) {
  const std::size_t n = sheet_count(doc);
  if (n == 0) return 0;
  const auto wb = workbook_map(doc);
  const auto active = wb ? get_integer(doc, *wb, key::active) : std::nullopt;
  if (!active || *active <= 0) return 0;
  // Values past the end are clamped: with 3 sheets, "active" = 7 gives 2.
  return std::min(static_cast<std::uint64_t>(*active), static_cast<std::uint64_t>(n - 1));
}

std::optional<std::string> sheet_resource_id(const Document& doc, std::size_t pos) {
  const auto sheet = existing_sheet_object(doc, pos);
  if (!sheet) return std::nullopt;
  // A text "resource_id" wins; otherwise the sheet map's object identifier, in its string form,
  // serves as the identity.
  if (auto id = get_text(doc, *sheet, key::resource_id)) return id;
  return sheet->to_string();
}

std::optional<std::size_t> sheet_index_by_id(const Document& doc, std::string_view id) {
  const std::size_t n = existing_sheet_count(doc);
  for (std::size_t pos = 0; pos < n; ++pos) {
    // An optional holding no identity never equals `id`. The first match wins, so a repeated
    // identity resolves to the earlier sheet.
    if (sheet_resource_id(doc, pos) == id) return pos;
  }
  return std::nullopt;
}

// ---- Settings and content --------------------------------------------------------------------

DocSettings doc_settings(Document& doc) {
  DocSettings settings;
  // Goes through settings_map, so reading the settings creates "settings", or replaces a non-map
  // value there.
  const auto map = settings_map(doc);
  if (!map) return settings;
  // Only text values are read; a field whose value is missing or not text keeps its
  // default-constructed value.
  if (const auto code = get_text(doc, *map, key::currency))
    settings.currency = model::Currency::from_code(*code);
  if (const auto text = get_text(doc, *map, key::date_format))
    settings.date_format = model::date_format_from_name(*text);
  if (const auto text = get_text(doc, *map, key::time_format))
    settings.time_format = model::time_format_from_name(*text);
  return settings;
}

SheetData read_sheet(Document& doc, std::size_t pos, model::Currency default_currency) {
  SheetData data;
  const auto sheet = sheet_object(doc, pos);
  if (!sheet) return data;
  data.name = get_text(doc, *sheet, key::name).value_or(std::string{});
  // Reads "cells" with store::current instead of sheet_cells_map, so a sheet without cells is not
  // given a cells map.
  const auto cells = store::object_of(store::current(doc, *sheet, key::cells), ObjType::map);
  if (!cells) return data;
  for (const auto& k : map_keys(doc, *cells)) {
    const auto coord = parse_cell_key(k);
    // Keys that are not two decimal numbers joined by a comma are skipped.
    if (!coord) continue;
    const auto cell = store::object_of(store::current(doc, *cells, k), ObjType::map);
    if (!cell) continue;
    if (auto raw = get_text(doc, *cell, key::raw); raw && !raw->empty()) {
      // Keys such as "7,1" and "07,1" share a coordinate, and insert_or_assign lets the one listed
      // later win.
      data.raw.insert_or_assign(*coord, std::move(*raw));
    }
    if (const auto fmt = get_text(doc, *cell, key::fmt)) {
      const auto format = model::CellFormat::parse_with_currency(*fmt, default_currency);
      // A format that parses as general is left out, so `formats` only holds cells whose format
      // matters.
      if (format != model::CellFormat::general()) data.formats.insert_or_assign(*coord, format);
    }
  }
  return data;
}

std::optional<std::string> cell_raw(Document& doc, std::size_t pos, std::uint32_t col, std::uint32_t row) {
  const auto cells = sheet_cells_map(doc, pos);
  if (!cells) return std::nullopt;
  const auto cell = store::object_of(store::current(doc, *cells, cell_key(col, row)), ObjType::map);
  if (!cell) return std::nullopt;
  // Unlike read_sheet, an empty "raw" comes back as an empty string rather than none.
  return get_text(doc, *cell, key::raw);
}

namespace {

// The maps under `k` of a sheet map; none without a sheet.
std::vector<ObjId> child_maps_of(const Document& doc, const std::optional<ObjId>& sheet, std::string_view k) {
  return sheet ? child_object(doc, *sheet, k) : std::vector<ObjId>{};
}

std::vector<ChartRecord> charts_of(const Document& doc, const std::optional<ObjId>& sheet) {
  std::vector<ChartRecord> charts;
  std::set<std::string> seen;
  // Maps come in the order get_all returns them, and keys within each map in the order the store
  // lists them.
  for (const auto& map : child_maps_of(doc, sheet, key::charts)) {
    for (auto& id : map_keys(doc, map)) {
      // The first map holding an identity decides, even when its entry is unusable.
      if (!seen.insert(id).second) continue;
      const auto chart = store::object_of(store::current(doc, map, id), ObjType::map);
      if (!chart) continue;
      auto title = get_text(doc, *chart, key::title);
      const auto kind_text = get_text(doc, *chart, key::kind);
      const auto kind = kind_text ? ChartKind::parse(*kind_text) : ChartKind{ChartKind::invalid};
      const auto rect = get_rect(doc, *chart);
      // A chart needs a text title, a kind that parse accepts and four corners. Without any of
      // these it is left out, but its identity stays in `seen`.
      if (!title || !kind.is_valid() || !rect) continue;
      charts.push_back(
          ChartRecord{std::move(id), std::move(*title), rect->c0, rect->r0, rect->c1, rect->r1, kind});
    }
  }
  // Sorted by byte-wise comparison of chart_id, so the result does not depend on store order.
  std::sort(charts.begin(), charts.end(),
            [](const ChartRecord& a, const ChartRecord& b) { return a.chart_id < b.chart_id; });
  return charts;
}

std::vector<CommentRecord> comments_of(const Document& doc, const std::optional<ObjId>& sheet) {
  std::map<std::string, CommentRecord> threads;  // kept threads by identity
  std::set<std::string> seen;
  for (const auto& map : child_maps_of(doc, sheet, key::comments)) {
    for (auto& id : map_keys(doc, map)) {
      // As for charts, the first comments map that lists an identity decides.
      if (!seen.insert(id).second) continue;
      const auto thread = store::object_of(store::current(doc, map, id), ObjType::map);
      if (!thread) continue;
      const auto resolved_value = store::scalar_at(doc, *thread, key::resolved);
      // Only a boolean true marks a thread resolved; a missing or non-boolean value reads as
      // false.
      const auto* resolved = resolved_value ? std::get_if<bool>(&*resolved_value) : nullptr;
      auto author = get_text(doc, *thread, key::author);
      auto body = get_text(doc, *thread, key::body);
      const auto rect = get_rect(doc, *thread);
      if (!author || !body || !rect) continue;
      CommentRecord record{id,       std::move(*author), std::move(*body),
                           {},       rect->c0,           rect->r0,
                           rect->c1, rect->r1,           resolved != nullptr && *resolved};
      // Replies nested in the thread's own "replies" map are gathered first. A reply lacking a
      // text author or body is left out.
      if (const auto nested = store::object_of(store::current(doc, *thread, key::replies), ObjType::map)) {
        for (auto& reply_id : map_keys(doc, *nested)) {
          const auto reply = store::object_of(store::current(doc, *nested, reply_id), ObjType::map);
          if (!reply) continue;
          auto reply_author = get_text(doc, *reply, key::author);
          auto reply_body = get_text(doc, *reply, key::body);
          if (!reply_author || !reply_body) continue;
          record.replies.push_back(
              ReplyRecord{std::move(reply_id), std::move(*reply_author), std::move(*reply_body)});
        }
      }
      // Kept by identity so that the flat replies below can find their thread through parent_id.
      threads.emplace(std::move(id), std::move(record));
    }
  }
  std::set<std::string> seen_replies;
  for (const auto& map : child_maps_of(doc, sheet, key::comment_replies)) {
    for (auto& id : map_keys(doc, map)) {
      if (!seen_replies.insert(id).second) continue;
      const auto reply = store::object_of(store::current(doc, map, id), ObjType::map);
      if (!reply) continue;
      const auto parent = get_text(doc, *reply, key::parent_id);
      auto author = get_text(doc, *reply, key::author);
      auto body = get_text(doc, *reply, key::body);
      if (!parent || !author || !body) continue;
      const auto thread = threads.find(*parent);
      // A reply whose parent is not a kept thread, whether missing or dropped above, is left out.
      if (thread == threads.end()) continue;
      thread->second.replies.push_back(ReplyRecord{std::move(id), std::move(*author), std::move(*body)});
    }
  }
  std::vector<CommentRecord> result;
  result.reserve(threads.size());
  for (auto& [id, record] : threads) {  // std::map: already sorted by identity bytes
    // stable_sort keeps replies with equal identities in the order they were gathered, with nested
    // ones before flat ones.
    std::stable_sort(record.replies.begin(), record.replies.end(),
                     [](const ReplyRecord& a, const ReplyRecord& b) { return a.reply_id < b.reply_id; });
    result.push_back(std::move(record));
  }
  return result;
}

}  // namespace

// Both go through sheet_object, so they may create "wb" and "sheets". sheet_content_reaches
// instead calls charts_of and comments_of on the read-only path.
std::vector<ChartRecord> read_charts(Document& doc, std::size_t pos) { return charts_of(doc, sheet_object(doc, pos)); }

std::vector<CommentRecord> read_comments(Document& doc, std::size_t pos) {
  return comments_of(doc, sheet_object(doc, pos));
}

bool sheet_content_reaches(const Document& doc, std::size_t pos, bool rows, std::uint32_t line) {
  const auto sheet = existing_sheet_object(doc, pos);
  if (!sheet) return false;
  // Example for rows with line = 10: a chart spanning rows 3 to 12 reaches it, while one spanning
  // rows 3 to 9 does not.
  const auto reaches = [&](std::uint32_t col, std::uint32_t row) { return (rows ? row : col) >= line; };
  if (const auto cells = store::object_of(store::current(doc, *sheet, key::cells), ObjType::map)) {
    for (const auto& k : map_keys(doc, *cells)) {
      const auto coord = parse_cell_key(k);
      // The key is tested before the cell is read, so cells before the line need no lookup.
      if (!coord || !reaches(coord->col, coord->row)) continue;
      const auto cell = store::object_of(store::current(doc, *cells, k), ObjType::map);
      if (!cell) continue;
      // What read_sheet returns: a non-empty input, or a format that does not read as general.
      if (const auto raw = get_text(doc, *cell, key::raw); raw && !raw->empty()) return true;
      if (const auto fmt = get_text(doc, *cell, key::fmt);
          fmt && model::CellFormat::parse_with_currency(*fmt, model::Currency::USD) != model::CellFormat::general()) {
        return true;
      }
    }
  }
  for (const auto& chart : charts_of(doc, sheet)) {
    // Either corner counts, since stored corners need not be in order.
    if (reaches(chart.c0, chart.r0) || reaches(chart.c1, chart.r1)) return true;
  }
  for (const auto& thread : comments_of(doc, sheet)) {
    if (reaches(thread.c0, thread.r0) || reaches(thread.c1, thread.r1)) return true;
  }
  return false;
}

}  // namespace tabrin::doc
