// Which formula cells of a sheet read which cells: for each formula cell the rectangles its
// references cover, and a coarse map back from cells to the formulas whose rectangles may cover
// them. After an edit, the cells to evaluate again are the edited ones and every formula that
// reads them, directly or through other formulas (with the formulas that read the clock); every
// other cell keeps its value. Kept for one sheet across edits: `update` after each edit.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formula/cell_index.hpp"
#include "formula/expr.hpp"
#include "formula/value_map.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula {

class Dependents {
 public:
  Dependents() = default;
  explicit Dependents(const RawInputs& inputs);

  // The cells at `changed` now hold what `inputs` gives them (a cell missing there was cleared).
  void update(const RawInputs& inputs, std::span<const model::CellPos> changed);

  // The changed cells and all formula cells that read them, directly or not, and the formulas that
  // read the clock; sorted row-major, without repeats.
  std::vector<model::CellPos> affected(std::span<const model::CellPos> changed) const;
  // The formula cells that read one of the cells directly; sorted row-major, without repeats.
  std::vector<model::CellPos> readers(std::span<const model::CellPos> cells) const;

 private:
  void add(model::CellPos cell, std::string_view raw);
  void remove(model::CellPos cell);
  // Calls visit(formula cell) for every formula whose rectangles may cover `cell` (a superset).
  template <class Visit>
  void candidates(model::CellPos cell, Visit&& visit) const;

  struct Reads {
    std::vector<Rect> rects;
    bool clock = false;
  };
  std::unordered_map<model::CellPos, Reads, CellPosHash> reads_;
  // Buckets of kBlockRows rows in one column; a bucket lists the formulas whose rectangles reach
  // into it (possibly more: entries of formulas since changed are checked against reads_).
  std::unordered_map<std::uint64_t, std::vector<model::CellPos>> buckets_;
  std::vector<model::CellPos> wide_;  // formulas with a rectangle too large to bucket
  std::unordered_set<model::CellPos, CellPosHash> clock_;
};

// The values after an edit: the cells at `affected` (Dependents::affected of the edited cells)
// are evaluated again over `inputs`, every other cell keeps its value from `previous` (the values
// before the edit). Gives exactly what recalculate(inputs) gives.
ValueMap recalculate_affected(const RawInputs& inputs, const ValueMap& previous,
                              std::span<const model::CellPos> affected);

}  // namespace tabrin::formula
