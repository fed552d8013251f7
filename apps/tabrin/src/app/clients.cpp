// What clients of the action framework see of the application: the selection actions, the
// resource tree and its lookups, the command palette's entries, and the search providers.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "actions/resource_resolution.hpp"
#include "actions/resource_tree.hpp"
#include "actions/selection_actions.hpp"
#include "app/deletion_question.hpp"
#include "app/tabrin_app.hpp"
#include "doc/reader.hpp"
#include "model/cell_ref.hpp"
#include "search/workbook_search_provider.hpp"
#include "vorn_actions/resource.hpp"

namespace tabrin::app {
namespace {

// Charts and comments read from the document by the sheet's identity, so that a sheet that moved
// since the last commit still shows its own. The source lives no longer than the call it is made
// for, and so neither does its hold on the document.
actions::AnnotationSource annotations_of(automerge::Document& doc) {
  return [&doc](std::string_view sheet_id) {
    actions::SheetAnnotations out;
    const auto index = doc::sheet_index_by_id(doc, sheet_id);
    if (!index) return out;
    for (const auto& c : doc::read_charts(doc, *index)) {
      out.charts.push_back({c.chart_id, c.title, std::string(c.kind.to_text()), c.c0, c.r0, c.c1, c.r1});
    }
    for (const auto& c : doc::read_comments(doc, *index)) {
      out.comments.push_back({c.comment_id, c.c0, c.r0, c.c1, c.r1, c.resolved});
    }
    return out;
  };
}

// The action a palette entry runs, when its payload is fixed and is one.
std::optional<actions::TabrinAction> fixed_action(const vorn_actions::resource::FlatAction& flat) {
  const auto* fixed = std::get_if<vorn_actions::FixedInput>(&flat.spec.input);
  if (!fixed || fixed->deferred || fixed->action.kind != actions::kActionKind) return std::nullopt;
  auto action = actions::TabrinAction::deserialize(fixed->action.payload);
  if (!action) return std::nullopt;
  return std::move(*action);
}

actions::SheetExists sheet_exists_in(const automerge::Document& doc) {
  return [&doc](std::string_view id) { return doc::sheet_index_by_id(doc, id).has_value(); };
}

}  // namespace

actions::SelectionActions TabrinApp::selection_actions() const {
  actions::SelectionInput in;
  const std::size_t active = active_sheet();
  in.active_sheet = active;
  in.sheet_id = sheet_id_at(active);
  in.sheet_names = sheet_names();
  const std::vector<SheetRecord>& records = sheet_records();
  in.sheets.reserve(records.size());
  for (const auto& r : records) in.sheets.push_back({r.id, r.name});
  const grid::CellRect b = grid_.selection_bounds();
  in.bounds = {b.c0, b.r0, b.c1, b.r1};
  for (const auto& range : grid_.selected_ranges()) {
    const grid::CellRect r = range.normalised();
    in.ranges.push_back({r.c0, r.r0, r.c1, r.r1});
  }
  in.cursor = grid_.cursor;
  in.cell_raw = [this](std::uint32_t c, std::uint32_t r) { return grid_.cell_raw(c, r); };
  in.cell_format = [this](std::uint32_t c, std::uint32_t r) { return grid_.cell_format(c, r); };
  in.formula_view = grid_.formula_view;
  in.currency = effective_currency();
  return actions::build_selection_actions(in);
}

void TabrinApp::open_command_palette(automerge::Document& doc) {
  // What the palette runs (a new sheet, a jump to a cell) would otherwise leave the edit behind.
  if (!commit_open_edit(doc)) {
    repaint_ = true;
    return;
  }
  menus_.close_tab_menu();
  name_box_.reset();
  tab_rename_.reset();
  const std::string cursor_ref = model::cell_ref_text(grid_.cursor.col, grid_.cursor.row);
  palette_.clear();
  auto flat = vorn_actions::resource::flatten(actions::resource_tree(selection_actions(), annotations_of(doc)));
  std::stable_partition(flat.begin(), flat.end(), [](const auto& f) { return f.spec.id == "go-to-cell"; });
  for (const auto& entry : flat) {
    if (entry.spec.id == "commands") continue;
    auto command = vorn_ui::CommandEntry::from_flat_action(entry);
    if (entry.spec.id == "go-to-cell") command.set_argument_text(cursor_ref);
    // A destructive choice runs on a second Enter, after the palette has said what goes; a sheet
    // that holds nothing of the user's goes at once, as it does from its tab's menu.
    if (command.confirm) {
      if (const auto action = fixed_action(entry); action && is_deletion(*action))
        command.confirm = deletion_question(doc, *action, kPressEnter);
    }
    palette_.push(std::move(command));
  }
  // The query also searches the workbook (on the runtime's search thread).
  palette_.set_search_providers(search_providers());
  palette_.open();
  repaint_ = true;
}

std::optional<std::string> TabrinApp::resources_unavailable() const {
  if (workbook_ready_) return std::nullopt;
  return std::string(kWorkbookStillOpening);
}

std::vector<vorn_actions::Resource> TabrinApp::action_resources(automerge::Document& doc) const {
  if (!workbook_ready_) return {};
  return actions::build_action_resources(selection_actions(), annotations_of(doc));
}

vorn_ui::widget::ResourcePage TabrinApp::workbook_resources(std::size_t offset, std::size_t limit) const {
  if (!workbook_ready_) return {{}, {}, true};
  return {actions::workbook_resources_page(selection_actions(), offset, limit), {}, true};
}

std::optional<vorn_actions::Resource> TabrinApp::resource_by_id(automerge::Document& doc, std::string_view id) const {
  if (!workbook_ready_) return std::nullopt;
  return actions::find_resource(selection_actions(), annotations_of(doc), sheet_exists_in(doc), id);
}

std::vector<std::unique_ptr<vorn_ui::search::SearchProvider>> TabrinApp::search_providers() const {
  std::vector<std::unique_ptr<vorn_ui::search::SearchProvider>> out;
  out.push_back(std::make_unique<search::WorkbookSearchProvider>(search_handles()));
  return out;
}

}  // namespace tabrin::app
