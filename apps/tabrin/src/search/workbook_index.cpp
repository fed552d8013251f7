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

std::string cell_detail(std::string_view raw, std::string_view shown) {
  if (shown.empty() || shown == raw) return std::string(raw);
  return fmt::format("{} \u00b7 {}", shown, raw);
}

void IndexRefresh::add_sheet(std::string_view sheet_id, std::string_view name) {
  const auto open = actions::open_sheet_address(sheet_id);
  std::string key = open.resource_id;
  handles_.catalog.upsert(key, name, sheet_entry(kSheetGroup, std::string(name), open));
  keys_.insert(std::move(key));
}

void IndexRefresh::add_cell(std::string_view sheet_id, std::string_view sheet_name,
                            std::uint32_t col, std::uint32_t row, std::string_view raw,
                            std::string_view shown) {
  const auto open = actions::open_cell_address(sheet_id, col, row);
  const std::string a1 = model::cell_ref_text(col, row);
  std::string title = fmt::format("{}!{}", sheet_name, a1);
  text_.clear();
  text_.append(a1).push_back('\0');
  text_.append(title).push_back('\0');
  text_.append(raw).push_back('\0');
  text_.append(shown);
  handles_.catalog.upsert(open.resource_id, text_,
                          cell_entry(kCellGroup, std::move(title), open).with_detail(cell_detail(raw, shown)));
  keys_.insert(open.resource_id);
  cells_.insert_or_assign(open.resource_id, CellTarget{std::string(sheet_id), col, row});
}

void IndexRefresh::finish() {
  {
    std::unique_lock lock(handles_.keys->mutex);
    for (const auto& key : handles_.keys->keys) {
      if (!keys_.contains(key)) handles_.catalog.remove(key);
    }
    handles_.keys->keys = std::move(keys_);
  }
  {
    std::unique_lock lock(handles_.cells->mutex);
    handles_.cells->cells = std::move(cells_);
  }
  keys_ = {};
  cells_ = {};
}

}  // namespace tabrin::search
