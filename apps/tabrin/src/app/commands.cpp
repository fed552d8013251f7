// The commands of the toolbar, its menus, the document-settings popover, the sheet-tab menu and
// the chart and comment cards, and the small commands the keyboard shares with them (name box,
// palette prompts). Every edit goes out as an action through dispatch; a refused one leaves the
// refusal's message as the status instead of the command's own.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "actions/resource_tree.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"
#include "model/cell_ref.hpp"
#include "model/sheet_tab.hpp"
#include "model/text.hpp"
#include "vorn_actions/resource.hpp"

namespace tabrin::app {

namespace {

// Whether a trimmed text reads as a 64-bit float (AutoSum's test for a number).
bool parses_as_number(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

actions::AnnotationSource annotations_in(automerge::Document& doc) {
  return [&doc](std::string_view sheet_id) {
    actions::SheetAnnotations out;
    const auto index = doc::sheet_index_by_id(doc, sheet_id);
    if (!index) return out;
    for (const auto& c : doc::read_charts(doc, *index))
      out.charts.push_back({c.chart_id, c.title, std::string(c.kind.to_text()), c.c0, c.r0, c.c1, c.r1});
    for (const auto& c : doc::read_comments(doc, *index))
      out.comments.push_back({c.comment_id, c.c0, c.r0, c.c1, c.r1, c.resolved});
    return out;
  };
}

}  // namespace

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
  menu_items_.clear();
  menu_rect_ = {};
  popover_items_.clear();
  popover_rect_ = {};
  popover_row_tops_.clear();
  if (open_menu_ != kMenuNone) {
    const auto item = std::find_if(layout_.toolbar.begin(), layout_.toolbar.end(),
                                   [&](const ToolbarItem& t) { return t.menu == open_menu_; });
    if (item != layout_.toolbar.end()) {
      auto laid = layout_dropdown(app_rect_, item->rect,
                                  toolbar_menu_entries(open_menu_, effective_settings(), grid_.formula_view),
                                  toolbar_menu_min_width(open_menu_), metrics_);
      menu_rect_ = laid.rect;
      menu_items_ = std::move(laid.items);
    }
  }
  if (settings_popover_open_) {
    auto laid = layout_settings_popover(app_rect_, metrics_);
    popover_rect_ = laid.rect;
    popover_items_ = std::move(laid.items);
    popover_row_tops_ = std::move(laid.row_tops);
  }
  if (tab_menu_) layout_tab_menu();
}

void TabrinApp::layout_tab_menu() {
  tab_menu_items_.clear();
  tab_menu_swatches_.clear();
  tab_menu_rect_ = {};
  if (!tab_menu_) return;
  const auto tab = std::find_if(layout_.tabs.begin(), layout_.tabs.end(),
                                [&](const TabRect& t) { return t.sheet == *tab_menu_; });
  const vorn_ui::Rect anchor = tab != layout_.tabs.end() ? tab->rect : layout_.add_sheet;
  auto laid = app::layout_tab_menu(app_rect_, anchor, metrics_);
  tab_menu_rect_ = laid.rect;
  tab_menu_items_ = std::move(laid.items);
  tab_menu_swatches_ = std::move(laid.swatches);
}

void TabrinApp::toggle_toolbar_menu(std::uint8_t menu) {
  open_menu_ = open_menu_ == menu ? kMenuNone : menu;
  layout_menus();
  repaint_ = true;
}

void TabrinApp::close_menus() {
  open_menu_ = kMenuNone;
  settings_popover_open_ = false;
  tab_menu_.reset();
  layout_menus();
  repaint_ = true;
}

void TabrinApp::open_tab_menu(std::size_t index) {
  tab_rename_.reset();
  tab_menu_ = index;
  layout_tab_menu();
  repaint_ = true;
}

vorn_ui::Rect TabrinApp::tab_rename_rect(std::size_t index) const {
  const auto tab = std::find_if(layout_.tabs.begin(), layout_.tabs.end(),
                                [&](const TabRect& t) { return t.sheet == index; });
  vorn_ui::Rect r = tab != layout_.tabs.end() ? tab->rect : layout_.add_sheet;
  const double own_right = r.right;
  r.right = std::max(
      std::min(r.left + 150 * metrics_.relative_scale(), app_rect_.right - metrics_.spacing[1]), own_right);
  return r;
}

void TabrinApp::focus_name_box(automerge::Document& doc) {
  repaint_ = true;
  // The address typed next goes to the name box, never into the cell being edited.
  if (!commit_open_edit(doc)) return;
  open_menu_ = kMenuNone;
  settings_popover_open_ = false;
  tab_menu_.reset();
  layout_menus();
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
  for (std::size_t i = 1; i < formula_bar_stops_.size(); ++i)
    if (std::abs(formula_bar_stops_[i] - x) < std::abs(formula_bar_stops_[best] - x)) best = i;
  return best;
}

bool TabrinApp::open_palette_prompt(automerge::Document& doc, std::string_view resource_id,
                                    std::string initial) {
  const auto flat =
      vorn_actions::resource::flatten(actions::resource_tree(selection_actions(), annotations_in(doc)));
  const auto found = find_edit_action(flat, resource_id);
  if (!found) return false;
  tab_menu_.reset();
  name_box_.reset();
  tab_rename_.reset();
  palette_.open_action_argument(vorn_ui::CommandEntry::from_flat_action(*found), std::move(initial));
  repaint_ = true;
  return true;
}

// ---- Toolbar commands ----

void TabrinApp::run_toolbar_command(automerge::Document& doc, std::uint8_t command, std::uint8_t value) {
  repaint_ = true;
  // Every command sees the cell being edited as typed (an export includes it, a new sheet does not
  // take it along); a refused edit stops the command and keeps the editor open.
  if (!commit_open_edit(doc)) return;
  const std::string sheet_id = doc::sheet_resource_id(doc, active_sheet_).value_or(std::string{});
  const auto apply_format = [&](model::CellFormat format, bool clear) {
    // Counted before any cell is listed: a whole-sheet selection is refused at once.
    if (grid_.selected_cell_count() > kClipboardCellLimit) {
      status_ = "Selection is too large to format";
      return;
    }
    const auto cells = grid_.selected_cells();
    std::vector<actions::FormatInput> writes;
    writes.reserve(cells.size());
    for (const auto& cell : cells) writes.push_back(actions::FormatInput{cell.col, cell.row, format});
    const bool applied = dispatch(doc, actions::TabrinAction::set_formats(active_sheet_, sheet_id, writes));
    commit(doc);
    if (!applied) return;
    status_ =
        clear ? fmt::format("Cleared format on {}", grid_.selection_label())
              : fmt::format("Applied {} to {}", model::CellFormat::label(format), grid_.selection_label());
  };
  switch (command) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      apply_format(model::CellFormat{static_cast<model::FormatKind>(command), value}, false);
      return;
    case kCommandNewSheet:
      add_sheet(doc);
      return;
    case kCommandImportCsv:
    case kCommandImportXlsx:
    case kCommandImportOds:
    case kCommandExportCsv:
    case kCommandExportXlsx:
    case kCommandExportOds: {
      const auto format = static_cast<InterchangeFormat>((command - kCommandImportCsv) / 2);
      const bool import = (command - kCommandImportCsv) % 2 == 0;
      const auto opened = import ? choose_import_path(format) : choose_export_path(format);
      if (!opened) status_ = opened.error();
      return;
    }
    case kCommandClearFormat:
      apply_format(model::CellFormat::general(), true);
      return;
    case kCommandDocSettings:
      settings_popover_open_ = true;
      open_menu_ = kMenuNone;
      layout_menus();
      return;
    case kCommandToggleFormulas:
      toggle_formula_view();
      return;
    case kCommandAutoSum:
      autosum(doc);
      return;
    default:
      return;
  }
}

