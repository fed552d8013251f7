// Key events: the navigation table while no editor is open, the editing table while one is.
#include "grid/grid_view.hpp"

namespace tabrin::grid {

namespace {

using vorn_ui::NamedKey;

// Rows that PageUp and PageDown move the cursor by, a fixed count that does not depend on how many
// rows the view shows.
constexpr std::int32_t kPageRows = 12;

}  // namespace

// Returns true when the key was consumed, false so that the shell may use it. Only fresh presses
// count: a release or an auto-repeat returns false. Entries reach `out` only from a commit (Enter,
// Tab) or from a clear (Backspace, Delete with no editor open).
bool GridView::handle_key(const vorn_ui::KeyEvent& event, vorn_ui::Modifiers mods,
                          std::vector<GridInput>& out) {
  if (event.state != vorn_ui::KeyState::Pressed || event.repeat) return false;
  const bool shift = (mods & vorn_ui::modifiers::kShift) != 0;
  // A Control or Super chord is a command, never text: those with a meaning are the shell's.
  const bool chord = (mods & (vorn_ui::modifiers::kControl | vorn_ui::modifiers::kSuper)) != 0;
  const NamedKey* named = event.named();

  if (editor) {
    // A character key: a chord is left to the shell, any other inserts its character into the
    // editor.
    if (!named) {
      if (chord) return false;
      insert_text(*event.character());
      return true;
    }
    switch (*named) {
      case NamedKey::Enter:
        // The commit comes first so that the input lands on the editor's own cell; only then does
        // the cursor move. Shift is not read here, so Shift+Enter also moves down.
        commit_edit(out);
        set_cursor(0, 1, false);
        return true;
      case NamedKey::Tab:
        commit_edit(out);
        set_cursor(1, 0, false);
        return true;
      case NamedKey::Space:
        if (chord) return false;
        insert_text(" ");
        return true;
      case NamedKey::ArrowLeft:
        move_caret(CaretMotion::Left, shift);
        return true;
      case NamedKey::ArrowRight:
        move_caret(CaretMotion::Right, shift);
        return true;
      case NamedKey::Home:
        move_caret(CaretMotion::LineStart, shift);
        return true;
      case NamedKey::End:
        move_caret(CaretMotion::LineEnd, shift);
        return true;
      case NamedKey::Backspace:
        // The editing core works in byte offsets. Deleting text moves what follows, so a pointed
        // reference's recorded start no longer holds and is dropped.
        apply_edit(editor->core.delete_backward(editor->text, 0));
        point_start.reset();
        dirty = true;
        return true;
      case NamedKey::Delete:
        apply_edit(editor->core.delete_forward(editor->text, 0));
        point_start.reset();
        dirty = true;
        return true;
      case NamedKey::Escape:
        cancel_edit();
        return true;
      default:
        // Any other named key is typed only when it carries text and no chord is held.
        if (chord || !event.text || event.text->empty()) return false;
        insert_text(*event.text);
        return true;
    }
  }

  if (!named) {
    if (chord) return false;
    // With no editor open, typing a character opens one on the cursor's cell, started with that
    // character.
    begin_edit(*event.character());
    return true;
  }
  switch (*named) {
    case NamedKey::Enter:
      set_cursor(0, shift ? -1 : 1, false);
      return true;
    case NamedKey::Tab:
      set_cursor(shift ? -1 : 1, 0, false);
      return true;
    case NamedKey::ArrowDown:
      set_cursor(0, 1, shift);
      return true;
    case NamedKey::ArrowUp:
      set_cursor(0, -1, shift);
      return true;
    case NamedKey::ArrowRight:
      set_cursor(1, 0, shift);
      return true;
    case NamedKey::ArrowLeft:
      set_cursor(-1, 0, shift);
      return true;
    case NamedKey::PageDown:
      set_cursor(0, kPageRows, shift);
      return true;
    case NamedKey::PageUp:
      set_cursor(0, -kPageRows, shift);
      return true;
    case NamedKey::Home:
      // Home jumps to column A in the cursor's row and drops the extra ranges. With Shift the
      // anchor stays put, so the range stretches back to column A.
      extra_ranges.clear();
      cursor.col = 0;
      if (!shift) anchor = cursor;
      scroll_into_view();
      dirty = true;
      return true;
    case NamedKey::Backspace:
    case NamedKey::Delete:
      // Only cells that hold an input have anything to clear: a whole column or the whole sheet
      // lists just its filled cells.
      for (const auto& pos : selected_filled_cells())
        out.push_back(GridInput::cell(std::string(), pos.col, pos.row));
      // The marker is pushed even when no cell held input, so each clear always closes with
      // exactly one marker.
      out.push_back(GridInput::marker());
      dirty = true;
      return true;
    case NamedKey::F2:
      // F2 opens the editor without handing it any text.
      begin_edit(std::nullopt);
      return true;
    default:
      return false;
  }
}

}  // namespace tabrin::grid
