// The workbook's search catalog "Tabrin": an entry for every sheet and for every cell with input,
// each of which opens its resource, refreshed from the shell's sheet records on every commit.
// The catalog, the set of keys entered by the last refresh and the map from a cell entry's key
// to its cell are shared with the providers the runtime's search thread uses, each behind its own
// lock. Keys stay stable while sheets and cells stay: a refresh enters only what changed and
// removes only the keys that disappeared.
//
// A full rebuild enters every sheet and cell again (unchanged entries leave the catalog untouched)
// and costs one normalisation per cell. The incremental refreshes give the catalog, the key set
// and the cell map exactly the state a full rebuild would: they skip only entries whose record is
// the same as at the refresh before (a full rebuild's upsert of those changes nothing), and they
// enter the changed ones in the order a full rebuild would, so new keys get the same entry
// numbers and searches rank the same.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/cell_ref.hpp"
#include "search/fill_gate.hpp"
#include "vorn_actions/action_spec.hpp"
#include "vorn_ui/search.hpp"

namespace tabrin::search {

inline constexpr std::string_view kCatalogName = "Tabrin";
inline constexpr std::string_view kSheetGroup = "Sheets";
inline constexpr std::string_view kCellGroup = "Sheet cells";

// The cell a cell entry stands for.
struct CellTarget {
  std::string sheet_id;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  friend bool operator==(const CellTarget&, const CellTarget&) = default;
};

struct KeySet {
  mutable std::shared_mutex mutex;
  std::unordered_set<std::string> keys;
};
struct CellMap {
  mutable std::shared_mutex mutex;
  std::unordered_map<std::string, CellTarget> cells;
};

// The shared search handles; copies share the same catalog, key set and cell map.
struct SearchHandles {
  vorn_ui::search::SearchCatalog catalog{std::string(kCatalogName)};
  std::shared_ptr<KeySet> keys = std::make_shared<KeySet>();
  std::shared_ptr<CellMap> cells = std::make_shared<CellMap>();
  // A large refresh running on its own thread (catalog_fill.hpp); the refreshes below wait for it.
  std::shared_ptr<FillGate> fill = std::make_shared<FillGate>();
};

// Entry builders: the key is the entry's "open" action address; no detail.
vorn_ui::search::SearchResult sheet_entry(std::string_view group, std::string title,
                                          const vorn_actions::ActionAddress& open);
vorn_ui::search::SearchResult cell_entry(std::string_view group, std::string title,
                                         const vorn_actions::ActionAddress& open);
// The detail of a cell entry: the raw input when the shown text is empty or the same, else
// "{shown} · {raw}".
std::string cell_detail(std::string_view raw, std::string_view shown);

// One full refresh: sheets and cells are entered in order, then the keys that disappeared are
// removed and the cell map replaced.
class IndexRefresh {
 public:
  explicit IndexRefresh(SearchHandles& handles) : handles_(handles) {}
  void add_sheet(std::string_view sheet_id, std::string_view name);
  void add_cell(std::string_view sheet_id, std::string_view sheet_name, std::uint32_t col,
                std::uint32_t row, std::string_view raw, std::string_view shown);
  void finish();

 private:
  SearchHandles& handles_;
  std::unordered_set<std::string> keys_;
  std::unordered_map<std::string, CellTarget> cells_;
  std::string text_;
};

// One incremental refresh: entries (re)entered and entries dropped, with the key set and the cell
// map edited to match at the end (the key set's write lock first, then the map's, one at a time).
class IndexEdit {
 public:
  explicit IndexEdit(SearchHandles& handles) : handles_(handles) {}
  void enter_sheet(std::string_view sheet_id, std::string_view name);
  void enter_cell(std::string_view sheet_id, std::string_view sheet_name, std::uint32_t col,
                  std::uint32_t row, std::string_view raw, std::string_view shown);
  void drop_sheet(std::string_view sheet_id);
  void drop_cell(std::string_view sheet_id, std::uint32_t col, std::uint32_t row);
  void finish();

