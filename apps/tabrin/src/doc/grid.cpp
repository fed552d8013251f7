/*
 * Keeps one sheet's grid as a vector of slots sorted row-major plus one character store that every
 * slot's text and formula point into. `set_cell` and `add_stored` write that pair. `entry`,
 * `view`, `cell` and the `Cells` iterator read it back as views into the store or as owning
 * copies. `dense_rows` turns the document's per-cell maps into such a grid. It sorts the inputs
 * row-major first, so each `set_cell` takes the append path.
 */
#include "doc/grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "model/typed_input.hpp"

namespace tabrin::doc {

// Copies the viewed texts into owned strings, so the result outlives later changes to the sheet
// the view came from.
InterchangeCell InterchangeCellView::to_cell() const {
  InterchangeCell cell;
  if (text) cell.text.emplace(*text);
  if (formula) cell.formula.emplace(*formula);
  cell.format = format;
  cell.number = number;
  return cell;
}

InterchangeSheet::InterchangeSheet(std::string sheet_name, std::uint64_t rows, std::uint64_t columns)
    : name(std::move(sheet_name)), rows_(rows), columns_(columns) {}

void InterchangeSheet::extend(std::uint64_t rows, std::uint64_t columns) {
  rows_ = std::max(rows_, rows);
  columns_ = std::max(columns_, columns);
}

void InterchangeSheet::reserve(std::size_t cells, std::size_t bytes) {
  slots_.reserve(cells);
  store_.reserve(bytes);
}

// The formula's characters follow the text's in the store, so the formula starts `text_size` bytes
// past `offset`, even when the cell has no text and `text_size` is 0.
InterchangeSheet::Entry InterchangeSheet::entry(const Slot& slot) const {
  Entry e{slot.at, {}};
  const char* base = store_.data() + slot.offset;
  if (slot.flags & kHasText) e.cell.text.emplace(base, slot.text_size);
  if (slot.flags & kHasFormula) e.cell.formula.emplace(base + slot.text_size, slot.formula_size);
  e.cell.format = slot.format;
  if (slot.flags & kHasNumber) e.cell.number = slot.number;
  return e;
}

const InterchangeSheet::Slot* InterchangeSheet::find(At at) const {
  // Binary search works because every write keeps `slots_` sorted by `At`, row first.
  const auto it = std::lower_bound(slots_.begin(), slots_.end(), at, [](const Slot& s, At a) { return s.at < a; });
  return it != slots_.end() && it->at == at ? &*it : nullptr;
}

InterchangeCellView InterchangeSheet::view(std::uint32_t row, std::uint32_t col) const {
  const Slot* slot = find(At{row, col});
  // The view's texts point into `store_` and stay valid only until the next change to the sheet.
  return slot == nullptr ? InterchangeCellView{} : entry(*slot).cell;
}

InterchangeCell InterchangeSheet::cell(std::uint32_t row, std::uint32_t col) const { return view(row, col).to_cell(); }

std::uint32_t InterchangeSheet::store_texts(std::optional<std::string_view> text, std::optional<std::string_view> formula) {
  const std::size_t offset = store_.size();
  // Example: 10 bytes of text and 6 of formula at store size 100 put the text at 100..109 and the
  // formula at 110..115.
  const std::size_t added = (text ? text->size() : 0) + (formula ? formula->size() : 0);
  // Offsets are 32-bit: the import limits keep a sheet's texts far below 4 GiB.
  if (offset + added > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("the sheet's texts are larger than 4 GiB");
  }
  if (text) store_.append(*text);
  if (formula) store_.append(*formula);
  return static_cast<std::uint32_t>(offset);
}

void InterchangeSheet::set_cell(std::uint32_t row, std::uint32_t col, const InterchangeCell& cell) {
  set_cell(row, col, cell.text ? std::optional<std::string_view>(*cell.text) : std::nullopt,
           cell.formula ? std::optional<std::string_view>(*cell.formula) : std::nullopt, cell.format, cell.number);
}

void InterchangeSheet::set_cell(std::uint32_t row, std::uint32_t col, std::optional<std::string_view> text,
                                std::optional<std::string_view> formula, model::CellFormat format,
                                std::optional<double> number) {
  extend(std::uint64_t{row} + 1, std::uint64_t{col} + 1);
  const At at{row, col};
  // The number takes no part in this test, so a cell with only a number and the general format is
  // not stored.
  const bool empty = !text && !formula && format == model::CellFormat::general();
  // Appending in row-major order is the common case; anything else finds its place.
  auto it = slots_.end();
  // Example: with slots at (0,0) and (0,2), storing (0,1) finds the back (0,2) not before it, and
  // lower_bound lands on index 1.
  if (!slots_.empty() && !(slots_.back().at < at)) {
    it = std::lower_bound(slots_.begin(), slots_.end(), at, [](const Slot& s, At a) { return s.at < a; });
  }
  const bool present = it != slots_.end() && it->at == at;
  if (empty) {
    if (present) slots_.erase(it);
    return;
  }
  Slot slot;
  slot.at = at;
  slot.offset = store_texts(text, formula);
  slot.text_size = text ? static_cast<std::uint32_t>(text->size()) : 0;
  slot.formula_size = formula ? static_cast<std::uint32_t>(formula->size()) : 0;
  slot.format = format;
  slot.flags = static_cast<std::uint8_t>((text ? kHasText : 0) | (formula ? kHasFormula : 0) | (number ? kHasNumber : 0));
  // The flag, not this 0, tells a stored number apart from none.
  slot.number = number.value_or(0);
  if (present) {
    *it = slot;  // the replaced texts stay behind in the store, unreferenced
  } else {
    slots_.insert(it, slot);
  }
}

void InterchangeSheet::add_stored(std::uint32_t row, std::uint32_t col, std::size_t offset, std::size_t text_size,
                                  std::optional<std::size_t> formula_size, model::CellFormat format) {
  // The end of the texts must fit in the store and in the 32-bit offset. Example: offset 10, text
  // 3, formula 4 gives end 17, so the store needs at least 17 characters.
  const std::size_t end = offset + text_size + formula_size.value_or(0);
  if (end > store_.size() || end > std::numeric_limits<std::uint32_t>::max() ||
      (!slots_.empty() && !(slots_.back().at < At{row, col}))) {
    throw std::logic_error("add_stored: a text outside the store or a cell out of order");
  }
  extend(std::uint64_t{row} + 1, std::uint64_t{col} + 1);
  Slot slot;
  slot.at = At{row, col};
  slot.offset = static_cast<std::uint32_t>(offset);
  slot.text_size = static_cast<std::uint32_t>(text_size);
  slot.formula_size = static_cast<std::uint32_t>(formula_size.value_or(0));
  slot.format = format;
  // A stored cell always has a text here, though it may be empty. It never carries a number.
  slot.flags = static_cast<std::uint8_t>(kHasText | (formula_size ? kHasFormula : 0));
  slots_.push_back(slot);
}

bool operator==(const InterchangeSheet::Cells& a, const InterchangeSheet::Cells& b) {
  if (a.size() != b.size()) return false;
  auto j = b.begin();
  for (auto i = a.begin(); i != a.end(); ++i, ++j) {
    // Entries compare texts by content, so two sheets with different store layouts, such as texts
    // left behind by replaced cells, can still be equal.
    if (!(*i == *j)) return false;
  }
  return true;
}

bool operator==(const InterchangeSheet& a, const InterchangeSheet& b) {
  return a.name == b.name && a.rows_ == b.rows_ && a.columns_ == b.columns_ && a.stored_cells() == b.stored_cells();
}

InterchangeSheet dense_rows(std::string name, const std::map<CellCoord, std::string>& raw,
                            const std::map<CellCoord, model::CellFormat>& formats,
                            const ValueLookup& values) {
  // The 1 x 1 starting extent gives the one-cell grid when `raw` is empty.
  InterchangeSheet grid(std::move(name), 1, 1);
  // The document keeps cells column by column; the grid wants them row by row.
  using Input = std::map<CellCoord, std::string>::const_iterator;
  // Sorting iterators instead of map entries avoids copying the input strings.
  std::vector<Input> order;
  order.reserve(raw.size());
  std::size_t bytes = 0;
  for (auto it = raw.begin(); it != raw.end(); ++it) {
    order.push_back(it);
    // A formula is counted twice because the store keeps its shown text beside the formula itself.
    // This is only an estimate, since the shown text may be longer or shorter.
    bytes += it->second.size() * (it->second.starts_with('=') ? 2 : 1);
  }
  std::sort(order.begin(), order.end(), [](Input a, Input b) {
    return std::pair(a->first.row, a->first.col) < std::pair(b->first.row, b->first.col);
  });
  grid.reserve(order.size(), bytes);
  // One buffer reused for every cell. `shown` may view it, and `set_cell` copies it into the store
  // before the next iteration overwrites it.
  std::string text;
  for (const Input& in : order) {
    const CellCoord at = in->first;
    const std::string& input = in->second;
    const bool is_formula = !input.empty() && input.front() == '=';
    // An empty `values` function means no computed values, and every cell is treated as having
    // none.
    const formula::Value* value = values ? values(at) : nullptr;
    model::CellFormat format = model::CellFormat::general();
    if (const auto f = formats.find(at); f != formats.end()) format = f->second;
    std::optional<double> number;
    std::string_view shown;
    if (!is_formula && format.kind == model::FormatKind::Text) {
      // A text cell is its input, even one that reads as a number ("007", "1e5"): it must leave
      // as the text the user sees in the formula bar, never as 7 or 100000.
      shown = input;
    } else if (value != nullptr && value->is_number() && std::isfinite(value->as_number())) {
      // Every digit of the value: the snapshot feeds the file writers, and a number must read
      // back from any of them as the very same double.
      text = model::number_input_text(value->as_number());
      shown = text;
      number = value->as_number() + 0.0;  // no negative zero leaves the program
    } else if (is_formula) {
      // A formula with no computed value shows the text of the empty value.
      text = value != nullptr ? value->to_text() : formula::Value::empty().to_text();
      shown = text;
    } else {
      // What does not compute to a finite number stays its input (a typed 1e999 is not "∞").
      shown = input;
    }
    grid.set_cell(at.row, at.col, shown, is_formula ? std::optional<std::string_view>(input) : std::nullopt, format,
                  number);
  }
  return grid;
}

}  // namespace tabrin::doc
