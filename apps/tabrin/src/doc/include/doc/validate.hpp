// Validation of actions against the current document. Validation only reads: the first check
// that fails decides the refusal message, and the document is left untouched. The order of the
// checks is part of the behaviour, since an action breaking several rules is refused with the
// message of the first.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "actions/action.hpp"
#include "automerge/document.hpp"
#include "vorn_actions/action_error.hpp"

namespace tabrin::doc {

using ActionResult = std::expected<void, vorn_actions::ActionError>;

// ActionError::Refused carrying `message`, as an unexpected value.
std::unexpected<vorn_actions::ActionError> invalid_action(std::string message);

// "sheet identity is missing" for an empty identity, "sheet target no longer matches its
// identity" when no sheet has it.
[[nodiscard]] ActionResult check_sheet_identity(const automerge::Document& doc, std::string_view sheet_id);

// "new sheet identity is not a UUID", "new sheet identity already exists".
[[nodiscard]] ActionResult check_new_sheet_identity(const automerge::Document& doc,
                                                    std::string_view new_sheet_id);

// The checks of SetCell and SetFormat: identity, grid, input size, format.
[[nodiscard]] ActionResult validate_cell_write(const automerge::Document& doc, std::string_view sheet_id,
                                               std::string_view raw, std::uint32_t col, std::uint32_t row,
                                               const std::optional<std::string>& fmt);

// The anchors must still describe a place in the sheet list without `excluded`: both given, they
// must be adjacent (after, then before); one given, it must exist; none, the list must be empty.
[[nodiscard]] ActionResult check_insertion_anchor(const automerge::Document& doc,
                                                  const std::optional<std::string>& before,
                                                  const std::optional<std::string>& after,
                                                  std::optional<std::string_view> excluded);

// Every check of the action, in order.
[[nodiscard]] ActionResult validate_action(const automerge::Document& doc,
                                           const actions::TabrinAction& action);

}  // namespace tabrin::doc
