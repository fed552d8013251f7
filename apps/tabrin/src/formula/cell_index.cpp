#include "formula/cell_index.hpp"

#include <array>
#include <numeric>

namespace tabrin::formula {

namespace {

struct Item {
  std::uint64_t key;  // row << 32 | column: row-major order
  std::string_view raw;  // taken while the map's node is at hand: no second visit after sorting
};

// Least-significant-digit radix sort by key, one byte per pass; a byte that is the same in every
// key needs no pass (a sheet of 8,192 rows and 8 columns takes three).
void sort_items(std::vector<Item>& items) {
  const std::size_t n = items.size();
  if (n < 256) {
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    return;
  }
  std::vector<std::array<std::uint32_t, 256>> counts(8, std::array<std::uint32_t, 256>{});
  for (const Item& item : items) {
    for (int d = 0; d < 8; ++d) ++counts[d][(item.key >> (8 * d)) & 0xFF];
  }
  std::vector<Item> other(n);
  Item* src = items.data();
  Item* dst = other.data();
  for (int d = 0; d < 8; ++d) {
    std::array<std::uint32_t, 256>& count = counts[d];
    if (count[(src[0].key >> (8 * d)) & 0xFF] == n) continue;
    std::uint32_t offset = 0;
    for (std::uint32_t& c : count) offset += std::exchange(c, offset);
    for (std::size_t i = 0; i < n; ++i) dst[count[(src[i].key >> (8 * d)) & 0xFF]++] = src[i];
    std::swap(src, dst);
  }
  if (src != items.data()) items.swap(other);
}

}  // namespace

CellIndex::CellIndex(const RawInputs& inputs) {
  std::vector<Item> items;
  items.reserve(inputs.size());
  // The map's nodes lie anywhere in memory and its one linked list visits them in hash order,
  // one dependent cache miss after another. So first the first node of every bucket is found
  // (independent loads, many in flight), then each bucket is read with the next ones prefetched.
  const auto take = [&](const RawInputs::value_type& cell) {
    if (cell.second.empty()) {
      blank_.push_back(cell.first);
    } else {
      items.push_back({(std::uint64_t{cell.first.row} << 32) | cell.first.col, cell.second});
    }
  };
  const std::size_t buckets = inputs.bucket_count();
  std::vector<std::pair<std::size_t, const RawInputs::value_type*>> firsts;
  firsts.reserve(std::min(buckets, inputs.size()));
  for (std::size_t b = 0; b < buckets; ++b) {
    const auto it = inputs.begin(b);
    if (it != inputs.end(b)) firsts.emplace_back(b, &*it);
  }
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    if (i + kAhead < firsts.size()) __builtin_prefetch(firsts[i + kAhead].second);
    const std::size_t b = firsts[i].first;
    for (auto it = inputs.begin(b); it != inputs.end(b); ++it) take(*it);
  }
  sort_items(items);
  const std::size_t n = items.size();
  cols_.resize(n);
  rows_.resize(n);
  raw_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    cols_[i] = static_cast<std::uint32_t>(items[i].key);
    rows_[i] = static_cast<std::uint32_t>(items[i].key >> 32);
    raw_[i] = items[i].raw;
    if (i == 0 || rows_[i] != rows_[i - 1]) {
      row_keys_.push_back(rows_[i]);
      row_starts_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  row_starts_.push_back(static_cast<std::uint32_t>(n));

  if (n > 0) {
    const std::uint64_t span = std::uint64_t{rows_.back()} - rows_.front() + 1;
    if (span <= 2 * std::uint64_t{n} + 1024) {
      row_base_ = rows_.front();
      row_first_.resize(span + 1);
      std::uint32_t slot = 0;
      for (std::uint64_t x = 0; x <= span; ++x) {
        while (slot < n && rows_[slot] < row_base_ + x) ++slot;
        row_first_[x] = slot;
      }
    }
  }
}

void CellIndex::build_columns() const {
  const std::size_t n = cols_.size();
  columns_built_ = true;
  by_col_.resize(n);
  if (n == 0) {
    col_starts_.push_back(0);
    return;
  }
  const auto [lo, hi] = std::minmax_element(cols_.begin(), cols_.end());
  const std::uint64_t span = std::uint64_t{*hi} - *lo + 1;
  if (span <= 2 * std::uint64_t{n} + 1024) {
    // Counting sort: stable, so each column's run stays in row order.
    std::vector<std::uint32_t> start(span + 1, 0);
    for (const std::uint32_t c : cols_) ++start[c - *lo + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    for (std::uint32_t slot = 0; slot < n; ++slot) by_col_[start[cols_[slot] - *lo]++] = slot;
  } else {
    std::iota(by_col_.begin(), by_col_.end(), 0u);
    // Slots are row-major, so a stable sort by column leaves each column's run in row order.
    std::stable_sort(by_col_.begin(), by_col_.end(), [&](std::uint32_t a, std::uint32_t b) { return cols_[a] < cols_[b]; });
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || cols_[by_col_[i]] != cols_[by_col_[i - 1]]) {
      col_keys_.push_back(cols_[by_col_[i]]);
      col_starts_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  col_starts_.push_back(static_cast<std::uint32_t>(n));
}

std::uint32_t CellIndex::find(std::uint32_t col, std::uint32_t row) const {
  std::uint32_t begin = 0, end = 0;
  if (!row_first_.empty()) {
    if (row < row_base_ || row - row_base_ >= row_first_.size() - 1) return kNone;
    begin = row_first_[row - row_base_];
    end = row_first_[row - row_base_ + 1];
  } else {
    const auto it = std::lower_bound(row_keys_.begin(), row_keys_.end(), row);
    if (it == row_keys_.end() || *it != row) return kNone;
    const std::size_t k = static_cast<std::size_t>(it - row_keys_.begin());
    begin = row_starts_[k];
    end = row_starts_[k + 1];
  }
  if (begin == end || col < cols_[begin]) return kNone;
  // Columns rise by at least one per slot, so the cell is at most (col - first) slots on; in a
  // row without gaps it is exactly there.
  const std::uint64_t offset = col - cols_[begin];
  if (offset < end - begin) {
    if (cols_[begin + offset] == col) return static_cast<std::uint32_t>(begin + offset);
    end = static_cast<std::uint32_t>(begin + offset);
  }
  const auto first = cols_.begin() + begin;
  const auto last = cols_.begin() + end;
  const auto it = std::lower_bound(first, last, col);
  return it != last && *it == col ? static_cast<std::uint32_t>(it - cols_.begin()) : kNone;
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
