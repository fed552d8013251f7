// The accessibility tree: a fresh description of the window for the runtime's bridge, built from
// the cached state only. Interactive nodes carry control identifiers that bound_controls serves.
#include "app/accessibility.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/tabrin_app.hpp"
#include "model/cell_ref.hpp"
#include "model/value_display.hpp"

namespace tabrin::app {

namespace {

using vorn_ui::AccessNode;
using vorn_ui::a11y::Role;

// Every interactive control in the tree is built here: focusable, with a control identifier that
// find_control and the focus logic in accessibility_tree look up.
AccessNode button(std::string control_id, std::string_view label) {
  AccessNode node(Role::Button);
  node.with_label_str(label).with_control_id(std::move(control_id));
  node.states.focusable = true;
  return node;
}

// A cell counts as selected when any range contains it after its corners are put in order; an
// empty list selects nothing.
bool in_selection(const std::vector<grid::GridRange>& ranges, std::uint32_t col, std::uint32_t row) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const grid::GridRange& r) { return r.normalised().contains(col, row); });
}

// Expands the half-open window [start, end); a window whose start equals its end gives no indices.
std::vector<std::uint32_t> window_indices(grid::IndexWindow w) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = w.start; i < w.end; ++i) out.push_back(i);
  return out;
}

// The corners are formatted in the order given and are not reordered, so callers pass the top-left
// corner first.
std::string anchor_text(std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1) {
  return fmt::format("{}:{}", model::cell_ref_text(c0, r0), model::cell_ref_text(c1, r1));
}

// The first node, depth first, named `control_id`.
AccessNode* find_control(AccessNode& node, std::string_view control_id) {
  // The node itself is checked before its children, so a matching parent wins over any matching
  // descendant.
  if (node.control_id == control_id) return &node;
  for (AccessNode& child : node.children)
    if (AccessNode* found = find_control(child, control_id)) return found;
  return nullptr;
}

// The control identifier of the card button that runs `command` (on a chart's card when the
// identity is a chart's).
std::string annotation_button_id(const AnnotationCommand& command, bool chart) {
  using Kind = AnnotationCommand::Kind;
  // This initial verb is kept only when `command.kind` matches none of the cases below.
  std::string_view verb = "open";
  switch (command.kind) {
    case Kind::OpenAnchor:
      verb = "open";
      break;
    case Kind::EditChart:
    case Kind::EditComment:
      verb = "edit";
      break;
    case Kind::DeleteChart:
    case Kind::DeleteComment:
      verb = "delete";
      break;
    case Kind::ReplyComment:
      verb = "reply";
      break;
    case Kind::SetResolved:
      verb = "toggle";
      break;
  }
  // The verbs must equal the suffixes that chart_access_node and comment_access_node append
  // (":open", ":edit", ":delete", ":reply", ":toggle"); otherwise accessibility_tree finds no node
  // and the card's button keeps no bounds.
  return fmt::format("tabrin.annotation:{}:{}:{}", chart ? "chart" : "comment", command.id, verb);
}

}  // namespace

// The three menus are checked before the two commands, and the nodes keep the order of `items`.
std::vector<AccessNode> toolbar_controls(const std::vector<ToolbarItem>& items) {
  struct Control {
    std::string_view label, id, description;
  };
  std::vector<AccessNode> out;
  for (const auto& item : items) {
    std::optional<Control> c;
    if (item.menu == ToolbarMenu::File) {
      c = Control{"File menu", "tabrin.toolbar.file", "Open file and interchange actions"};
    } else if (item.menu == ToolbarMenu::Format) {
      c = Control{"Format menu", "tabrin.toolbar.format", "Apply a number or text format to the selection"};
    } else if (item.menu == ToolbarMenu::More) {
      c = Control{"More sheet actions", "tabrin.toolbar.more",
                  "Open AutoSum, document settings, and formula-view actions"};
    } else if (is_command(item.command, ShellCommand::AutoSum)) {
      c = Control{"AutoSum", "tabrin.toolbar.autosum", "Insert a sum for the numeric run above the active cell"};
    } else if (is_command(item.command, ShellCommand::DocSettings)) {
      c = Control{"Document settings", "tabrin.toolbar.settings",
                  "Set workbook-wide currency, date, and time conventions"};
    }
    // An item matched by no branch yields no node, so the result can be shorter than `items`.
    if (!c) continue;
    // The label, identifier and description are fixed strings per kind of item; only the bounds
    // come from the layout.
    AccessNode node = button(std::string(c->id), c->label);
    node.with_description_str(c->description);
    node.bounds = item.rect;
    out.push_back(std::move(node));
  }
  return out;
}

