// The context that travels with each action the program dispatches: a short label for the edit,
// the application, and the resource the edit targets, named as the published resource tree
// names it. Built from the action alone: it never fails and never reads the document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "actions/action.hpp"
#include "vorn_actions/action_context.hpp"

namespace tabrin::actions {

// Reverse-DNS identifier and name under which the program's edits are recorded.
inline constexpr std::string_view kApplicationId = "dev.vorn.Tabrin";
inline constexpr std::string_view kApplicationName = "Tabrin";

vorn_actions::ActionContext describe_action(const TabrinAction& action);

// A context labelled `label` targeting one cell ("tabrin.cell:{sheet}:{col}:{row}", labelled
// with its A1 text) or a sheet's range ("tabrin.range:{sheet}", labelled "{count} cells").
vorn_actions::ActionContext cell_target(std::string label, std::string_view sheet_id,
                                        std::uint32_t col, std::uint32_t row);
vorn_actions::ActionContext range_target(std::string label, std::string_view sheet_id,
                                         std::size_t entries);

}  // namespace tabrin::actions
