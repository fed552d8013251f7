#include "formula/cell_index.hpp"

#include "formula/formula_cache.hpp"

#include <array>
#include <memory>
#include <numeric>

namespace tabrin::formula {

namespace {

// One indexed cell while building: its key and its text, taken while the map's node is at hand
// (no second visit after sorting). Plain fields, so buffers need no initialising.
struct Item {
  std::uint64_t key;  // row << 32 | column: row-major order
  const char* text;
  std::size_t size;  // with kFormula set when the text starts with "="
  const Formula* formula;  // when looked up while building
};
constexpr std::size_t kFormula = std::size_t{1} << (8 * sizeof(std::size_t) - 1);

// How many keys have each value of each byte.
using Counts = std::array<std::array<std::uint32_t, 256>, 8>;

// What one reader collected from its range of buckets.
struct Part {
  LongVector<std::pair<std::size_t, const RawInputs::value_type*>> firsts;
  LongVector<Item> items;
  LongVector<std::string_view> bodies;  // of the formula items, in order
  LongVector<const Formula*> found;
  LongVector<model::CellPos> blank;
  Counts counts{};
};

// Reads buckets [b0, b1) of the map. Its nodes lie anywhere in memory and its one linked list
// visits them in hash order, one dependent cache miss after another. So first the first node of
// every bucket is found (independent loads, many in flight), then each bucket is read with the
// next ones prefetched.
// With a cache, the formula items are then looked up in it while their texts are still in this
// core's cache (the caller holds a pin).
void collect(const RawInputs& inputs, std::size_t b0, std::size_t b1, const FormulaCache* cache, Part& part) {
  auto& firsts = part.firsts;
  for (std::size_t b = b0; b < b1; ++b) {
    const auto it = inputs.begin(b);
    if (it != inputs.end(b)) firsts.emplace_back(b, &*it);
  }
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    if (i + kAhead < firsts.size()) __builtin_prefetch(firsts[i + kAhead].second);
    const std::size_t b = firsts[i].first;
    for (auto it = inputs.begin(b); it != inputs.end(b); ++it) {
      const auto& [pos, raw] = *it;
      if (raw.empty()) {
        part.blank.push_back(pos);
      } else {
        part.items.push_back({(std::uint64_t{pos.row} << 32) | pos.col, raw.data(),
                              raw.size() | (raw.front() == '=' ? kFormula : 0), nullptr});
      }
    }
  }
  if (cache) {
    for (const Item& item : part.items) {
      if (item.size & kFormula) part.bodies.emplace_back(item.text + 1, (item.size & ~kFormula) - 1);
    }
    part.found.resize(part.bodies.size());
    cache->find_many_pinned(part.bodies, part.found);
    std::size_t k = 0;
    for (Item& item : part.items) {
      if (item.size & kFormula) item.formula = part.found[k++];
    }
  }
  for (const Item& item : part.items) {
    for (int d = 0; d < 8; ++d) ++part.counts[d][(item.key >> (8 * d)) & 0xFF];
  }
}

std::uint32_t digit(std::uint64_t key, int d) { return static_cast<std::uint32_t>(key >> (8 * d)) & 0xFF; }

// Sorts [first, first + n) by key into `first` or `spare` (whichever the result ends in, returned):
// a least-significant-digit radix sort, one byte per pass, over the bytes below `top` that vary
// among these keys; small runs use a comparison sort.
Item* sort_run(Item* first, Item* spare, std::size_t n, int top) {
  if (n < 256) {
    std::sort(first, first + n, [](const Item& x, const Item& y) { return x.key < y.key; });
    return first;
  }
  Counts counts{};
  for (std::size_t i = 0; i < n; ++i) {
    for (int d = 0; d < top; ++d) ++counts[d][digit(first[i].key, d)];
  }
  Item* src = first;
  Item* dst = spare;
  for (int d = 0; d < top; ++d) {
    std::array<std::uint32_t, 256>& count = counts[d];
    if (count[digit(src[0].key, d)] == n) continue;  // the same byte in every key: no pass
    std::uint32_t offset = 0;
    for (std::uint32_t& c : count) offset += std::exchange(c, offset);
    for (std::size_t i = 0; i < n; ++i) dst[count[digit(src[i].key, d)]++] = src[i];
    std::swap(src, dst);
  }
  return src;
}

// Sorts the items of all parts by key and hands the result over in runs: emit(slot, items, count)
// for consecutive slots, possibly from several threads at once (the runs are disjoint). The
// items are first spread by their most significant varying byte (each part writes its own places,
// so parts run in parallel), then each group of those byte values is sorted on its own.
template <class Emit>
void sort_items(const std::vector<Part>& parts, std::size_t n, Item* a, Item* b,
                worker::Pool* pool, Emit&& emit) {
  if (n == 0) return;
  Counts total{};
  for (const Part& part : parts) {
    for (int d = 0; d < 8; ++d) {
      for (int v = 0; v < 256; ++v) total[d][v] += part.counts[d][v];
    }
  }
  int top = 7;
  while (top > 0 && std::find(total[top].begin(), total[top].end(), n) != total[top].end()) --top;
  // Where each value of the top byte starts, and each part's own places within it (in part order,
  // so equal top bytes keep the parts' order: the sort stays stable).
  std::array<std::uint32_t, 257> start{};
  for (int v = 0; v < 256; ++v) start[v + 1] = start[v] + total[top][v];
  std::vector<std::array<std::uint32_t, 256>> place(parts.size());
  for (int v = 0; v < 256; ++v) {
    std::uint32_t at = start[v];
    for (std::size_t p = 0; p < parts.size(); ++p) {
      place[p][v] = at;
      at += parts[p].counts[top][v];
    }
  }
  worker::run_parts(pool, parts.size(), [&](std::size_t p) {
    std::array<std::uint32_t, 256>& at = place[p];
    for (const Item& item : parts[p].items) a[at[digit(item.key, top)]++] = item;
  });
  // Tasks take consecutive top-byte values of about n / tasks items each.
  const std::size_t tasks = parts.size();
  std::vector<int> cuts{0};
  for (int v = 1; v < 256; ++v) {
    if (start[v] - start[cuts.back()] >= n / tasks) cuts.push_back(v);
  }
  cuts.push_back(256);
  worker::run_parts(pool, cuts.size() - 1, [&](std::size_t t) {
    for (int v = cuts[t]; v < cuts[t + 1]; ++v) {
      const std::size_t lo = start[v], count = start[v + 1] - lo;
      if (count == 0) continue;
      const Item* sorted = sort_run(a + lo, b + lo, count, top);
      emit(lo, sorted, count);
    }
  });
}

// Room for `n` items from the array pool, left uninitialised: the sort writes every item before
// reading it. Freed when the index is built, so that the arrays taken after it (the values, the
// parse cache's table, the result) reuse the memory instead of touching fresh pages.
class ItemBuffer {
 public:
  explicit ItemBuffer(std::size_t n)
      : bytes_(n * sizeof(Item)), items_(n ? static_cast<Item*>(allocate_array_block(bytes_)) : nullptr) {}
  ~ItemBuffer() {
    if (items_) free_array_block(items_, bytes_);
  }
  ItemBuffer(const ItemBuffer&) = delete;
  ItemBuffer& operator=(const ItemBuffer&) = delete;
  Item* data() const { return items_; }

