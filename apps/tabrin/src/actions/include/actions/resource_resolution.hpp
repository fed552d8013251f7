// How the runtime asks for resources: the whole tree, the top-level workbook resource page by
// page, and a single resource by its identifier (a client addressing an action, a search hit
// being opened). Every call works from a selection record built at that moment; nothing is
// cached, and a resource handed out earlier is not updated afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "actions/resource_tree.hpp"

namespace tabrin::actions {

// Whether the live document still has a sheet with this identity.
using SheetExists = std::function<bool(std::string_view sheet_id)>;

std::vector<vorn_actions::Resource> build_action_resources(const SelectionActions& selection,
                                                           const AnnotationSource& annotations);

// The single workbook resource when `offset` is 0 and `limit` at least 1; else an empty list.
std::vector<vorn_actions::Resource> workbook_resources_page(const SelectionActions& selection,
                                                            std::size_t offset, std::size_t limit);

// The resource with identifier `id`: the workbook; a sheet or the active sheet's range while the
// sheet exists; any cell inside the grid of an existing sheet, whether or not it holds input.
// Charts and comments are not resolved by identifier; anything else gives none.
std::optional<vorn_actions::Resource> find_resource(const SelectionActions& selection,
                                                    const AnnotationSource& annotations,
                                                    const SheetExists& sheet_exists,
                                                    std::string_view id);

// A cell identifier read back: "tabrin.cell:{sheet}:{col}:{row}" with exactly three parts, the
// numbers in decimal digits and inside the grid.
struct CellAddress {
  std::string sheet_id;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  friend bool operator==(const CellAddress&, const CellAddress&) = default;
};
std::optional<CellAddress> parse_cell_resource_id(std::string_view id);

// The first child (or grandchild) of `parent` with this identifier.
const vorn_actions::Resource* find_child_by_key(const vorn_actions::Resource& parent,
                                                std::string_view id);
const vorn_actions::Resource* find_in_resource_children(const vorn_actions::Resource& parent,
                                                        std::string_view id);

}  // namespace tabrin::actions