void TabrinApp::autosum(automerge::Document& doc) {
  const std::uint32_t col = grid_.cursor.col, row = grid_.cursor.row;
  if (row == 0) {
    status_ = "Nothing above to sum";
    return;
  }
  std::optional<std::uint32_t> top;
  for (std::uint32_t r = row; r-- > 0;) {
    const auto raw = doc::cell_raw(doc, active_sheet_, col, r);
    if (!raw || raw->empty()) break;
    if (!parses_as_number(model::trim_ascii_space(*raw)) && raw->front() != '=') break;
    top = r;
  }
  if (!top) {
    status_ = "No numeric run above";
    return;
  }
  const std::string formula =
      fmt::format("=SUM({}:{})", model::cell_ref_text(col, *top), model::cell_ref_text(col, row - 1));
  const std::string sheet_id = doc::sheet_resource_id(doc, active_sheet_).value_or(std::string{});
  const bool applied = dispatch(
      doc, actions::TabrinAction::set_cell(active_sheet_, sheet_id, col, row, formula, std::nullopt));
  commit(doc);
  if (applied) status_ = fmt::format("Inserted {}", formula);
}

void TabrinApp::choose_setting(automerge::Document& doc, std::uint8_t kind, std::uint8_t value) {
  model::WorkbookSettings next = workbook_settings_;
  switch (kind) {
    case kSettingCurrency:
      next.currency = model::Currency::from_byte(value);
      break;
    case kSettingDate:
      next.date_format = model::date_format_from_byte(value);
      break;
    case kSettingTime:
      next.time_format = model::time_format_from_byte(value);
      break;
    default:
      return;
  }
  dispatch(doc, actions::TabrinAction::SetDocSettings{next.currency, next.date_format, next.time_format});
  commit(doc);
  layout_menus();
  repaint_ = true;
}

