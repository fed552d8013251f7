// What clients of the action framework see of the application: the selection actions, the
// resource tree and its lookups, the command palette's entries, and the search providers.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>

#include "actions/resource_resolution.hpp"
#include "actions/resource_tree.hpp"
#include "actions/selection_actions.hpp"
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

// "1 cell", "1,204 cells": a count read at a glance.
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return fmt::format("{} {}", digits, n == 1 ? one : many);
}

// " and its 3 cells", or nothing when no cell holds anything.
std::string and_its(std::size_t n, std::string_view one, std::string_view many) {
  return n == 0 ? std::string{} : fmt::format(" and its {}", counted(n, one, many));
}

std::size_t filled_cells(const SheetRecord& sheet, const std::function<bool(const CellEntry&)>& where) {
  return static_cast<std::size_t>(
      std::count_if(sheet.cells.begin(), sheet.cells.end(),
                    [&](const CellEntry& c) { return !c.raw.empty() && where(c); }));
}

// What the palette shows when a destructive entry is chosen once, naming what would go; nothing
// for an entry it cannot name more precisely than the palette's own text does.
std::optional<std::string> confirmation_text(automerge::Document& doc,
                                             const vorn_actions::resource::FlatAction& flat,
                                             const std::vector<SheetRecord>& sheets,
                                             std::string_view active_sheet_id, model::CellPos cursor) {
  const std::string_view kind = flat.resource.kind;
  const std::string_view action = flat.spec.id;
  const auto active = std::find_if(sheets.begin(), sheets.end(),
                                   [&](const SheetRecord& r) { return r.id == active_sheet_id; });
  if (action == "delete-row-active" || action == "delete-column-active") {
    const bool row = action == "delete-row-active";
    const std::size_t cells = active == sheets.end() ? 0 : filled_cells(*active, [&](const CellEntry& c) {
      return row ? c.row == cursor.row : c.col == cursor.col;
    });
    return fmt::format(
        "Press Enter again to delete {} {}{}", row ? "row" : "column",
        row ? std::to_string(std::uint64_t{cursor.row} + 1) : model::column_letters(cursor.col),
        and_its(cells, "cell", "cells"));
  }
  if (action != "delete") return std::nullopt;
  for (const SheetRecord& sheet : sheets) {
    if (kind == "tabrin.sheet" && flat.resource.id == actions::sheet_resource_id(sheet.id)) {
      return fmt::format(
          "Press Enter again to delete sheet {}{}", flat.resource.label,
          and_its(filled_cells(sheet, [](const CellEntry&) { return true; }), "cell", "cells"));
    }
    if (kind != "tabrin.chart" && kind != "tabrin.comment") continue;
    const auto index = doc::sheet_index_by_id(doc, sheet.id);
    if (!index) continue;
    if (kind == "tabrin.chart") {
      for (const auto& chart : doc::read_charts(doc, *index))
        if (flat.resource.id == actions::chart_resource_id(sheet.id, chart.chart_id))
          return fmt::format("Press Enter again to delete chart {}", chart.title);
    } else {
      for (const auto& thread : doc::read_comments(doc, *index))
        if (flat.resource.id == actions::comment_resource_id(sheet.id, thread.comment_id))
          return fmt::format("Press Enter again to delete the comment on {}{}",
                             model::cell_ref_text(thread.c0, thread.r0),
                             and_its(thread.replies.size(), "reply", "replies"));
    }
  }
  return std::nullopt;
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
  const std::string active_id = sheet_id_at(active_sheet());
  for (const auto& entry : flat) {
    if (entry.spec.id == "commands") continue;
    auto command = vorn_ui::CommandEntry::from_flat_action(entry);
    if (entry.spec.id == "go-to-cell") command.set_argument_text(cursor_ref);
    // A destructive choice runs on a second Enter, after the palette has said what goes.
    if (command.confirm) {
      if (auto text = confirmation_text(doc, entry, sheet_records(), active_id, grid_.cursor))
        command.confirm = std::move(*text);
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
