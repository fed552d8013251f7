// The computed values of one sheet: one entry per cell with input, in row-major order.
//
// A recalculation produces every cell's value at once, so this is a flat sorted array rather than
// a hash map: building it is one pass with no allocation per cell, look-ups are binary searches,
// and iteration is in row-major order. It reads like a const map: find/at/contains/count, size,
// begin/end over (position, value) pairs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "formula/formula_memory.hpp"
#include "formula/value.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula {

class ValueMap {
 public:
  using key_type = model::CellPos;
  using mapped_type = Value;
  using value_type = std::pair<model::CellPos, Value>;
  using const_iterator = LongVector<value_type>::const_iterator;
  using iterator = const_iterator;

  ValueMap() = default;
  // Takes entries already in row-major order without repeated positions.
  explicit ValueMap(LongVector<value_type> sorted) : entries_(std::move(sorted)) {}

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  const_iterator find(const model::CellPos& pos) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), pos,
                                     [](const value_type& e, const model::CellPos& p) { return before(e.first, p); });
    return it != entries_.end() && it->first == pos ? it : entries_.end();
  }
  bool contains(const model::CellPos& pos) const { return find(pos) != end(); }
  std::size_t count(const model::CellPos& pos) const { return contains(pos) ? 1 : 0; }
  // The value of a cell with input; throws std::out_of_range for any other cell, like a map.
  const Value& at(const model::CellPos& pos) const {
    const auto it = find(pos);
    if (it == end()) throw std::out_of_range("ValueMap::at: no value at this cell");
    return it->second;
  }

  friend bool operator==(const ValueMap& a, const ValueMap& b) { return a.entries_ == b.entries_; }

 private:
  static bool before(const model::CellPos& a, const model::CellPos& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  }
  LongVector<value_type> entries_;
};

}  // namespace tabrin::formula