// ---- Sheet-tab commands ----

void TabrinApp::run_tab_menu_command(automerge::Document& doc, std::size_t index, std::uint32_t command,
                                     std::uint32_t value, bool swatch) {
  repaint_ = true;
  // Committed while the sheet it was typed on is still the active one at its place.
  if (!commit_open_edit(doc)) return;
  const std::size_t count = doc::existing_sheet_count(doc);
  const std::string id = doc::sheet_resource_id(doc, index).value_or(std::string{});
  if (swatch) {
    const std::optional<std::uint32_t> colour =
        command == kSwatchColour ? std::optional<std::uint32_t>(value) : std::nullopt;
    const bool applied = dispatch(doc, actions::TabrinAction::SetSheetColor{index, id, colour});
    commit(doc);
    if (applied) status_ = colour ? "Set tab colour" : "Cleared tab colour";
    return;
  }
  switch (command) {
    case kTabRename: {
      const std::string name = index < sheet_names_.size() ? sheet_names_[index] : std::string{};
      tab_rename_ = vorn_ui::EditableLabel(name, tab_rename_rect(index), 14.0f).with_id("sheet_tab_rename");
      tab_rename_->begin_edit();
      tab_rename_sheet_ = index;
      tab_menu_.reset();
      layout_menus();
      return;
    }
    case kTabDuplicate: {
      if (index >= count) return;
      const bool applied = dispatch(doc, actions::TabrinAction::duplicate_sheet(index, id));
      if (applied) {
        active_sheet_ = index + 1;
        grid_.select_cell(0, 0);
        status_ = "Duplicated sheet";
      }
      commit(doc);
      return;
    }
    case kTabInsert: {
      auto [before, after] = neighbour_sheet_ids(std::nullopt, index + 1);
      const bool applied =
          dispatch(doc, actions::TabrinAction::insert_sheet(index + 1, std::move(before), std::move(after),
                                                            fmt::format("Sheet{}", count + 1)));
      if (applied) {
        active_sheet_ = index + 1;
        grid_.select_cell(0, 0);
        status_ = "Inserted sheet";
      }
      commit(doc);
      return;
    }
    case kTabMoveLeft:
    case kTabMoveRight: {
      const bool left = command == kTabMoveLeft;
      if (left ? index == 0 : index + 1 >= count) return;
      const std::size_t to = left ? index - 1 : index + 1;
      auto [before, after] = neighbour_sheet_ids(index, to);
      const bool applied =
          dispatch(doc, actions::TabrinAction::MoveSheet{index, id, to, std::move(before), std::move(after)});
      if (applied) {
        active_sheet_ = to;
        status_ = left ? "Moved sheet left" : "Moved sheet right";
      }
      commit(doc);
      return;
    }
    case kTabDelete: {
      if (count < 2) {
        status_ = "A workbook keeps at least one sheet";
        return;
      }
      const bool applied = dispatch(doc, actions::TabrinAction::DeleteSheet{index, id});
      const std::size_t now = doc::existing_sheet_count(doc);
      if (!applied || now >= count) {
        commit(doc);
        return;
      }
      if (index < active_sheet_) --active_sheet_;
      active_sheet_ = std::min(active_sheet_, now - 1);
      grid_.select_cell(0, 0);
      status_ = "Deleted sheet";
      commit(doc);
      return;
    }
    default:
      return;
  }
}

