/*
 * Adapts the workbook's cell catalog to the UI search interface. The name, stats and cursor checks
 * go straight to the catalog. The three query methods first block on the fill handle and then ask
 * the catalog. resolve maps an action address back to a cell resource through the cell map. The
 * catalog, the fill handle and the cell map are all reached through handles_.
 */
#include "search/workbook_search_provider.hpp"

#include <mutex>

#include "actions/resource_tree.hpp"

namespace tabrin::search {

std::string WorkbookSearchProvider::name() const { return std::string(kCatalogName); }

std::optional<vorn_ui::search::SearchStats> WorkbookSearchProvider::stats() const {
  vorn_ui::search::SearchStats out;
  // When the catalog has no stats, entries keeps its default, so stats() still returns a value
  // rather than nullopt.
  if (auto s = handles_.catalog.stats()) out.entries = s->entries;
  return out;
}

bool WorkbookSearchProvider::cursor_is_current(std::uint64_t revision) const {
  return handles_.catalog.cursor_is_current(revision);
}

// Searches wait while the catalog fills on its own thread, so that no answer misses cells that
// are merely not entered yet; this runs on the runtime's search thread, never the window's.
std::vector<vorn_ui::search::SearchResult> WorkbookSearchProvider::search(std::string_view query) const {
  handles_.fill->wait();
  // A plain search is search_limited with kDefaultLimit, so the two give the same answer for that
  // limit.
  return handles_.catalog.search_limited(query, kDefaultLimit);
}

std::vector<vorn_ui::search::SearchResult> WorkbookSearchProvider::search_limited(
    std::string_view query, std::size_t limit) const {
  handles_.fill->wait();
  return handles_.catalog.search_limited(query, limit);
}

vorn_ui::search::QueryPage WorkbookSearchProvider::query_page(std::string_view query,
                                                             std::size_t offset,
                                                             std::size_t limit) const {
  handles_.fill->wait();
  return handles_.catalog.query_page(query, offset, limit);
}

std::optional<vorn_actions::Resource> WorkbookSearchProvider::resolve(
    const vorn_actions::ActionAddress& address) const {
  std::optional<CellTarget> cell;
  {
    // The shared lock is held only while the target is copied out; the address check and the
    // resource build below run unlocked on that copy.
    std::shared_lock lock(handles_.cells->mutex);
    auto it = handles_.cells->cells.find(address.resource_id);
    if (it != handles_.cells->cells.end()) cell = it->second;
  }
  if (!cell) return std::nullopt;
  // The stored sheet, column and row must rebuild exactly the address asked for; a known id whose
  // cell now maps to a different address resolves to nullopt.
  if (actions::open_cell_address(cell->sheet_id, cell->col, cell->row) != address) return std::nullopt;
  return actions::cell_resource(cell->sheet_id, cell->col, cell->row);
}

}  // namespace tabrin::search
