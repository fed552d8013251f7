// The question asked before a deletion that cannot be taken back: it names everything that goes
// (the cells, charts and comment threads with their replies), the same way on every road that
// deletes (the command palette, the sheet-tab menu, the chart and comment cards).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "actions/action.hpp"
#include "automerge/document.hpp"

namespace tabrin::app {

// How a question says to confirm: a second Enter in the palette, a second click (or press of the
// button through an assistive technology) on a menu entry or card button.
inline constexpr std::string_view kPressEnter = "Press Enter";
inline constexpr std::string_view kClickDelete = "Click Delete";

// DeleteRow, DeleteColumn, DeleteSheet, DeleteChart or DeleteComment.
bool is_deletion(const actions::TabrinAction& action);

// "{verb} again to delete row 4, its 5 cells and 1 comment thread with 2 replies", counted in the
// document as it stands. None when `action` runs at once: it is no deletion, its target is gone,
// it would delete nothing (the only sheet), or a sheet it deletes holds nothing of the user's (no
// cell, chart or comment). A row or column is always asked about, empty or not: deleting it
// moves everything after it.
std::optional<std::string> deletion_question(automerge::Document& doc, const actions::TabrinAction& action,
                                             std::string_view verb);

}  // namespace tabrin::app