// ---- Chart and comment card commands ----

void TabrinApp::run_annotation_command(automerge::Document& doc, const AnnotationCommand& command) {
  repaint_ = true;
  if (!commit_open_edit(doc)) return;
  const std::string sheet_id = sheet_id_at(active_sheet_);
  using Kind = AnnotationCommand::Kind;
  const auto dispatch_and_commit = [&](const actions::TabrinAction& action, std::string success) {
    if (dispatch(doc, action)) status_ = std::move(success);
    commit(doc);
  };
  switch (command.kind) {
    case Kind::OpenAnchor:
      grid_.select_cell(command.cell.col, command.cell.row);
      status_ = fmt::format("Opened {}", model::cell_ref_text(command.cell.col, command.cell.row));
      return;
    case Kind::EditChart: {
      const auto chart = std::find_if(charts_.begin(), charts_.end(),
                                      [&](const doc::ChartRecord& c) { return c.chart_id == command.id; });
      if (chart == charts_.end()) {
        status_ = "Chart no longer exists";
        return;
      }
      const std::string initial =
          fmt::format("{} | {} | {}:{}", chart->title, chart->kind.to_text(),
                      model::cell_ref_text(chart->c0, chart->r0), model::cell_ref_text(chart->c1, chart->r1));
      status_ = open_palette_prompt(doc, actions::chart_resource_id(sheet_id, chart->chart_id), initial)
                    ? "Edit chart: title | type | source range"
                    : "Chart editor is no longer available";
      return;
    }
    case Kind::DeleteChart:
      dispatch_and_commit(actions::TabrinAction::DeleteChart{active_sheet_, sheet_id, command.id},
                          "Deleted chart");
      return;
    case Kind::ReplyComment:
      dispatch_and_commit(actions::TabrinAction::reply_comment(active_sheet_, sheet_id, command.id, "You",
                                                               "Thanks \xE2\x80\x94 noted."),
                          "Replied to comment");
      return;
    case Kind::EditComment: {
      const auto thread = std::find_if(comments_.begin(), comments_.end(), [&](const doc::CommentRecord& c) {
        return c.comment_id == command.id;
      });
      if (thread == comments_.end()) {
        status_ = "Comment no longer exists";
        return;
      }
      status_ =
          open_palette_prompt(doc, actions::comment_resource_id(sheet_id, thread->comment_id), thread->body)
              ? "Editing comment"
              : "Comment editor is no longer available";
      return;
    }
    case Kind::SetResolved:
      dispatch_and_commit(
          actions::TabrinAction::SetCommentResolved{active_sheet_, sheet_id, command.id, command.resolved},
          command.resolved ? "Resolved comment" : "Reopened comment");
      return;
    case Kind::DeleteComment:
      dispatch_and_commit(actions::TabrinAction::DeleteComment{active_sheet_, sheet_id, command.id},
                          "Deleted comment");
      return;
  }
}

}  // namespace tabrin::app