// Names drive the loop; a missing identity gives the control identifier "tabrin.tab:" with nothing
// after it. Positions are 1-based out of the number of names. Only the tab at index `active` is
// selected, so an index past the end selects none.
std::vector<AccessNode> sheet_tab_access_nodes(const std::vector<std::string>& names,
                                               const std::vector<std::string>& sheet_ids,
                                               const std::vector<TabRect>& tabs, std::size_t active) {
  std::vector<AccessNode> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    AccessNode node(Role::Tab);
    node.with_label_str(names[i]).with_control_id(fmt::format("tabrin.tab:{}", i < sheet_ids.size() ? sheet_ids[i] : ""));
    node.position_in_set = i + 1;
    node.set_size = names.size();
    // Each name does a linear search of the laid-out tabs, and a sheet with no laid-out tab gets a
    // zero rectangle.
    const auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const TabRect& t) { return t.sheet == i; });
    node.bounds = tab != tabs.end() ? tab->rect : vorn_ui::Rect{0, 0, 0, 0};
    node.states.focusable = true;
    node.states.selected = i == active;
    out.push_back(std::move(node));
  }
  return out;
}

std::vector<std::uint32_t> announced_columns(const grid::GridView& grid) {
  // With a laid-out cell area, exactly the columns on screen are announced; otherwise a window of
  // 8 columns around the cursor, bounded by the extent, stands in.
  if (grid.has_cell_area()) return grid.visible_columns();
  return window_indices(grid::visible_window(grid.cursor.col, grid.extent_columns, 8));
}

std::vector<std::uint32_t> announced_rows(const grid::GridView& grid) {
  // Mirrors announced_columns, with a window of 24 rows around the cursor row.
  if (grid.has_cell_area()) return grid.visible_rows();
  return window_indices(grid::visible_window(grid.cursor.row, grid.extent_rows, 24));
}

std::vector<AccessNode> column_header_access_nodes(const grid::GridView& grid,
                                                   const std::vector<std::uint32_t>& columns) {
  std::vector<AccessNode> out;
  for (const std::uint32_t c : columns) {
    // Each header carries the letters as its value and "Column " plus the letters as its label.
    const std::string letters = model::column_letters(c);
    AccessNode node(Role::Cell);
    node.with_label(fmt::format("Column {}", letters)).with_value(letters);
    // The position is widened before adding one, so the last 32-bit column does not wrap to 0. It
    // counts within the whole extent, not within the announced columns.
    node.position_in_set = std::uint64_t{c} + 1;
    node.set_size = grid.extent_columns;
    const vorn_ui::Rect cell = grid.cell_rect(c, 0);
    // The horizontal span comes from the row-0 cell of that column; the top is the grid's top.
    node.bounds = vorn_ui::Rect{cell.left, grid.bounds.top, cell.right, grid.column_header_height()};
    out.push_back(std::move(node));
  }
  return out;
}

std::string shown_cell_text(const grid::GridView& grid, std::uint32_t col, std::uint32_t row) {
  // In formula view the raw input is what the sheet shows; otherwise an empty value is reported as
  // empty text, not formatted.
  if (grid.formula_view) return grid.cell_raw(col, row);
  const formula::Value value = grid.cell_value(col, row);
  if (value.is_empty()) return {};
  return model::format_value(value, grid.cell_format(col, row));
}

