#include "formula/cell_index.hpp"

#include <algorithm>
#include <numeric>

namespace tabrin::formula {

namespace {

std::uint64_t hash_pos(std::uint32_t col, std::uint32_t row) {
  return CellPosHash{}(model::CellPos{col, row});
}

}  // namespace

CellIndex::CellIndex(const RawInputs& inputs) {
  struct Item {
    std::uint32_t col, row;
    std::string_view raw;
  };
  std::vector<Item> items;
  items.reserve(inputs.size());
  for (const auto& [pos, raw] : inputs) {
    if (raw.empty()) {
      blank_.push_back(pos);
    } else {
      items.push_back({pos.col, pos.row, raw});
    }
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  const std::size_t n = items.size();
  cols_.resize(n);
  rows_.resize(n);
  raw_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    cols_[i] = items[i].col;
    rows_[i] = items[i].row;
    raw_[i] = items[i].raw;
    if (i == 0 || rows_[i] != rows_[i - 1]) {
      row_keys_.push_back(rows_[i]);
      row_starts_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  row_starts_.push_back(static_cast<std::uint32_t>(n));

  by_col_.resize(n);
  std::iota(by_col_.begin(), by_col_.end(), 0u);
  // Slots are row-major, so a stable sort by column leaves each column's run in row order.
  std::stable_sort(by_col_.begin(), by_col_.end(), [&](std::uint32_t a, std::uint32_t b) { return cols_[a] < cols_[b]; });
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || cols_[by_col_[i]] != cols_[by_col_[i - 1]]) {
      col_keys_.push_back(cols_[by_col_[i]]);
      col_starts_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  col_starts_.push_back(static_cast<std::uint32_t>(n));

  std::size_t capacity = 16;
  while (capacity < n * 2) capacity *= 2;
  table_.assign(capacity, 0);
  mask_ = capacity - 1;
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    std::uint64_t h = hash_pos(cols_[slot], rows_[slot]) & mask_;
    while (table_[h] != 0) h = (h + 1) & mask_;
    table_[h] = slot + 1;
  }
}

std::uint32_t CellIndex::find(std::uint32_t col, std::uint32_t row) const {
  std::uint64_t h = hash_pos(col, row) & mask_;
  while (true) {
    const std::uint32_t entry = table_[h];
    if (entry == 0) return kNone;
    if (cols_[entry - 1] == col && rows_[entry - 1] == row) return entry - 1;
    h = (h + 1) & mask_;
  }
}

std::pair<std::uint32_t, std::uint32_t> CellIndex::row_span(std::size_t row_at, std::uint32_t c0,
                                                            std::uint32_t c1) const {
  const auto first = cols_.begin() + row_starts_[row_at];
  const auto last = cols_.begin() + row_starts_[row_at + 1];
  const auto begin = std::lower_bound(first, last, c0);
  const auto end = std::upper_bound(begin, last, c1);
  return {static_cast<std::uint32_t>(begin - cols_.begin()), static_cast<std::uint32_t>(end - cols_.begin())};
}

}  // namespace tabrin::formula
