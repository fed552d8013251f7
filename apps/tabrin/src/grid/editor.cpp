// The in-cell editor: opening, committing and cancelling it, caret and selection in characters,
// clipboard helpers, and pointing (inserting cell references into a formula by clicking cells).
#include <algorithm>

#include "grid/grid_view.hpp"
#include "grid/text_index.hpp"

namespace tabrin::grid {

namespace {

using vorn_ui::text_edit::EditCore;

// The runtime's motion code for a caret motion.
std::uint8_t motion_code(CaretMotion motion) {
  switch (motion) {
    case CaretMotion::Left:
      return vorn_ui::text_edit::kLeft;
    case CaretMotion::Right:
      return vorn_ui::text_edit::kRight;
    case CaretMotion::LineStart:
      return vorn_ui::text_edit::kLineStart;
    case CaretMotion::LineEnd:
      return vorn_ui::text_edit::kLineEnd;
  }
  // Reached only by a value outside the four named motions, which is treated as a move to the line
  // end.
  return vorn_ui::text_edit::kLineEnd;
}

}  // namespace

void GridView::begin_edit(std::optional<std::string> text) {
  // Given text replaces the cell's content in the editor; without it, the cell's raw input is
  // edited.
  std::string content = text ? std::move(*text) : cell_raw(cursor.col, cursor.row);
  const std::size_t end = content.size();
  // The caret starts at the end byte with no selection, and the editor keeps the cell it opened
  // on, so moving the grid cursor later does not change which cell a commit writes.
  editor = CellEditor{std::move(content), EditCore::at(end), cursor.col, cursor.row};
  // Clearing point_start here keeps a reference placed during an earlier edit from being
  // overwritten in this one.
  point_start.reset();
  pointing = false;
  dirty = true;
}

void GridView::edit_active_cell() {
  // Does nothing while an edit is open, so its text is kept.
  if (!editor) begin_edit(std::nullopt);
}

bool GridView::edit_cell_at(double x, double y) {
  const auto cell = cell_at_point(x, y);
  if (!cell) return false;
  // A click-to-edit collapses the selection to the one clicked cell.
  extra_ranges.clear();
  anchor = *cell;
  cursor = *cell;
  begin_edit(std::nullopt);
  return true;
}

void GridView::commit_edit(std::vector<GridInput>& out) {
  if (!editor) return;
  // The editor is taken and closed before output is produced; each commit emits the cell's input
  // followed by a marker.
  CellEditor taken = std::move(*editor);
  editor.reset();
  out.push_back(GridInput::cell(std::move(taken.text), taken.col, taken.row));
  out.push_back(GridInput::marker());
  point_start.reset();
  pointing = false;
  dirty = true;
}

void GridView::cancel_edit() {
  editor.reset();
  point_start.reset();
  pointing = false;
  dirty = true;
}

void GridView::apply_edit(const vorn_ui::text_edit::Edit& edit) {
  if (!editor || edit.is_empty()) return;
  std::string& text = editor->text;
  // The range is clamped to the text; writing the test as length > size - start avoids overflowing
  // start + length. For example, a 5-byte text with start 3 and length 10 replaces bytes 3 to 5.
  const std::size_t start = std::min(edit.start, text.size());
  const std::size_t end = edit.length > text.size() - start ? text.size() : start + edit.length;
  text.replace(start, end - start, edit.replacement);
  editor->core.clamp_to(text.size());
  // Any edit ends the pointed reference, so the next pointed cell is inserted as a new reference
  // instead of replacing the last one.
  point_start.reset();
  dirty = true;
}

void GridView::insert_text(std::string_view text) {
  if (!editor) return;
  apply_edit(editor->core.insert(editor->text, text));
  point_start.reset();
  dirty = true;
}

void GridView::move_caret(CaretMotion motion, bool extend) {
  if (!editor) return;
  editor->core.motion(editor->text, motion_code(motion), extend);
  point_start.reset();
  dirty = true;
}

void GridView::select_all_editor_text() {
  if (!editor) return;
  // Selects the whole text in bytes.
  editor->core = EditCore{0, editor->text.size(), 0};
  point_start.reset();
  dirty = true;
}

void GridView::set_editor_caret(std::size_t char_index, bool extend) {
  if (!editor) return;
  // The UI works in characters while the core works in bytes; extend keeps the old anchor so the
  // selection grows from it.
  const std::size_t byte = byte_of_char_index(editor->text, char_index);
  editor->core.caret = byte;
  if (!extend) editor->core.anchor = byte;
  editor->core.sticky = 0;
  point_start.reset();
  dirty = true;
}

std::optional<std::string> GridView::editor_selected_text() const {
  if (!editor || !editor->core.has_selection()) return std::nullopt;
  const auto [start, end] = editor->core.range();
  // Both ends are clamped to the text, so a stale range can never read past its end.
  const std::size_t s = std::min(start, editor->text.size());
  const std::size_t e = std::min(end, editor->text.size());
  return editor->text.substr(s, e - s);
}

std::optional<std::string> GridView::cut_editor_selection() {
  auto selected = editor_selected_text();
  if (!selected) return std::nullopt;
  // The selected text is copied before the deleting edit is applied, so the returned text is what
  // was removed.
  apply_edit(editor->core.delete_backward(editor->text, 0));
  point_start.reset();
  dirty = true;
  return selected;
}

void GridView::paste_into_editor(std::string_view text) {
  if (!editor) return;
  std::string flat(text);
  // Cell input is one line: "a\tb\nc" is pasted as "a b c".
  std::replace_if(
      flat.begin(), flat.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  insert_text(flat);
}

std::optional<std::size_t> GridView::editor_caret_char() const {
  if (!editor) return std::nullopt;
  return char_index_of_byte(editor->text, editor->core.caret);
}

std::optional<std::pair<std::size_t, std::size_t>> GridView::editor_selection_chars() const {
  if (!editor || !editor->core.has_selection()) return std::nullopt;
  const auto [start, end] = editor->core.range();
  return std::pair{char_index_of_byte(editor->text, start), char_index_of_byte(editor->text, end)};
}

bool GridView::editing_formula() const {
  // Only a '=' as the very first character marks a formula; " =A1" is text.
  return editor && !editor->text.empty() && editor->text.front() == '=';
}

void GridView::insert_reference(std::uint32_t col, std::uint32_t row) {
  // Cells outside the grid are ignored and leave the text unchanged.
  if (!editor || !cell_in_grid(col, row)) return;
  place_pointed_reference(model::cell_ref_text(col, row));
  pointed_cell = model::CellPos{col, row};
  pointing = true;
  dirty = true;
}

void GridView::place_pointed_reference(std::string_view reference) {
  if (!editor) return;
  const std::string& text = editor->text;
  // point_start is set only by a previous call here and cleared by every other edit, so
  // consecutive pointed cells replace each other. For example, "=SUM(" becomes "=SUM(A1" and then
  // "=SUM(B2".
  if (point_start) {
    // Only the reference pointed at before is replaced: a closing parenthesis or anything else
    // typed after it stays where it is.
    const std::size_t begin = byte_of_char_index(text, *point_start);
    const std::size_t end = byte_of_char_index(text, *point_start + point_length);
    editor->core = EditCore{begin, end, 0};
  }
  const vorn_ui::text_edit::Edit edit = editor->core.insert(text, reference);
  // The character index is taken from the insertion's byte offset; the text before that offset is
  // not changed by the edit.
  const std::size_t start = char_index_of_byte(text, edit.start);
  apply_edit(edit);
  // This must come after apply_edit, which resets point_start.
  point_start = start;
  // The length is in characters; "AA10" gives 4.
  point_length = char_index_of_byte(reference, reference.size());
  dirty = true;
}

void GridView::point_at(std::uint32_t col, std::uint32_t row) {
  insert_reference(col, row);
  // This is the same insertion as insert_reference, but it leaves pointing false afterwards.
  pointing = false;
}

}  // namespace tabrin::grid