std::optional<std::string> cell_value_text(std::string_view raw, std::string_view shown) {
  // When the raw input differs from what is shown, both are given: a shown "3" with raw "=1+2"
  // yields "3 (input: =1+2)". Equal texts, as in formula view, give the shown text alone.
  std::string text = raw.empty() || raw == shown ? std::string(shown) : fmt::format("{} (input: {})", shown, raw);
  // Empty text yields no value at all, so an empty cell's node has no value rather than an empty
  // one.
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<AccessNode> grid_cell_access_nodes(const grid::GridView& grid, const std::vector<std::uint32_t>& columns,
                                               std::uint32_t row) {
  // The ranges are fetched once per row, not once per cell.
  const auto ranges = grid.selected_ranges();
  std::vector<AccessNode> out;
  for (const std::uint32_t c : columns) {
    AccessNode node(Role::Cell);
    node.with_label(model::cell_ref_text(c, row))
        .with_description(fmt::format("Column {}, row {}", model::column_letters(c), std::uint64_t{row} + 1))
        .with_optional_value(cell_value_text(grid.cell_raw(c, row), shown_cell_text(grid, c, row)));
    node.position_in_set = std::uint64_t{c} + 1;
    node.set_size = grid.extent_columns;
    node.bounds = grid.cell_rect(c, row);
    // The cursor cell is marked focused here; accessibility_tree clears it when a field or another
    // control holds the focus.
    node.states.focused = grid.cursor.col == c && grid.cursor.row == row;
    node.states.selected = in_selection(ranges, c, row);
    out.push_back(std::move(node));
  }
  return out;
}

std::vector<AccessNode> grid_row_access_nodes(const grid::GridView& grid, const std::vector<std::uint32_t>& columns,
                                              const std::vector<std::uint32_t>& rows) {
  const auto ranges = grid.selected_ranges();
  std::vector<AccessNode> out;
  for (const std::uint32_t r : rows) {
    AccessNode node(Role::Row);
    node.with_label(fmt::format("Row {}", std::uint64_t{r} + 1));
    node.position_in_set = std::uint64_t{r} + 1;
    node.set_size = grid.extent_rows;
    // A row is selected when any range spans its index, whatever the range's columns, so a
    // one-column selection marks every row it crosses.
    node.states.selected = std::any_of(ranges.begin(), ranges.end(), [&](const grid::GridRange& range) {
      const grid::CellRect n = range.normalised();
      return r >= n.r0 && r <= n.r1;
    });
    node.with_children(grid_cell_access_nodes(grid, columns, r));
    out.push_back(std::move(node));
  }
  return out;
}

AccessNode chart_access_node(const doc::ChartRecord& chart) {
  // Child identifiers are this identifier plus a verb, matching what annotation_button_id builds
  // for the chart's card.
  const std::string id = fmt::format("tabrin.annotation:chart:{}", chart.chart_id);
  const std::string range = anchor_text(chart.c0, chart.r0, chart.c1, chart.r1);
  AccessNode node(Role::Article);
  node.with_control_id(id)
      .with_label(fmt::format("{} chart", chart.title))
      .with_description(fmt::format("{}; open, edit, or delete from the chart card", range));
  AccessNode edit = button(id + ":edit", "Edit chart");
  // The edit button's description carries the chart's current title, kind and range, separated by
  // " | ".
  edit.with_description(fmt::format("Current value: {} | {} | {}", chart.title, chart.kind.to_text(), range));
  std::vector<AccessNode> children;
  children.push_back(button(id + ":open", "Open chart range"));
  children.push_back(std::move(edit));
  children.push_back(button(id + ":delete", "Delete chart"));
  node.with_children(std::move(children));
  return node;
}

// A comment's node holds five buttons in the order reply, edit, open, delete and toggle. The
// toggle's label reflects the resolved state, and the edit button's value is the body.
AccessNode comment_access_node(const doc::CommentRecord& comment) {
  const std::string id = fmt::format("tabrin.annotation:comment:{}", comment.comment_id);
  AccessNode node(Role::Article);
  node.with_control_id(id)
      .with_label(fmt::format("Comment by {}", comment.author))
      .with_description(fmt::format("{}; {} replies; {}", comment.body, comment.replies.size(),
                                    comment.resolved ? "resolved" : "open"));
  AccessNode edit = button(id + ":edit", "Edit comment");
  edit.with_value(comment.body);
  std::vector<AccessNode> children;
  children.push_back(button(id + ":reply", "Reply to comment"));
  children.push_back(std::move(edit));
  children.push_back(button(id + ":open", "Open comment anchor"));
  children.push_back(button(id + ":delete", "Delete comment"));
  children.push_back(button(id + ":toggle", comment.resolved ? "Reopen comment" : "Resolve comment"));
  node.with_children(std::move(children));
  return node;
}

std::vector<AccessNode> annotation_access_nodes(const std::vector<doc::ChartRecord>& charts,
                                                const std::vector<doc::CommentRecord>& comments) {
  std::vector<AccessNode> out;
  // Charts come before comments in the group, in the order they are given.
  for (const auto& chart : charts) out.push_back(chart_access_node(chart));
  for (const auto& comment : comments) out.push_back(comment_access_node(comment));
  return out;
}

// The root holds four children in a fixed order: the toolbar group, the sheet tabs, the worksheet
// grid and the annotation group. The focus pass at the end finds the worksheet by index 2.
std::optional<AccessNode> TabrinApp::accessibility_tree() const {
  // Toolbar: the laid-out controls, then the formula-view toggle, the name box, the formula bar
  // and the add-sheet button.
  std::vector<AccessNode> toolbar = toolbar_controls(layout_.toolbar);
  {
    // The label names what pressing the toggle does, so it flips with `formula_view`.
    AccessNode toggle = button("tabrin.toolbar.formula-view",
                               grid_.formula_view ? "Show calculated results" : "Show formulas");
    toggle.with_description_str("Toggle calculated values and raw formulas; shortcut Control+Shift+F");
    toggle.bounds = layout_.fx_button;
    toolbar.push_back(std::move(toggle));

    AccessNode name_box(vorn_ui::a11y::Role::TextField);
    name_box.with_label_str("Name box")
        .with_description_str("Go to a cell or range; shortcut Control+G")
        .with_value(grid_.selection_label())
        .with_control_id_str("tabrin.name-box");
    name_box.bounds = layout_.name_box;
    name_box.states.focusable = true;
    // The name box is focused while `name_box_` holds a value.
    name_box.states.focused = name_box_.has_value();
    toolbar.push_back(std::move(name_box));

    AccessNode bar(vorn_ui::a11y::Role::TextField);
    bar.with_label_str("Formula bar")
        .with_description_str("Edit the active cell's value or formula")
        .with_value(grid_.raw_text_at())
        .with_control_id_str("tabrin.formula-bar");
    bar.bounds = layout_.formula_bar;
    bar.states.focusable = true;
    // The formula bar is focused while the grid's editor is open.
    bar.states.focused = grid_.editor.has_value();
    toolbar.push_back(std::move(bar));

    AccessNode add = button("tabrin.new-sheet", "Add sheet");
    add.bounds = layout_.add_sheet;
    toolbar.push_back(std::move(add));
  }
  AccessNode toolbar_group(vorn_ui::a11y::Role::Toolbar);
  toolbar_group.with_label_str("Spreadsheet actions").with_children(std::move(toolbar));
  // The toolbar band and the formula row below it (the add-sheet button sits in the tab strip).
  toolbar_group.bounds = vorn_ui::Rect{layout_.toolbar_band.left, layout_.toolbar_band.top,
                                       std::max(layout_.toolbar_band.right, layout_.formula_row.right),
                                       layout_.formula_row.bottom};

  std::vector<std::string> ids;
  ids.reserve(sheet_names().size());
  // Identities are collected by position, so there is one per sheet name passed to
  // sheet_tab_access_nodes.
  for (std::size_t i = 0; i < sheet_names().size(); ++i) ids.push_back(sheet_id_at(i));
  AccessNode tabs(vorn_ui::a11y::Role::TabList);
  tabs.with_label_str("Sheets").with_children(sheet_tab_access_nodes(sheet_names(), ids, layout_.tabs, active_sheet()));

  // Worksheet: only the visible window of the grid is described.
  const auto columns = announced_columns(grid_);
  const auto rows = announced_rows(grid_);
  AccessNode headers(vorn_ui::a11y::Role::Row);
  headers.with_label_str("Column headers").with_children(column_header_access_nodes(grid_, columns));
  headers.node_id = kColumnHeaderNodeId;
  headers.bounds = vorn_ui::Rect{grid_.bounds.left, grid_.bounds.top, grid_.body_rect().right,
                                 grid_.column_header_height()};
  std::vector<AccessNode> sheet_children;
  sheet_children.push_back(std::move(headers));
  // The worksheet's children are the header row followed by one row per announced row.
  for (auto& row : grid_row_access_nodes(grid_, columns, rows)) sheet_children.push_back(std::move(row));

  const std::string selection = grid_.selection_label();
  AccessNode sheet(vorn_ui::a11y::Role::Grid);
  // An active index past the last sheet gets the label "Worksheet".
  sheet.with_label(active_sheet() < sheet_names().size() ? sheet_names()[active_sheet()] : std::string("Worksheet"))
      .with_description(fmt::format("Worksheet; selected range {}; {} columns by {} rows; only the visible grid "
                                    "window is announced",
                                    selection, grid_.extent_columns, grid_.extent_rows))
      .with_value(fmt::format("Active cell {}", model::cell_ref_text(grid_.cursor.col, grid_.cursor.row)))
      .with_children(std::move(sheet_children));
  sheet.bounds = layout_.grid_area;
  sheet.states.focusable = true;
  // The grid is busy while a started load with persistence on has not made the workbook ready, or
  // while the loading overlay shows.
  sheet.states.busy = (load_started_ && !persistence_.persistence_off && !workbook_ready_) || loading_overlay_;

  AccessNode annotations(vorn_ui::a11y::Role::Group);
  annotations.with_label_str("Comments and charts").with_children(annotation_access_nodes(charts(), comments()));
  // Card buttons are where the last paint put them; a card that is not shown has no bounds.
  for (const AnnotationTarget& target : annotation_targets_) {
    // A target counts as a chart's when its command's identifier matches any chart's; otherwise it
    // is taken as a comment's. A shared identifier resolves to the chart.
    const bool chart = std::any_of(charts().begin(), charts().end(), [&](const doc::ChartRecord& c) {
      return c.chart_id == target.command.id;
    });
    // A button with no painted target keeps its default bounds.
    if (AccessNode* node = find_control(annotations, annotation_button_id(target.command, chart)))
      node->bounds = target.rect;
  }

  // A card's Delete that asked says so where it is, for those who do not see the status line.
  if (asked_deletion_) {
    // The question replaces that button's description.
    if (AccessNode* node = find_control(annotations, asked_deletion_->control))
      node->with_description_str(asked_deletion_->question);
  }

  AccessNode root(vorn_ui::a11y::Role::Application);
  root.with_label_str("Spreadsheet").with_description_str("Editable workbook with formula bar and sheet tabs");
  root.states.focusable = true;
  std::vector<AccessNode> children;
  children.push_back(std::move(toolbar_group));
  children.push_back(std::move(tabs));
  children.push_back(std::move(sheet));
  children.push_back(std::move(annotations));
  root.with_children(std::move(children));
  // One node has the focus: an open editor's field, else a control an assistive technology
  // focused (until the user types or clicks), else the cursor cell.
  AccessNode* focused =
      name_box_ || grid_.editor || !access_focus_ ? nullptr : find_control(root, *access_focus_);
  // Marking here can give a second focused node only when the found control is itself a cell, and
  // such a mark survives the clearing below.
  if (focused) focused->states.focused = true;
  if (name_box_ || grid_.editor || focused) {
    // The cursor cell's mark is cleared from every announced row of the worksheet, which must stay
    // at index 2 of the root's children.
    for (AccessNode& row : root.children[2].children)
      for (AccessNode& cell : row.children) cell.states.focused = false;
  }
  return root;
}

}  // namespace tabrin::app
