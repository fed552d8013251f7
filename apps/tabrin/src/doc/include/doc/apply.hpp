// Application of actions: `apply_action` validates an action against the lent document and then
// applies it through the writers, in one call. This is the body of `TabrinAction::apply`. Every
// refusal comes before the first write, so a refused action changes nothing.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/action.hpp"
#include "automerge/document.hpp"
#include "common/error.hpp"
#include "doc/validate.hpp"

namespace tabrin::doc {

// The position of the first sheet with this identity, else "sheet target no longer exists".
[[nodiscard]] std::expected<std::size_t, vorn_actions::ActionError> resolve_sheet_target(
    const automerge::Document& doc, std::string_view sheet_id);

// Where a sheet goes between its anchors, counted in the sheet list without `excluded`: before
// `before`, else after `after`, else 0 in an empty list; "sheet insertion anchor no longer
// matches" otherwise.
[[nodiscard]] std::expected<std::size_t, vorn_actions::ActionError> resolve_insertion_index(
    const automerge::Document& doc, const std::optional<std::string>& before,
    const std::optional<std::string>& after, std::optional<std::string_view> excluded);

// Each entry in order: its raw input, then its format when it carries one (USD default). Stops at
// the first write the store refuses and hands its error up.
[[nodiscard]] common::Result<void> write_cells(automerge::Document& doc, std::size_t pos,
                                               const std::vector<actions::CellWrite>& cells);

// Validates, then applies. Success, or ActionError::Refused with the first failed check's message.
[[nodiscard]] ActionResult apply_action(automerge::Document& doc, const actions::TabrinAction& action);

}  // namespace tabrin::doc
