// The workbook's search catalog "Tabrin": an entry for every sheet and for every cell with input,
// each of which opens its resource, refreshed from the shell's sheet records on every commit.
// The catalog, the set of keys entered by the last refresh and the map from a cell entry's key
// to its cell are shared with the providers the runtime's search thread uses, each behind its own
// lock. A refresh enters everything again (unchanged entries leave the catalog untouched) and
// removes only the keys that disappeared, so keys stay stable while sheets and cells stay.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
};

// Entry builders: the key is the entry's "open" action address; no detail.
vorn_ui::search::SearchResult sheet_entry(std::string_view group, std::string title,
                                          const vorn_actions::ActionAddress& open);
vorn_ui::search::SearchResult cell_entry(std::string_view group, std::string title,
                                         const vorn_actions::ActionAddress& open);
// The detail of a cell entry: the raw input when the shown text is empty or the same, else
// "{shown} · {raw}".
std::string cell_detail(std::string_view raw, std::string_view shown);

// One refresh: sheets and cells are entered in order, then the keys that disappeared are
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

// Rebuilds the catalog from sheet records: per sheet, in order, its `id`, `name` and `cells`
// (each with `col`, `row`, `raw` and the shown text `display`).
template <class Records>
void rebuild_index(SearchHandles& handles, const Records& records) {
  IndexRefresh refresh(handles);
  for (const auto& sheet : records) {
    refresh.add_sheet(sheet.id, sheet.name);
    for (const auto& cell : sheet.cells) {
      refresh.add_cell(sheet.id, sheet.name, cell.col, cell.row, cell.raw, cell.display);
    }
  }
  refresh.finish();
}

template <class Records>
SearchHandles new_workbook_index(const Records& records) {
  SearchHandles handles;
  rebuild_index(handles, records);
  return handles;
}

}  // namespace tabrin::search
