/*
 * Builds the catalog entries for sheets and cells, each keyed by the resource id of its open
 * action address, and applies them through two writers. IndexRefresh records every key of a full
 * pass; its finish removes the keys that were not seen again and replaces the cell map. IndexEdit
 * records the keys it entered and dropped, and its finish edits the key set and the cell map in
 * place. Both writers upsert to the catalog at once, while the key set and the cell map change
 * only in finish, each under its own write lock.
 */
#include "search/workbook_index.hpp"

#include <fmt/format.h>

#include <mutex>

#include "actions/resource_tree.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::search {

using vorn_ui::search::SearchResult;

SearchResult sheet_entry(std::string_view group, std::string title,
                         const vorn_actions::ActionAddress& open) {
  return SearchResult(SearchResult::action_key(open), std::string(group), std::move(title));
}

SearchResult cell_entry(std::string_view group, std::string title,
                        const vorn_actions::ActionAddress& open) {
  return SearchResult(SearchResult::action_key(open), std::string(group), std::move(title));
}

// For example, raw "=A1*2" shown as "4" gives "4 · =A1*2", and raw "hi" gives "hi" when it is
// shown as "hi" or shown empty.
std::string cell_detail(std::string_view raw, std::string_view shown) {
  if (shown.empty() || shown == raw) return std::string(raw);
  return fmt::format("{} \u00b7 {}", shown, raw);
}

void IndexRefresh::add_sheet(std::string_view sheet_id, std::string_view name) {
  const auto open = actions::open_sheet_address(sheet_id);
  std::string key = open.resource_id;
  // A sheet's search text is its name alone.
  handles_.catalog.upsert(key, name, sheet_entry(kSheetGroup, std::string(name), open));
  keys_.insert(std::move(key));
}

namespace {

// A cell's key, its search text (A1 reference, title, raw input and shown value, separated by
// U+0000, built in `text`) and its entry.
struct CellEntryParts {
  vorn_actions::ActionAddress open;
  SearchResult entry;
};

CellEntryParts make_cell_entry(std::string_view sheet_id, std::string_view sheet_name, std::uint32_t col,
                               std::uint32_t row, std::string_view raw, std::string_view shown, std::string& text) {
  auto open = actions::open_cell_address(sheet_id, col, row);
  const std::string a1 = model::cell_ref_text(col, row);
  std::string title = fmt::format("{}!{}", sheet_name, a1);
  // The caller's buffer is reused from cell to cell, so earlier text is cleared, and what is built
  // here holds only until the next call.
  text.clear();
  text.append(a1).push_back('\0');
  text.append(title).push_back('\0');
  text.append(raw).push_back('\0');
  text.append(shown);
  SearchResult entry = cell_entry(kCellGroup, std::move(title), open).with_detail(cell_detail(raw, shown));
  return CellEntryParts{std::move(open), std::move(entry)};
}

}  // namespace

void IndexRefresh::add_cell(std::string_view sheet_id, std::string_view sheet_name,
                            std::uint32_t col, std::uint32_t row, std::string_view raw,
                            std::string_view shown) {
  auto [open, entry] = make_cell_entry(sheet_id, sheet_name, col, row, raw, shown, text_);
  handles_.catalog.upsert(open.resource_id, text_, std::move(entry));
  keys_.insert(open.resource_id);
  // If the same cell position is added twice, the later target wins.
  cells_.insert_or_assign(open.resource_id, CellTarget{std::string(sheet_id), col, row});
}

void IndexRefresh::finish() {
  {
    std::unique_lock lock(handles_.keys->mutex);
    // Every key the previous pass entered but this one did not is taken out of the catalog; for
    // example, a deleted sheet's key is only in the old set.
    for (const auto& key : handles_.keys->keys) {
      if (!keys_.contains(key)) handles_.catalog.remove(key);
    }
    // The old set is replaced as a whole, so a key survives only by being entered again in this
    // pass.
    handles_.keys->keys = std::move(keys_);
  }
  {
    std::unique_lock lock(handles_.cells->mutex);
    handles_.cells->cells = std::move(cells_);
  }
  // Resets the moved-from members, leaving the object empty and ready for another pass.
  keys_ = {};
  cells_ = {};
}

void IndexEdit::enter_sheet(std::string_view sheet_id, std::string_view name) {
  const auto open = actions::open_sheet_address(sheet_id);
  handles_.catalog.upsert(open.resource_id, name, sheet_entry(kSheetGroup, std::string(name), open));
  entered_.push_back(open.resource_id);
}

void IndexEdit::enter_cell(std::string_view sheet_id, std::string_view sheet_name, std::uint32_t col,
                           std::uint32_t row, std::string_view raw, std::string_view shown) {
  auto [open, entry] = make_cell_entry(sheet_id, sheet_name, col, row, raw, shown, text_);
  // The catalog changes at once; the key set and the cell map wait for finish.
  handles_.catalog.upsert(open.resource_id, text_, std::move(entry));
  entered_.push_back(open.resource_id);
  cells_entered_.emplace_back(std::move(open.resource_id), CellTarget{std::string(sheet_id), col, row});
}

void IndexEdit::drop_sheet(std::string_view sheet_id) {
  // Dropping only records the key; nothing leaves the catalog until finish.
  dropped_.push_back(actions::open_sheet_address(sheet_id).resource_id);
}

void IndexEdit::drop_cell(std::string_view sheet_id, std::uint32_t col, std::uint32_t row) {
  std::string key = actions::open_cell_address(sheet_id, col, row).resource_id;
  dropped_.push_back(key);
  cells_dropped_.push_back(std::move(key));
}

void IndexEdit::finish() {
  // An edit that entered and dropped nothing takes no lock.
  if (!entered_.empty() || !dropped_.empty()) {
    std::unique_lock lock(handles_.keys->mutex);
    auto& keys = handles_.keys->keys;
    // Only keys a refresh entered are removed from the catalog, as a full rebuild does.
    for (const auto& key : dropped_) {
      if (keys.erase(key) != 0) handles_.catalog.remove(key);
    }
    for (auto& key : entered_) keys.insert(std::move(key));
  }
  if (!cells_entered_.empty() || !cells_dropped_.empty()) {
    std::unique_lock lock(handles_.cells->mutex);
    auto& cells = handles_.cells->cells;
    // Drops come before entries here too, so a position that is dropped and re-entered in one edit
    // keeps its new target.
    for (const auto& key : cells_dropped_) cells.erase(key);
    for (auto& [key, target] : cells_entered_) cells.insert_or_assign(std::move(key), std::move(target));
  }
  // The buffers are cleared so that the same IndexEdit can collect another batch.
  entered_.clear();
  dropped_.clear();
  cells_entered_.clear();
  cells_dropped_.clear();
}

}  // namespace tabrin::search
