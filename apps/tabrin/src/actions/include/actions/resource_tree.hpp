// The workbook as clients of the action framework see it: a tree of resources (the workbook,
// its sheets, the active sheet's selected range, charts and comment threads) carrying the
// actions that can be run on them, plus the cell resources made on demand. The tree is built
// afresh for every request from the selection record and the sheets' charts and comments;
// nothing is kept between requests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_actions/action_spec.hpp"

namespace tabrin::actions {

// A sheet as the tree names it: its identity and its name, in tab order.
struct SheetRef {
  std::string id;
  std::string name;
  friend bool operator==(const SheetRef&, const SheetRef&) = default;
};

// The actions of the selected range of the active sheet.
struct RangeActions {
  std::string sheet_id;
  std::string label;  // "B2" or "B2:D5"
  std::vector<vorn_actions::ActionSpec> actions;
};

// What depends on where the user stands, built fresh for each request (selection_actions.hpp):
// the application's sheet names, its sheets with an identity (in tab order), the selection
// actions and the active sheet's range part.
struct SelectionActions {
  std::vector<std::string> sheet_names;
  std::vector<SheetRef> sheets;
  std::vector<vorn_actions::ActionSpec> actions;
  std::optional<RangeActions> range;
};

// A sheet's charts and comment threads as far as the tree shows them.
struct ChartItem {
  std::string chart_id;
  std::string title;
  std::string kind;  // "column" or "line"
  std::uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
};
struct CommentItem {
  std::string comment_id;
  std::uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  bool resolved = false;
};
struct SheetAnnotations {
  std::vector<ChartItem> charts;
  std::vector<CommentItem> comments;
};
// Reads a sheet's charts and comments by the sheet's identity (never by a position that may
// have moved); a sheet that is gone gives none.
using AnnotationSource = std::function<SheetAnnotations(std::string_view sheet_id)>;

// Identifiers of the resource forms.
inline constexpr std::string_view kWorkbookId = "tabrin.workbook";
std::string sheet_resource_id(std::string_view sheet_id);
std::string range_resource_id(std::string_view sheet_id, std::string_view range_label);
std::string cell_resource_id(std::string_view sheet_id, std::uint32_t col, std::uint32_t row);
std::string chart_resource_id(std::string_view sheet_id, std::string_view chart_id);
std::string comment_resource_id(std::string_view sheet_id, std::string_view comment_id);

// The workbook resource: the selection actions, then import, export, the palette and new-sheet.
vorn_actions::Resource workbook_resource(const SelectionActions& selection);
// The whole tree, rooted at the workbook resource.
vorn_actions::Resource resource_tree(const SelectionActions& selection,
                                     const AnnotationSource& annotations);
// One cell's resource with its "open" action.
vorn_actions::Resource cell_resource(std::string_view sheet_id, std::uint32_t col,
                                     std::uint32_t row);

vorn_actions::ActionAddress open_sheet_address(std::string_view sheet_id);
vorn_actions::ActionAddress open_cell_address(std::string_view sheet_id, std::uint32_t col,
                                              std::uint32_t row);

}  // namespace tabrin::actions
