/*
 * Queued edits keep their own copies of every string, so the records a refresh read may change or
 * vanish before the edits are entered. apply replays a slice of them, in their original order,
 * through one IndexEdit, then reclaims the buffer once the queue is drained.
 */
#include "search/index_queue.hpp"

namespace tabrin::search {

void IndexQueue::enter_sheet(std::string_view sheet_id, std::string_view name) {
  edits_.push_back(Edit{Kind::EnterSheet, 0, 0, std::string(sheet_id), std::string(name), {}, {}});
}

void IndexQueue::enter_cell(std::string_view sheet_id, std::string_view sheet_name, std::uint32_t col,
                            std::uint32_t row, std::string_view raw, std::string_view shown) {
  edits_.push_back(Edit{Kind::EnterCell, col, row, std::string(sheet_id), std::string(sheet_name), std::string(raw),
                        std::string(shown)});
}

void IndexQueue::drop_sheet(std::string_view sheet_id) {
  edits_.push_back(Edit{Kind::DropSheet, 0, 0, std::string(sheet_id), {}, {}, {}});
}

void IndexQueue::drop_cell(std::string_view sheet_id, std::uint32_t col, std::uint32_t row) {
  edits_.push_back(Edit{Kind::DropCell, col, row, std::string(sheet_id), {}, {}, {}});
}

std::size_t IndexQueue::apply(SearchHandles& handles, std::size_t max) {
  IndexEdit edit(handles);
  // A max larger than what waits is clamped: with 3 edits waiting and max 10, end is next_ + 3, so
  // only those 3 are entered.
  const std::size_t end = next_ + std::min(max, size());
  for (; next_ < end; ++next_) {
    const Edit& e = edits_[next_];
    switch (e.kind) {
      case Kind::EnterSheet: edit.enter_sheet(e.sheet_id, e.name); break;
      case Kind::EnterCell: edit.enter_cell(e.sheet_id, e.name, e.col, e.row, e.raw, e.shown); break;
      case Kind::DropSheet: edit.drop_sheet(e.sheet_id); break;
      case Kind::DropCell: edit.drop_cell(e.sheet_id, e.col, e.row); break;
    }
  }
  edit.finish();
  // Storage is reclaimed only once every edit is entered, so next_ stays a valid index into edits_
  // while some remain.
  if (empty()) {
    edits_.clear();
    next_ = 0;
  }
  return size();
}

}  // namespace tabrin::search
