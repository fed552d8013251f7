// The pieces of the accessibility tree: the nodes of the toolbar, the sheet tabs, the visible grid
// window and the chart and comment cards, built from what the shell shows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/shell_layout.hpp"
#include "doc/records.hpp"
#include "grid/grid_view.hpp"
#include "vorn_ui/a11y.hpp"

namespace tabrin::app {

// The node identity of the column-header row (it has no control identifier).
inline constexpr std::uint64_t kColumnHeaderNodeId = 0xFFFF'FFFF'FFFF'FFFFull;

// One node per toolbar control that has one (the three menus, AutoSum, document settings), in
// layout order.
std::vector<vorn_ui::AccessNode> toolbar_controls(const std::vector<ToolbarItem>& items);

// One tab node per sheet name; `sheet_ids` gives each position's identity (empty when none).
std::vector<vorn_ui::AccessNode> sheet_tab_access_nodes(const std::vector<std::string>& names,
                                                        const std::vector<std::string>& sheet_ids,
                                                        const std::vector<TabRect>& tabs, std::size_t active);

// The columns and rows announced: the visible ones, or a window around the cursor (8 columns by
// 24 rows) while the grid has no cell area.
std::vector<std::uint32_t> announced_columns(const grid::GridView& grid);
std::vector<std::uint32_t> announced_rows(const grid::GridView& grid);

std::vector<vorn_ui::AccessNode> column_header_access_nodes(const grid::GridView& grid,
                                                            const std::vector<std::uint32_t>& columns);
std::vector<vorn_ui::AccessNode> grid_row_access_nodes(const grid::GridView& grid,
                                                       const std::vector<std::uint32_t>& columns,
                                                       const std::vector<std::uint32_t>& rows);
std::vector<vorn_ui::AccessNode> grid_cell_access_nodes(const grid::GridView& grid,
                                                        const std::vector<std::uint32_t>& columns, std::uint32_t row);
// The text the grid shows for a cell (its raw input in the formula view).
std::string shown_cell_text(const grid::GridView& grid, std::uint32_t col, std::uint32_t row);
// The shown text, or "{shown} (input: {raw})" when the input differs; none when empty.
std::optional<std::string> cell_value_text(std::string_view raw, std::string_view shown);

vorn_ui::AccessNode chart_access_node(const doc::ChartRecord& chart);
vorn_ui::AccessNode comment_access_node(const doc::CommentRecord& comment);
std::vector<vorn_ui::AccessNode> annotation_access_nodes(const std::vector<doc::ChartRecord>& charts,
                                                         const std::vector<doc::CommentRecord>& comments);

}  // namespace tabrin::app
