// Routing of input events. The inline widget that owns the input gets it first (the sheet-tab
// rename field, then the name box, then the command palette, then an open menu or popover, which
// takes every key); then the shortcuts, the toolbar, the formula row, the tab strip and the card
// controls; the rest goes to the grid.
#include <fmt/format.h>

#include <chrono>

#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"
#include "model/cell_ref.hpp"
#include "model/text.hpp"
#include "vorn_ui/text_selection.hpp"

namespace tabrin::app {

namespace {

// Merges several lambdas into one visitor for std::visit.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

constexpr auto kDoubleClick = std::chrono::milliseconds(349);

// The event with its pointer position in layout units (the inline widgets work in those).
vorn_ui::Event in_layout_units(const vorn_ui::Event& event, double scale) {
  // Pointer positions are divided by scale; every other event passes through unchanged. The caller
  // makes sure scale is positive.
  vorn_ui::Event out = event;
  if (auto* moved = std::get_if<vorn_ui::PointerMoved>(&out)) {
    moved->position = vorn_ui::Point{moved->position.x / scale, moved->position.y / scale};
  } else if (auto* button = std::get_if<vorn_ui::PointerButton>(&out)) {
    button->position = vorn_ui::Point{button->position.x / scale, button->position.y / scale};
  }
  return out;
}

bool is_escape(const vorn_ui::KeyEvent& key) {
  // Only a fresh press counts: releases and auto-repeats are ignored.
  return key.state == vorn_ui::KeyState::Pressed && !key.repeat && key.named() &&
         *key.named() == vorn_ui::NamedKey::Escape;
}

// The character of a key as a single lower-case ASCII letter, or 0.
char letter_of(const vorn_ui::KeyEvent& key) {
  // Upper case is folded, so a letter shortcut matches with or without Shift; anything longer than
  // one byte, or not a letter, gives 0.
  const std::string* c = key.character();
  if (!c || c->size() != 1) return 0;
  const char ch = (*c)[0];
  if (ch >= 'A' && ch <= 'Z') return static_cast<char>(ch - 'A' + 'a');
  return ch >= 'a' && ch <= 'z' ? ch : 0;
}

}  // namespace

// Sends an event to the first owner in priority order, collects the grid inputs that any branch
// produces, and applies them all at once after routing. Every key or button press is bracketed by
// begin_input and end_input.
void TabrinApp::handle_event(const vorn_ui::Event& raw_event, vorn_ui::Modifiers mods, vorn_ui::State& state,
                             double scale, vorn_ui::widget::EventCtx& ctx, bool& handled) {
  automerge::Document& doc = state.doc();
  // A scale of zero or less is treated as 1, so the divisions below stay defined.
  const double s = scale > 0 ? scale : 1.0;
  const vorn_ui::Event event = in_layout_units(raw_event, s);
  bool repaint_when_handled = true;
  std::vector<grid::GridInput> typed;

  // pointer_ is kept for the status pill's hover zone.
  if (const auto* moved = std::get_if<vorn_ui::PointerMoved>(&event)) pointer_ = moved->position;
  // A key or a press takes the focus back from a control an assistive technology focused, and
  // takes back a deletion's question unless it is the same click again.
  bool pressed = false;
  {
    const auto* pressed_key = std::get_if<vorn_ui::KeyEvent>(&event);
    const auto* press = std::get_if<vorn_ui::PointerButton>(&event);
    if ((pressed_key && pressed_key->state == vorn_ui::KeyState::Pressed) ||
        (press && press->state == vorn_ui::ButtonState::Pressed)) {
      access_focus_.reset();
      pressed = true;
      begin_input();
    }
  }
  if (std::holds_alternative<vorn_ui::KeyEvent>(event)) last_key_ = ctx.now;

  if (tab_rename_) {
    route_to_rename_field(doc, event, mods);
    handled = true;
  } else if (name_box_) {
    route_to_name_box(event, mods);
    handled = true;
  } else {
    std::visit(Overloaded{
                   [&](const vorn_ui::KeyEvent& key) {
                     if (palette_.is_open()) {
                       palette_.handle_event(event, mods);
                       handled = true;
                       return;
                     }
                     // Before the workbook is ready, and for key releases, keys are left
                     // unhandled.
                     if (!workbook_ready_ || key.state != vorn_ui::KeyState::Pressed) return;
                     // An open menu, popover or tab menu owns the keyboard: Escape closes it,
                     // and no key reaches the cell it covers (nor an edit left open under it).
                     if (menus_.any_open()) {
                       if (is_escape(key)) close_menus();
                       handled = true;
                       return;
                     }
                     // Keys still typed for an edit lost with its sheet go nowhere (TypingHold).
                     if (typing_hold_.drops(key, mods, ctx.now)) {
                       handled = true;
                       return;
                     }
                     handled = handle_key_press(doc, key, mods, typed);
                   },
                   [&](const vorn_ui::PointerMoved& moved) {
                     if (palette_.is_open()) return;
                     // While a drag begun on the formula bar goes on, moves extend the editor
                     // selection to the nearest caret stop.
                     if (formula_bar_drag_ && grid_.editor) {
                       grid_.set_editor_caret(nearest_caret_stop(moved.position.x), true);
                       handled = true;
                       return;
                     }
                     // With a menu open every move repaints, so the hover state drawn follows the
                     // pointer.
                     if (menus_.any_open()) repaint_ = true;
                     handled = grid_.handle_pointer_move(moved.position.x, moved.position.y);
                   },
                   [&](const vorn_ui::Wheel& wheel) {
                     // Pixel deltas are in device units and are scaled like positions; line deltas
                     // move 48 layout units per step. Both are negated before scrolling.
                     if (wheel.unit == vorn_ui::Wheel::Unit::Pixel) {
                       grid_.scroll_by(-wheel.dx / s, -wheel.dy / s);
                     } else {
                       grid_.scroll_by(-48.0 * wheel.dx, -48.0 * wheel.dy);
                     }
                     handled = true;
                   },
                   [&](const vorn_ui::PointerButton& button) {
                     pointer_ = button.position;
                     // Only a left release ends the grid drag and the formula-bar drag;
                     // fill_series runs only once the workbook is ready.
                     if (button.state == vorn_ui::ButtonState::Released) {
                       if (button.button != vorn_ui::buttons::kLeft) return;
                       grid_.finish_drag();
                       if (workbook_ready_) fill_series(doc);
                       formula_bar_drag_ = false;
                       handled = true;
                       return;
                     }
                     if (!workbook_ready_) return;
                     // A click is a deliberate move: typing goes to cells again.
                     typing_hold_.release();
                     if (button.button == vorn_ui::buttons::kLeft) {
                       handled = handle_left_press(doc, button.position, mods, ctx.now, typed,
                                                   repaint_when_handled);
                     } else if (button.button == vorn_ui::buttons::kRight &&
                                layout_.tab_strip.contains(button.position)) {
                       for (const auto& tab : layout_.tabs) {
                         if (tab.rect.contains(button.position)) {
                           open_tab_menu(tab.sheet);
                           handled = true;
                           return;
                         }
                       }
                     }
                   },
                   [&](const vorn_ui::PointerLeft&) {},
               },
               event);
  }
  if (!typed.empty()) apply_typed_inputs(doc, typed);
  if (pressed) end_input();
  // Handled events repaint unless a branch cleared repaint_when_handled, as the sheet switch does.
  if (handled && repaint_when_handled) repaint_ = true;
}

// The rename field is laid out again on each event, then given the event. Once it reports an
// outcome the field is closed, and a rename is committed only if the outcome was a commit.
void TabrinApp::route_to_rename_field(automerge::Document& doc, const vorn_ui::Event& event,
                                      vorn_ui::Modifiers mods) {
  tab_rename_->apply_layout_external(tab_rename_rect(tab_rename_sheet_));
  tab_rename_->handle_event(event, mods);
  repaint_ = true;
  auto outcome = tab_rename_->take_outcome();
  if (!outcome) return;
  tab_rename_.reset();
  if (outcome->committed) commit_tab_rename(doc, outcome->text);
}

// The name is trimmed first. An empty name, a sheet index past the document's sheets or an
// unchanged name does nothing. The document is committed even when the dispatch is not applied;
// the status line is set only when it is.
void TabrinApp::commit_tab_rename(automerge::Document& doc, std::string_view text) {
  const std::string name(model::trim_ascii_space(text));
  const std::size_t index = tab_rename_sheet_;
  if (name.empty() || index >= doc::existing_sheet_count(doc)) return;
  if (index < sheet_names().size() && sheet_names()[index] == name) return;
  const std::string id = doc::sheet_resource_id(doc, index).value_or(std::string{});
  const bool applied = dispatch(doc, actions::TabrinAction::rename_sheet(index, id, name));
  commit(doc);
  if (applied) set_status(fmt::format("Renamed sheet to {}", name));
}

void TabrinApp::route_to_name_box(const vorn_ui::Event& event, vorn_ui::Modifiers mods) {
  repaint_ = true;
  // A left press outside the name box closes it without navigating, and so does Escape.
  if (const auto* button = std::get_if<vorn_ui::PointerButton>(&event);
      button && button->button == vorn_ui::buttons::kLeft && button->state == vorn_ui::ButtonState::Pressed &&
      !layout_.name_box.contains(button->position)) {
    name_box_.reset();
    return;
  }
  if (const auto* key = std::get_if<vorn_ui::KeyEvent>(&event); key && is_escape(*key)) {
    name_box_.reset();
    return;
  }
  name_box_->apply_layout_external(layout_.name_box.inset(8, 2, 4, 2));
  name_box_->handle_event(event, mods);
  if (!name_box_->take_submitted()) return;
  const std::string text(model::trim_ascii_space(name_box_->text()));
  name_box_.reset();
  if (text.empty()) return;
  // Without a colon, substr(0, npos) takes the whole text, so "B2" selects one cell; "B2:B2" also
  // selects one cell, since both ends are equal.
  const std::size_t colon = text.find(':');
  const auto first = model::parse_cell_ref(std::string_view(text).substr(0, colon));
  std::optional<model::CellPos> second = first;
  if (colon != std::string::npos) second = model::parse_cell_ref(std::string_view(text).substr(colon + 1));
  bool selected = false;
  if (first && second) {
    selected = *first == *second ? grid_.select_cell(first->col, first->row)
                                 : grid_.select_range(first->col, first->row, second->col, second->row);
  }
  set_status(selected ? fmt::format("Went to {}", grid_.selection_label())
                     : fmt::format("Invalid cell reference: {}", text));
}

bool TabrinApp::handle_key_press(automerge::Document& doc, const vorn_ui::KeyEvent& key,
                                 vorn_ui::Modifiers mods, std::vector<grid::GridInput>& typed) {
  // Control or Super counts, but not an auto-repeat, so holding a shortcut fires it once.
  const bool shortcut =
      (mods & (vorn_ui::modifiers::kControl | vorn_ui::modifiers::kSuper)) != 0 && !key.repeat;
  const bool editing = grid_.editor.has_value();
  const char letter = letter_of(key);
  const std::string* character = key.character();

  // Control+G also while editing: the edit is committed first, so that the address typed next
  // goes to the name box and not into the cell.
  if (shortcut && character && *character == "g") {
    focus_name_box(doc);
    return true;
  }
  if (shortcut && !editing && character) {
    // Uses letter_of, so Shift with an upper-case F still toggles the formula view.
    if (letter == 'f' && (mods & vorn_ui::modifiers::kShift) != 0) {
      toggle_formula_view();
      return true;
    }
    if (*character == "k") {
      open_command_palette(doc);
      return true;
    }
  }
  // Outside an edit, the letter shortcuts act on the grid selection: copy, cut, paste, select the
  // used range, and fill_along with true for d and false for r.
  if (shortcut && !editing) {
    switch (letter) {
      case 'c':
        copy_selection(false);
        return true;
      case 'x':
        copy_selection(true);
        return true;
      case 'v':
        paste(doc);
        return true;
      case 'a':
        grid_.select_used_range();
        return true;
      case 'd':
        fill_along(doc, true);
        return true;
      case 'r':
        fill_along(doc, false);
        return true;
      default:
        break;
    }
  }
  // During an edit, the same letters act on the editor text through the system clipboard.
  if (shortcut && editing) {
    switch (letter) {
      case 'a':
        grid_.select_all_editor_text();
        return true;
      case 'c':
        if (auto text = grid_.editor_selected_text()) vorn_ui::text_selection::clipboard_copy(*text);
        return true;
      case 'x':
        if (auto text = grid_.cut_editor_selection()) vorn_ui::text_selection::clipboard_copy(*text);
        return true;
      case 'v':
        if (auto text = vorn_ui::text_selection::clipboard_paste()) grid_.paste_into_editor(*text);
        return true;
      default:
        break;
    }
  }
  // Any other key goes to the grid, which may add typed inputs; the window repaints whether or not
  // the grid used the key.
  const bool used = grid_.handle_key(key, mods, typed);
  repaint_ = true;
  return used;
}

bool TabrinApp::handle_left_press(automerge::Document& doc, vorn_ui::Point at, vorn_ui::Modifiers mods,
                                  vorn_ui::Instant now, std::vector<grid::GridInput>& typed, bool& repaint) {
  const bool shift = (mods & vorn_ui::modifiers::kShift) != 0;
  // While the palette is open, a press on a row activates it and a press outside the palette
  // closes it; every press is consumed.
  if (palette_.is_open()) {
    if (const auto row = palette_.row_at(at)) {
      palette_.set_cursor(*row);
      palette_.activate_selected();
    } else if (!palette_rect_.contains(at)) {
      palette_.close();
    }
    return true;
  }
  // The menus see the press first: a chosen entry runs here, and taken stops further routing.
  const MenuPress press = menus_.press(at, layout_.toolbar_band);
  if (press.closed) repaint_ = true;
  std::visit(Overloaded{
                 [](std::monostate) {},
                 [&](const MenuCommand& command) { run_toolbar_command(doc, command); },
                 [&](SettingChoice choice) { choose_setting(doc, choice); },
                 [&](const TabMenuPick& pick) { run_tab_menu_command(doc, pick.sheet, pick.command); },
             },
             press.chosen);
  if (press.taken) return true;
  if (layout_.toolbar_band.contains(at)) {
    for (const auto& item : layout_.toolbar) {
      if (!item.rect.contains(at)) continue;
      if (item.menu != ToolbarMenu::None) {
        toggle_toolbar_menu(item.menu);
      } else if (item.command) {
        run_toolbar_command(doc, *item.command);
      }
      return true;
    }
    // A press in the toolbar band that misses every item is left unhandled.
    return false;
  }
  if (layout_.name_box.contains(at)) {
    focus_name_box(doc);
    return true;
  }
  if (layout_.fx_button.contains(at)) {
    grid_.edit_active_cell();
    // If the cell's text is empty or does not start with '=', one is inserted at the start: "42"
    // becomes "=42". The caret then goes to the line end.
    if (grid_.editor && (grid_.editor->text.empty() || grid_.editor->text.front() != '=')) {
      grid_.set_editor_caret(0, false);
      grid_.insert_text("=");
    }
    grid_.move_caret(grid::CaretMotion::LineEnd, false);
    set_status("Editing formula");
    return true;
  }
  if (layout_.formula_bar.contains(at)) {
    grid_.edit_active_cell();
    // The caret lands on the stop nearest the press, from the stops the last draw recorded; Shift
    // extends the selection, and the drag flag lets later moves keep extending it.
    grid_.set_editor_caret(nearest_caret_stop(at.x), shift);
    formula_bar_drag_ = true;
    return true;
  }
  if (layout_.tab_strip.contains(at)) {
    if (layout_.add_sheet.contains(at)) {
      add_sheet(doc);
      return true;
    }
    for (const auto& tab : layout_.tabs) {
      if (!tab.rect.contains(at)) continue;
      switch_sheet(doc, tab.sheet);
      // The sheet switch marks the window for painting itself.
      repaint = false;
      return true;
    }
    return false;
  }
  // The first target that contains the point wins.
  for (const auto& target : annotation_targets_) {
    if (!target.rect.contains(at)) continue;
    const AnnotationCommand command = target.command;
    run_annotation_command(doc, command);
    return true;
  }
  if (!layout_.grid_area.contains(at)) return false;
  const auto cell = grid_.cell_at_point(at.x, at.y);
  // A second press on the same cell within kDoubleClick opens its editor, except while a formula
  // is being edited; last_click_ is reset so a third press starts afresh.
  if (cell && last_click_ && !grid_.editing_formula() && last_click_->cell == *cell &&
      now - last_click_->at <= kDoubleClick) {
    grid_.edit_cell_at(at.x, at.y);
    last_click_.reset();
    return true;
  }
  // Control or Super adds to the selection. last_click_ is recorded only when the grid took the
  // press, and it is cleared when the press hit no cell.
  const bool add = (mods & (vorn_ui::modifiers::kControl | vorn_ui::modifiers::kSuper)) != 0;
  if (grid_.handle_pointer(at.x, at.y, shift, add, typed)) {
    last_click_ = cell ? std::optional<LastClick>(LastClick{now, *cell}) : std::nullopt;
  }
  return true;
}

}  // namespace tabrin::app