 private:
  SearchHandles& handles_;
  std::vector<std::string> entered_;
  std::vector<std::string> dropped_;
  std::vector<std::pair<std::string, CellTarget>> cells_entered_;
  std::vector<std::string> cells_dropped_;
  std::string text_;
};

namespace detail {

template <class Cell>
bool before(const Cell& a, std::uint32_t col, std::uint32_t row) {
  return a.row != row ? a.row < row : a.col < col;
}

template <class A, class B>
bool before_pos(const A& a, const B& b) {
  return before(a, b.col, b.row);
}

// Whether two sheets of the records share an identity (their keys would collide).
template <class Records>
bool has_shared_ids(const Records& records) {
  std::unordered_set<std::string_view> seen;
  for (const auto& sheet : records)
    if (!seen.insert(sheet.id).second) return true;
  return false;
}

// One sheet that was indexed before, with the same identity: cells that are new or differ are
// entered (every cell when the name, and so every title, changed), cells that are gone dropped.
template <class Edit, class Sheet>
void edit_sheet(Edit& edit, const Sheet& before, const Sheet& after) {
  const bool renamed = before.name != after.name;
  if (renamed) edit.enter_sheet(after.id, after.name);
  auto old = before.cells.begin();
  for (const auto& cell : after.cells) {
    for (; old != before.cells.end() && before_pos(*old, cell); ++old) edit.drop_cell(before.id, old->col, old->row);
    const bool same_pos = old != before.cells.end() && old->col == cell.col && old->row == cell.row;
    if (renamed || !same_pos || old->raw != cell.raw || old->display != cell.display)
      edit.enter_cell(after.id, after.name, cell.col, cell.row, cell.raw, cell.display);
    if (same_pos) ++old;
  }
  for (; old != before.cells.end(); ++old) edit.drop_cell(before.id, old->col, old->row);
}

template <class Records>
void rebuild_index_now(SearchHandles& handles, const Records& records) {
  IndexRefresh refresh(handles);
  for (const auto& sheet : records) {
    refresh.add_sheet(sheet.id, sheet.name);
    for (const auto& cell : sheet.cells) {
      refresh.add_cell(sheet.id, sheet.name, cell.col, cell.row, cell.raw, cell.display);
    }
  }
  refresh.finish();
}

}  // namespace detail

// The edits that bring the catalog from the records it was last refreshed with (`before`) to
// `after`, handed to `edit` (an IndexEdit, or a queue of them): only what differs is entered
// (sheets added or renamed, cells added or changed), sheets and cells that are gone dropped.
// Moved sheets keep their entries. False, with nothing handed over, when two sheets of either
// list share an identity: then only a full rebuild gives the right keys.
template <class Edit, class Records>
bool refresh_edits(Edit& edit, const Records& before, const Records& after) {
  if (detail::has_shared_ids(before) || detail::has_shared_ids(after)) return false;
  std::unordered_map<std::string_view, std::size_t> old_at;
  old_at.reserve(before.size());
  for (std::size_t i = 0; i < before.size(); ++i) old_at.emplace(before[i].id, i);
  for (const auto& sheet : after) {
    const auto it = old_at.find(sheet.id);
    if (it == old_at.end()) {
      edit.enter_sheet(sheet.id, sheet.name);
      for (const auto& cell : sheet.cells) edit.enter_cell(sheet.id, sheet.name, cell.col, cell.row, cell.raw, cell.display);
      continue;
    }
    detail::edit_sheet(edit, before[it->second], sheet);
    old_at.erase(it);
  }
  for (const auto& sheet : before) {
    if (!old_at.contains(sheet.id)) continue;
    edit.drop_sheet(sheet.id);
    for (const auto& cell : sheet.cells) edit.drop_cell(sheet.id, cell.col, cell.row);
  }
  edit.finish();
  return true;
}

namespace detail {

template <class Records>
void refresh_index_now(SearchHandles& handles, const Records& before, const Records& after) {
  IndexEdit edit(handles);
  if (!refresh_edits(edit, before, after)) rebuild_index_now(handles, after);
}

}  // namespace detail

// Rebuilds the catalog from sheet records: per sheet, in order, its `id`, `name` and `cells`
// (each with `col`, `row`, `raw` and the shown text `display`, sorted by row, then column).
// While a fill runs on its own thread this only notes that the catalog is behind (as do the two
// refreshes below); the fill's owner catches up when it ends.
template <class Records>
void rebuild_index(SearchHandles& handles, const Records& records) {
  if (!handles.fill->defer()) detail::rebuild_index_now(handles, records);
}

// Brings the catalog from `before` to `after` at once (see refresh_edits); falls back to a full
// rebuild when two sheets of either list share an identity.
template <class Records>
void refresh_index(SearchHandles& handles, const Records& before, const Records& after) {
  if (!handles.fill->defer()) detail::refresh_index_now(handles, before, after);
}

// The edits that bring one sheet's entries up to date after only the cells at `touched` may have
// changed (a record otherwise the same as at the last refresh, same identity and name), handed
// to `edit`: each touched cell that has an entry in `sheet` is entered, each that has none
// dropped. `touched` is sorted by row, then column, without repeats.
template <class Edit, class Sheet>
void cell_edits(Edit& edit, const Sheet& sheet, std::span<const model::CellPos> touched) {
  auto cell = sheet.cells.begin();
  for (const model::CellPos pos : touched) {
    cell = std::lower_bound(cell, sheet.cells.end(), pos,
                            [](const auto& c, const model::CellPos& p) { return detail::before(c, p.col, p.row); });
    if (cell != sheet.cells.end() && cell->col == pos.col && cell->row == pos.row) {
      edit.enter_cell(sheet.id, sheet.name, cell->col, cell->row, cell->raw, cell->display);
    } else {
      edit.drop_cell(sheet.id, pos.col, pos.row);
    }
  }
  edit.finish();
}

// The same, entered at once (noted and left while a fill runs).
template <class Sheet>
void refresh_cells(SearchHandles& handles, const Sheet& sheet, std::span<const model::CellPos> touched) {
  if (handles.fill->defer()) return;
  IndexEdit edit(handles);
  cell_edits(edit, sheet, touched);
}

template <class Records>
SearchHandles new_workbook_index(const Records& records) {
  SearchHandles handles;
  rebuild_index(handles, records);
  return handles;
}

}  // namespace tabrin::search
