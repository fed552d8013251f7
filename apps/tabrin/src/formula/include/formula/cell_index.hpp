// The sparse index of one sheet's cells with input: point look-up and row-major walks over any
// rectangle that touch only cells with input, so a range's cost follows what it holds, not its
// area (A1:XFD1048576 over ten cells visits ten cells). Built once per recalculation, so building
// is linear (radix sort) and the column-major order is only made when a walk needs it.
#pragma once

#include <cstdint>
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/expr.hpp"
#include "formula/formula_memory.hpp"
#include "formula/threading.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula {

struct CellPosHash {
  std::size_t operator()(const model::CellPos& p) const noexcept {
    std::uint64_t k = (std::uint64_t{p.col} << 32) | p.row;
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }
};

// Raw cell inputs of one sheet, keyed by zero-based (column, row).
using RawInputs = std::unordered_map<model::CellPos, std::string, CellPosHash>;

class FormulaCache;

class CellIndex {
 public:
  // Indexes every cell of `inputs` whose raw text is not empty; the texts are borrowed. A large
  // map is read by several threads at once (concurrent reads of a const map are safe); the
  // result is the same either way.
  //
  // With `pinned` (a cache the caller holds a pin on) and several threads, the parsed formulas of
  // the formula cells are looked up too, by the thread that reads each cell while its text is at
  // hand, so that the caller need not read those texts again: take_formulas() hands them over.
  explicit CellIndex(const RawInputs& inputs, const Threading& threading = {}, const FormulaCache* pinned = nullptr);
  ~CellIndex();
  CellIndex(const CellIndex&) = delete;
  CellIndex& operator=(const CellIndex&) = delete;

  // Number of indexed cells; slots 0 .. size()-1 are in row-major order.
  std::uint32_t size() const { return static_cast<std::uint32_t>(cols_.size()); }
  model::CellPos pos(std::uint32_t slot) const { return {cols_[slot], rows_[slot]}; }
  std::string_view raw(std::uint32_t slot) const { return raw_[slot]; }
  // Whether the raw text starts with "=" (known without reading the text again).
  bool is_formula(std::uint32_t slot) const { return formula_[slot] != 0; }
  // The formulas looked up while building, by slot (null where the cache had none, or where the
  // slot is no formula), or an empty vector when none were looked up. Leaves an empty vector.
  LongVector<const Formula*> take_formulas() { return std::move(formulas_); }
  // Cells of the inputs whose raw text is empty (not indexed; they read as empty).
  const LongVector<model::CellPos>& blank_inputs() const { return blank_; }

  // The slot of a cell, or kNone.
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t find(std::uint32_t col, std::uint32_t row) const;

  // Calls visit(slot, position) for each indexed cell inside `rect`, in row-major order, where
  // position is (row - r0) * width + (col - c0). `visit` returns false to stop; the result is
  // false when it did. Returns true after the last cell.
  template <class Visit>
  bool for_each_in(const Rect& rect, Visit&& visit) const;

 private:
  // [begin, end) of the slots of row `row_at` whose columns lie in [c0, c1].
  std::pair<std::uint32_t, std::uint32_t> row_span(std::size_t row_at, std::uint32_t c0, std::uint32_t c1) const;
  // Builds the column-major order on first use (only single-column walks need it).
  void build_columns() const;

  LongVector<std::uint32_t> cols_, rows_;  // by slot, row-major
  LongVector<std::string_view> raw_;
  LongVector<std::uint8_t> formula_;
  LongVector<const Formula*> formulas_;
  LongVector<model::CellPos> blank_;
  // Distinct rows and where each starts among the slots (one extra end entry).
  LongVector<std::uint32_t> row_keys_, row_starts_;
  // Point look-ups: when the rows are dense enough, the first slot of every row from row_base_
  // on (one extra end entry), indexed by row - row_base_; otherwise empty, and row_keys_ is
  // searched instead.
  LongVector<std::uint32_t> row_first_;
  std::uint32_t row_base_ = 0;
  // Slots in column-major order, with distinct columns and their starts; built on first use.
  mutable bool columns_built_ = false;
  mutable LongVector<std::uint32_t> by_col_, col_keys_, col_starts_;
};

template <class Visit>
bool CellIndex::for_each_in(const Rect& rect, Visit&& visit) const {
  const std::uint64_t width = rect.width();
  if (rect.c0 == rect.c1) {
    // One column: its own run is already in row order.
    if (!columns_built_) build_columns();
    const auto col_it = std::lower_bound(col_keys_.begin(), col_keys_.end(), rect.c0);
    if (col_it == col_keys_.end() || *col_it != rect.c0) return true;
    const std::size_t k = static_cast<std::size_t>(col_it - col_keys_.begin());
    const auto begin = by_col_.begin() + col_starts_[k];
    const auto end = by_col_.begin() + col_starts_[k + 1];
    auto it = std::lower_bound(begin, end, rect.r0, [&](std::uint32_t slot, std::uint32_t r) { return rows_[slot] < r; });
    for (; it != end && rows_[*it] <= rect.r1; ++it) {
      if (!visit(*it, std::uint64_t{rows_[*it]} - rect.r0)) return false;
    }
    return true;
  }
  auto row_it = std::lower_bound(row_keys_.begin(), row_keys_.end(), rect.r0);
  for (; row_it != row_keys_.end() && *row_it <= rect.r1; ++row_it) {
    const auto [begin, end] = row_span(static_cast<std::size_t>(row_it - row_keys_.begin()), rect.c0, rect.c1);
    const std::uint64_t row_base = (std::uint64_t{*row_it} - rect.r0) * width;
    for (std::uint32_t slot = begin; slot < end; ++slot) {
      if (!visit(slot, row_base + (cols_[slot] - rect.c0))) return false;
    }
  }
  return true;
}

}  // namespace tabrin::formula