 private:
  std::size_t bytes_;
  Item* items_;
};

}  // namespace

CellIndex::CellIndex(const RawInputs& inputs, const Threading& threading, const FormulaCache* pinned) {
  const std::size_t buckets = inputs.bucket_count();
  worker::Pool* pool = threading.pool_for(inputs.size());
  // A few more parts than threads: whoever is done early takes another.
  const std::size_t part_count = pool && pool->limit() > 0 ? 2 * (pool->limit() + 1) : 1;
  if (part_count == 1) pool = nullptr;
  // Looking formulas up here only pays when several threads share it (see the header).
  const FormulaCache* cache = pool ? pinned : nullptr;
  std::vector<Part> parts(part_count);
  for (std::size_t p = 0; p < part_count; ++p) {
    const std::size_t b0 = buckets * p / part_count, b1 = buckets * (p + 1) / part_count;
    // Hashes spread cells evenly over buckets; a part holding more than this only grows.
    const std::size_t expected = static_cast<std::size_t>(double(inputs.size()) * double(b1 - b0) / double(buckets));
    Part& part = parts[p];
    part.firsts.reserve(std::min(b1 - b0, expected + expected / 8 + 64));
    part.items.reserve(expected + expected / 8 + 64);
    if (cache) {
      part.bodies.reserve(expected + expected / 8 + 64);
      part.found.reserve(expected + expected / 8 + 64);
    }
  }
  worker::run_parts(pool, part_count, [&](std::size_t p) {
    collect(inputs, buckets * p / part_count, buckets * (p + 1) / part_count, cache, parts[p]);
  });
  for (const Part& part : parts) blank_.insert(blank_.end(), part.blank.begin(), part.blank.end());
  std::size_t n = 0;
  for (const Part& part : parts) n += part.items.size();
  cols_.assign(n, 0);
  rows_.assign(n, 0);
  raw_.assign(n, {});
  formula_.assign(n, 0);
  if (cache) formulas_.assign(n, nullptr);
  ItemBuffer a(n), b(n);
  sort_items(parts, n, a.data(), b.data(), pool, [&](std::size_t slot, const Item* items, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      cols_[slot + i] = static_cast<std::uint32_t>(items[i].key);
      rows_[slot + i] = static_cast<std::uint32_t>(items[i].key >> 32);
      raw_[slot + i] = std::string_view(items[i].text, items[i].size & ~kFormula);
      formula_[slot + i] = (items[i].size & kFormula) != 0;
      if (cache) formulas_[slot + i] = items[i].formula;
    }
  });
  for (std::size_t i = 0; i < n; ++i) {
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
      row_first_.assign(span + 1, 0);
      std::uint32_t slot = 0;
      for (std::uint64_t x = 0; x <= span; ++x) {
        while (slot < n && rows_[slot] < row_base_ + x) ++slot;
        row_first_[x] = slot;
      }
    }
  }
}

CellIndex::~CellIndex() = default;

void CellIndex::build_columns() const {
  const std::size_t n = cols_.size();
  columns_built_ = true;
  by_col_.assign(n, 0);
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
