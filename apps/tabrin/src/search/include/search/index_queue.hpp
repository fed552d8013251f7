// Catalog edits waiting to be entered. A commit that changes many shown values (a typed number
// that a long chain of formulas reads) would otherwise enter every changed cell before its frame
// is painted; instead the commit queues its edits here and the frame update enters them a slice
// at a time, oldest first, through IndexEdit. Entering them in the order they were made gives the
// catalog, the key set and the cell map exactly the state that entering them at once gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/workbook_index.hpp"

namespace tabrin::search {

class IndexQueue {
 public:
  // The edit sink of refresh_index and refresh_cells.
  void enter_sheet(std::string_view sheet_id, std::string_view name);
  void enter_cell(std::string_view sheet_id, std::string_view sheet_name, std::uint32_t col, std::uint32_t row,
                  std::string_view raw, std::string_view shown);
  void drop_sheet(std::string_view sheet_id);
  void drop_cell(std::string_view sheet_id, std::uint32_t col, std::uint32_t row);
  void finish() {}

  bool empty() const { return next_ == edits_.size(); }
  std::size_t size() const { return edits_.size() - next_; }
  // Enters up to `max` waiting edits, oldest first, as one IndexEdit. Returns how many remain.
  std::size_t apply(SearchHandles& handles, std::size_t max);
  std::size_t apply_all(SearchHandles& handles) { return apply(handles, size()); }

 private:
  enum class Kind : std::uint8_t { EnterSheet, EnterCell, DropSheet, DropCell };
  struct Edit {
    Kind kind;
    std::uint32_t col = 0;
    std::uint32_t row = 0;
    std::string sheet_id;
    std::string name;
    std::string raw;
    std::string shown;
  };
  std::vector<Edit> edits_;
  std::size_t next_ = 0;  // edits before this one are entered
};

}  // namespace tabrin::search
