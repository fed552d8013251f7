// The search provider the runtime's search thread queries: the workbook's catalog, and the way
// back from a chosen cell hit to its cell resource. It only reads the shared search handles; its
// searches wait while the catalog is being filled on its own thread.
#pragma once

#include "search/workbook_index.hpp"
#include "vorn_ui/search.hpp"

namespace tabrin::search {

class WorkbookSearchProvider final : public vorn_ui::search::SearchProvider {
 public:
  static constexpr std::size_t kDefaultLimit = 256;

  explicit WorkbookSearchProvider(SearchHandles handles) : handles_(std::move(handles)) {}

  std::string name() const override;
  // The number of entries; the other figures are left at zero.
  std::optional<vorn_ui::search::SearchStats> stats() const override;
  bool cursor_is_current(std::uint64_t revision) const override;
  std::vector<vorn_ui::search::SearchResult> search(std::string_view query) const override;
  std::vector<vorn_ui::search::SearchResult> search_limited(std::string_view query,
                                                            std::size_t limit) const override;
  vorn_ui::search::QueryPage query_page(std::string_view query, std::size_t offset,
                                        std::size_t limit) const override;
  // The cell resource of a cell hit whose address is still the one the last refresh entered;
  // none for sheet hits and for cells that are gone.
  std::optional<vorn_actions::Resource> resolve(const vorn_actions::ActionAddress& address) const override;

 private:
  SearchHandles handles_;
};

}  // namespace tabrin::search
