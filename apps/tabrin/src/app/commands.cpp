// The commands of the toolbar, its menus, the document-settings popover, the sheet-tab menu and
// the chart and comment cards, and the small commands the keyboard shares with them (name box,
// palette prompts). Every edit goes out as an action through dispatch; a refused one leaves the
// refusal's message as the status instead of the command's own.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>

#include "actions/resource_tree.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"
#include "model/cell_ref.hpp"
#include "model/sheet_name.hpp"
#include "model/sheet_tab.hpp"
#include "model/text.hpp"
#include "vorn_actions/resource.hpp"

namespace tabrin::app {

namespace {

// Whether a trimmed text reads as a 64-bit float (AutoSum's test for a number).
bool parses_as_number(std::string_view text) {
  // An empty text is refused here so that front() below never reads an empty view.
  if (text.empty()) return false;
  // std::from_chars does not accept a leading plus sign, so one is stripped first: "+12" is then
  // read as 12.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  // from_chars reads the general format with no locale, so "1e3" counts as a number while "1,5"
  // stops at the comma.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "12abc" parses its prefix without error, and only the end check rejects
  // it.
  return ec == std::errc{} && end == text.data() + text.size();
}

// Merges the lambdas given to it into one visitor, so std::visit in run_toolbar_command picks a
// lambda by the alternative's type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// The deduction guide lets Overloaded{...} be written without naming the lambda types.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Returns a callback rather than the annotations: it captures doc by reference, so the document
// must outlive every call the resource tree makes through it, and each call rereads the sheet's
// charts and comments.
actions::AnnotationSource annotations_in(automerge::Document& doc) {
  return [&doc](std::string_view sheet_id) {
    actions::SheetAnnotations out;
    const auto index = doc::sheet_index_by_id(doc, sheet_id);
    // A sheet id that no longer names a sheet yields empty annotations rather than an error.
    if (!index) return out;
    // Each chart entry carries its kind as text and its range corners c0, r0 to c1, r1; comments
    // below carry their corners and resolved flag.
    for (const auto& c : doc::read_charts(doc, *index))
      out.charts.push_back({c.chart_id, c.title, std::string(c.kind.to_text()), c.c0, c.r0, c.c1, c.r1});
    for (const auto& c : doc::read_comments(doc, *index))
      out.comments.push_back({c.comment_id, c.c0, c.r0, c.c1, c.r1, c.resolved});
    return out;
  };
}

}  // namespace

// Linear scan for the first entry whose resource id matches and whose action spec is "edit"; the
// entry is returned by value so it outlives the flattened list.
std::optional<vorn_actions::resource::FlatAction> find_edit_action(
    const std::vector<vorn_actions::resource::FlatAction>& flat, std::string_view resource_id) {
  for (const auto& entry : flat)
    if (entry.resource.id == resource_id && entry.spec.id == "edit") return entry;
  return std::nullopt;
}

// ---- Menus and their layout ----

std::vector<MenuEntry> TabrinApp::format_menu_entries() const {
  return app::format_menu_entries(effective_settings());
}

void TabrinApp::layout_menus() {
  // Menus are placed from the window, layout, metrics, current settings and formula view, so this
  // runs after any change to one of them or to which menu is open.
  menus_.layout(MenuFrame{app_rect_, layout_, metrics_, effective_settings(), grid_.formula_view});
}

void TabrinApp::toggle_toolbar_menu(ToolbarMenu menu) {
  menus_.toggle_menu(menu);
  layout_menus();
  repaint_ = true;
}

void TabrinApp::close_menus() {
  menus_.close_all();
  repaint_ = true;
}

void TabrinApp::open_tab_menu(std::size_t index) {
  // A tab rename in progress is dropped, not applied, before the tab menu opens.
  tab_rename_.reset();
  menus_.open_tab_menu(index);
  layout_menus();
  repaint_ = true;
}

vorn_ui::Rect TabrinApp::tab_rename_rect(std::size_t index) const {
  const auto tab = std::find_if(layout_.tabs.begin(), layout_.tabs.end(),
                                [&](const TabRect& t) { return t.sheet == index; });
  // An index with no tab rect falls back to the add-sheet button's rect.
  vorn_ui::Rect r = tab != layout_.tabs.end() ? tab->rect : layout_.add_sheet;
  const double own_right = r.right;
  // The rename box reaches 150 scaled units from the tab's left, clipped at the window's right
  // less spacing, but never ends left of the tab's own right. Example: left 100, right 180, scale
  // 1, window limit 1000 gives 250; a limit of 160 gives 180.
  r.right = std::max(
      std::min(r.left + 150 * metrics_.relative_scale(), app_rect_.right - metrics_.spacing[1]), own_right);
  return r;
}

void TabrinApp::focus_name_box(automerge::Document& doc) {
  repaint_ = true;
  // The address typed next goes to the name box, never into the cell being edited.
  if (!commit_open_edit(doc)) return;
  menus_.close_all();
  // The box opens with the cursor's address fully selected, so typing replaces it, and typed
  // characters pass the sheet-name character filter.
  name_box_ = vorn_ui::TextInput::local()
                  .with_initial_value(model::cell_ref_text(grid_.cursor.col, grid_.cursor.row))
                  .with_char_filter(model::sheet_name_char_allowed)
                  .with_font_size(14.0f)
                  .with_id("sheet_name_box")
                  .with_all_selected();
  repaint_ = true;
}

std::size_t TabrinApp::nearest_caret_stop(double x) const {
  std::size_t best = 0;
  // The comparison is strict, so of two equally near stops the earlier one wins; with no stops the
  // result is still 0.
  for (std::size_t i = 1; i < formula_bar_stops_.size(); ++i)
    if (std::abs(formula_bar_stops_[i] - x) < std::abs(formula_bar_stops_[best] - x)) best = i;
  return best;
}

bool TabrinApp::open_palette_prompt(automerge::Document& doc, std::string_view resource_id,
                                    std::string initial) {
  // The whole resource tree for the current selection and annotations is built and flattened on
  // every call.
  const auto flat =
      vorn_actions::resource::flatten(actions::resource_tree(selection_actions(), annotations_in(doc)));
  const auto found = find_edit_action(flat, resource_id);
  // When the resource has no edit action, for example a chart deleted since, nothing is closed and
  // the caller is told by false.
  if (!found) return false;
  // Other text inputs are closed so that the palette's argument prompt alone takes the typing.
  menus_.close_tab_menu();
  name_box_.reset();
  tab_rename_.reset();
  palette_.open_action_argument(vorn_ui::CommandEntry::from_flat_action(*found), std::move(initial));
  repaint_ = true;
  return true;
}

// ---- Toolbar commands ----

void TabrinApp::run_toolbar_command(automerge::Document& doc, const MenuCommand& command) {
  repaint_ = true;
  // Every command sees the cell being edited as typed (an export includes it, a new sheet does not
  // take it along); a refused edit stops the command and keeps the editor open.
  if (!commit_open_edit(doc)) return;
  // An active sheet without a resource id yields an empty id, which is passed on in the actions as
  // it is.
  const std::string sheet_id = doc::sheet_resource_id(doc, active_sheet()).value_or(std::string{});
  const auto apply_format = [&](model::CellFormat format, bool clear) {
    // Counted before any cell is listed: a whole-sheet selection is refused at once.
    if (grid_.selected_cell_count() > kClipboardCellLimit) {
      set_status("Selection is too large to format");
      return;
    }
    const auto cells = grid_.selected_cells();
    std::vector<actions::FormatInput> writes;
    writes.reserve(cells.size());
    for (const auto& cell : cells) writes.push_back(actions::FormatInput{cell.col, cell.row, format});
    const bool applied = dispatch(doc, actions::TabrinAction::set_formats(active_sheet(), sheet_id, writes));
    // The view is refreshed whether or not the action applied; on a refusal dispatch's message
    // stays as the status.
    commit(doc);
    if (!applied) return;
    set_status(
        clear ? fmt::format("Cleared format on {}", grid_.selection_label())
              : fmt::format("Applied {} to {}", model::CellFormat::label(format), grid_.selection_label()));
  };
  std::visit(Overloaded{
                 [&](const ApplyFormat& apply) { apply_format(apply.format, false); },
                 [&](const TransferFile& transfer) {
                   // Only a failure to choose a path sets a status here.
                   const auto opened = transfer.direction == Direction::Import
                                           ? choose_import_path(transfer.format)
                                           : choose_export_path(transfer.format);
                   if (!opened) set_status(opened.error().message);
                 },
                 [&](ShellCommand shell) {
                   // ClearFormat reuses the format path with the general format, differing only in
                   // its status text.
                   switch (shell) {
                     case ShellCommand::NewSheet:
                       add_sheet(doc);
                       return;
                     case ShellCommand::ClearFormat:
                       apply_format(model::CellFormat::general(), true);
                       return;
                     case ShellCommand::DocSettings:
                       menus_.open_settings_popover();
                       layout_menus();
                       return;
                     case ShellCommand::ToggleFormulas:
                       toggle_formula_view();
                       return;
                     case ShellCommand::AutoSum:
                       autosum(doc);
                       return;
                   }
                 },
             },
             command);
}

// Sums the unbroken run of numbers or formulas directly above the cursor in its column. Example:
// cursor on row 5 with rows 2 to 4 numeric and row 1 empty gives a SUM from row 2 to row 4.
void TabrinApp::autosum(automerge::Document& doc) {
  const std::uint32_t col = grid_.cursor.col, row = grid_.cursor.row;
  if (row == 0) {
    set_status("Nothing above to sum");
    return;
  }
  std::optional<std::uint32_t> top;
  // r-- > 0 counts down from row - 1 to 0 without wrapping below zero.
  for (std::uint32_t r = row; r-- > 0;) {
    const auto raw = doc::cell_raw(doc, active_sheet(), col, r);
    if (!raw || raw->empty()) break;
    // A formula cell extends the run whatever its result; other cells must read as a number after
    // trimming.
    if (!parses_as_number(model::trim_ascii_space(*raw)) && raw->front() != '=') break;
    top = r;
  }
  if (!top) {
    set_status("No numeric run above");
    return;
  }
  const std::string formula =
      fmt::format("=SUM({}:{})", model::cell_ref_text(col, *top), model::cell_ref_text(col, row - 1));
  const std::string sheet_id = doc::sheet_resource_id(doc, active_sheet()).value_or(std::string{});
  const bool applied = dispatch(
      doc, actions::TabrinAction::set_cell(active_sheet(), sheet_id, col, row, formula, std::nullopt));
  commit(doc);
  if (applied) set_status(fmt::format("Inserted {}", formula));
}

void TabrinApp::choose_setting(automerge::Document& doc, SettingChoice choice) {
  // All three settings are sent, so the two not chosen keep their current values.
  model::WorkbookSettings next = workbook_settings();
  switch (choice.kind) {
    case SettingKind::Currency:
      next.currency = model::Currency::from_byte(choice.value);
      break;
    case SettingKind::Date:
      next.date_format = model::date_format_from_byte(choice.value);
      break;
    case SettingKind::Time:
      next.time_format = model::time_format_from_byte(choice.value);
      break;
  }
  // The dispatch result is not checked: commit and layout run either way.
  dispatch(doc, actions::TabrinAction::SetDocSettings{next.currency, next.date_format, next.time_format});
  commit(doc);
  layout_menus();
  repaint_ = true;
}

// ---- Sheet-tab commands ----

void TabrinApp::run_tab_menu_command(automerge::Document& doc, std::size_t index, const TabMenuCommand& command) {
  repaint_ = true;
  // Committed while the sheet it was typed on is still the active one at its place.
  if (!commit_open_edit(doc)) return;
  const std::size_t count = doc::existing_sheet_count(doc);
  const std::string id = doc::sheet_resource_id(doc, index).value_or(std::string{});
  using Kind = model::SheetTabMenuKind;
  // Colour is handled before the switch, with one status for setting and one for clearing.
  if (command.kind == Kind::Colour) {
    const std::optional<std::uint32_t> colour = command.colour;
    const bool applied = dispatch(doc, actions::TabrinAction::SetSheetColor{index, id, colour});
    commit(doc);
    if (applied) set_status(colour ? "Set tab colour" : "Cleared tab colour");
    return;
  }
  switch (command.kind) {
    case Kind::Rename: {
      // An index past the names list starts the rename from empty text.
      const std::string name = index < sheet_names().size() ? sheet_names()[index] : std::string{};
      tab_rename_ = vorn_ui::EditableLabel(name, tab_rename_rect(index), 14.0f).with_id("sheet_tab_rename");
      tab_rename_->begin_edit();
      // Records which sheet the rename applies to, since the active sheet may differ.
      tab_rename_sheet_ = index;
      menus_.close_tab_menu();
      layout_menus();
      return;
    }
    case Kind::Duplicate: {
      // The copy lands at index + 1 and becomes active before the commit, so the commit reads it.
      if (index >= count) return;
      const bool applied = dispatch(doc, actions::TabrinAction::duplicate_sheet(index, id));
      if (applied) {
        set_active_sheet(index + 1);
        grid_.select_cell(0, 0);
        set_status("Duplicated sheet");
      }
      commit(doc);
      return;
    }
    case Kind::InsertSheet: {
      // Ids of the sheets on either side of position index + 1, with no sheet skipped, place the
      // new sheet in the order.
      auto [before, after] = neighbour_sheet_ids(std::nullopt, index + 1);
      const bool applied = dispatch(doc, actions::TabrinAction::insert_sheet(
                                             index + 1, std::move(before), std::move(after),
                                             model::first_free_sheet_name(doc::existing_sheet_names(doc))));
      if (applied) {
        set_active_sheet(index + 1);
        grid_.select_cell(0, 0);
        set_status("Inserted sheet");
      }
      commit(doc);
      return;
    }
    case Kind::MoveLeft:
    case Kind::MoveRight: {
      const bool left = command.kind == Kind::MoveLeft;
      // Moving the first sheet left or the last sheet right does nothing.
      if (left ? index == 0 : index + 1 >= count) return;
      const std::size_t to = left ? index - 1 : index + 1;
      // The moving sheet is skipped so it is never taken as its own neighbour.
      auto [before, after] = neighbour_sheet_ids(index, to);
      const bool applied =
          dispatch(doc, actions::TabrinAction::MoveSheet{index, id, to, std::move(before), std::move(after)});
      if (applied) {
        set_active_sheet(to);
        set_status(left ? "Moved sheet left" : "Moved sheet right");
      }
      commit(doc);
      return;
    }
    case Kind::Delete: {
      // The last remaining sheet cannot be deleted.
      if (count < 2) {
        set_status("A workbook keeps at least one sheet");
        return;
      }
      const actions::TabrinAction action = actions::TabrinAction::DeleteSheet{index, id};
      // The confirmation key is per sheet: the first request asks and returns false, and the same
      // key asked again confirms.
      if (!confirm_deletion(doc, fmt::format("tabrin.tab-menu:{}:delete", id), action)) {
        // The menu stays open under the question: the same entry again deletes.
        menus_.open_tab_menu(index);
        layout_menus();
        return;
      }
      const bool applied = dispatch(doc, action);
      const std::size_t now = doc::existing_sheet_count(doc);
      // A dispatch that applied but left the sheet count unchanged is treated as no deletion, and
      // the active sheet stays.
      if (!applied || now >= count) {
        commit(doc);
        return;
      }
      std::size_t active = active_sheet();
      // Example: active 3, delete index 1: active becomes 2, the same sheet. Deleting the active
      // sheet keeps its index, showing the next sheet, clamped to now - 1 when it was last.
      if (index < active) --active;
      set_active_sheet(std::min(active, now - 1));
      grid_.select_cell(0, 0);
      set_status("Deleted sheet");
      commit(doc);
      return;
    }
    // Never reached, as Colour returns above; the case keeps every kind listed.
    case Kind::Colour:
      return;
  }
}

// ---- Chart and comment card commands ----

void TabrinApp::run_annotation_command(automerge::Document& doc, const AnnotationCommand& command) {
  repaint_ = true;
  if (!commit_open_edit(doc)) return;
  const std::string sheet_id = sheet_id_at(active_sheet());
  using Kind = AnnotationCommand::Kind;
  // The view is refreshed whether or not the action applied.
  const auto dispatch_and_commit = [&](const actions::TabrinAction& action, std::string success) {
    if (dispatch(doc, action)) set_status(std::move(success));
    commit(doc);
  };
  switch (command.kind) {
    // Opening an anchor only moves the selection; nothing is dispatched or committed.
    case Kind::OpenAnchor:
      grid_.select_cell(command.cell.col, command.cell.row);
      set_status(fmt::format("Opened {}", model::cell_ref_text(command.cell.col, command.cell.row)));
      return;
    case Kind::EditChart: {
      // Looked up in the view's last committed charts, so one deleted by another client since
      // reports so.
      const auto chart = std::find_if(charts().begin(), charts().end(),
                                      [&](const doc::ChartRecord& c) { return c.chart_id == command.id; });
      if (chart == charts().end()) {
        set_status("Chart no longer exists");
        return;
      }
      // The prompt starts with title, kind and range separated by " | ", in the order the status
      // hint names.
      const std::string initial =
          fmt::format("{} | {} | {}:{}", chart->title, chart->kind.to_text(),
                      model::cell_ref_text(chart->c0, chart->r0), model::cell_ref_text(chart->c1, chart->r1));
      set_status(open_palette_prompt(doc, actions::chart_resource_id(sheet_id, chart->chart_id), initial)
                     ? "Edit chart: title | type | source range"
                     : "Chart editor is no longer available");
      return;
    }
    case Kind::DeleteChart: {
      const actions::TabrinAction action = actions::TabrinAction::DeleteChart{active_sheet(), sheet_id, command.id};
      // Confirmation is keyed by chart id; the first request only asks.
      if (confirm_deletion(doc, fmt::format("tabrin.annotation:chart:{}:delete", command.id), action))
        dispatch_and_commit(action, "Deleted chart");
      return;
    }
    case Kind::ReplyComment:
      // A reply with a fixed author and a fixed text is sent.
      dispatch_and_commit(actions::TabrinAction::reply_comment(active_sheet(), sheet_id, command.id, "You",
                                                               "Thanks \xE2\x80\x94 noted."),
                          "Replied to comment");
      return;
    case Kind::EditComment: {
      // Looked up in the last committed threads; its body seeds the editing prompt.
      const auto thread = std::find_if(comments().begin(), comments().end(), [&](const doc::CommentRecord& c) {
        return c.comment_id == command.id;
      });
      if (thread == comments().end()) {
        set_status("Comment no longer exists");
        return;
      }
      set_status(
          open_palette_prompt(doc, actions::comment_resource_id(sheet_id, thread->comment_id), thread->body)
              ? "Editing comment"
              : "Comment editor is no longer available");
      return;
    }
    case Kind::SetResolved:
      // The resolved state is taken from the command, so the status says which way it went.
      dispatch_and_commit(
          actions::TabrinAction::SetCommentResolved{active_sheet(), sheet_id, command.id, command.resolved},
          command.resolved ? "Resolved comment" : "Reopened comment");
      return;
    case Kind::DeleteComment: {
      const actions::TabrinAction action = actions::TabrinAction::DeleteComment{active_sheet(), sheet_id, command.id};
      // As with charts, a first request only asks, and the same key again deletes.
      if (confirm_deletion(doc, fmt::format("tabrin.annotation:comment:{}:delete", command.id), action))
        dispatch_and_commit(action, "Deleted comment");
      return;
    }
  }
}

}  // namespace tabrin::app
