/*
 * Checks each TabrinAction against the current document before it is applied and never writes to
 * the document. An allowed action yields an empty result; a refused one yields a refused
 * ActionError carrying a message. `validate_action` uses std::visit to reach the Validator
 * overload for the action's alternative. Each overload chains shared checks: the target sheet
 * identity still exists, a new identity is an unused UUID, a name is valid and not taken,
 * coordinates and line positions are inside the grid, and sheet anchors still match their
 * neighbours. Checks run in order and return at the first refusal, so the message names the first
 * rule that failed.
 */
#include "doc/validate.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "doc/predicates.hpp"
#include "doc/reader.hpp"
#include "model/sheet_name.hpp"
#include "model/text.hpp"

namespace tabrin::doc {

using actions::TabrinAction;
using automerge::Document;

namespace {

constexpr std::string_view kSheetNameMessage =
    "sheet name is empty, too long, or contains control characters";
constexpr std::string_view kCoordinateMessage = "cell coordinate is outside the workbook grid";
constexpr std::string_view kTooManyCells = "too many cells in one action";
constexpr std::string_view kInputTooLarge = "cell input is too large";
constexpr std::string_view kFormatInvalid = "cell format is invalid";
constexpr std::string_view kRepeatedCell = "the same cell appears more than once in one action";
constexpr std::string_view kRowInsertionFull =
    "cannot insert a row: cells, charts or comments on the last row would leave the sheet";
constexpr std::string_view kColumnInsertionFull =
    "cannot insert a column: cells, charts or comments in the last column would leave the sheet";

// The view is copied into a string because `invalid_action` takes its message by value.
std::unexpected<vorn_actions::ActionError> refuse(std::string_view message) {
  return invalid_action(std::string(message));
}

// Both bounds are exclusive, so the valid columns run from 0 to max_columns - 1.
bool in_grid(std::uint32_t col, std::uint32_t row) {
  return col < max_columns && row < max_rows;
}

// The identities of the sheets in position order, without those equal to `excluded`.
std::vector<std::string> anchor_list(const Document& doc, std::optional<std::string_view> excluded) {
  std::vector<std::string> ids;
  const std::size_t n = existing_sheet_count(doc);
  for (std::size_t pos = 0; pos < n; ++pos) {
    auto id = sheet_resource_id(doc, pos);
    // This skip also keeps the returned list shorter than the sheet count, so indexes into `ids`
    // are not sheet positions.
    if (!id) continue;  // not a sheet map: it has no identity to anchor on
    if (excluded && *id == *excluded) continue;
    ids.push_back(std::move(*id));
  }
  return ids;
}

ActionResult check_sheet_name(std::string_view name) {
  if (!valid_sheet_name(name)) return refuse(kSheetNameMessage);
  return {};
}

// A name that another sheet already has (in any letter case) would leave formulas, the palette
// and the exports unable to tell the two apart. `own_id` is the renamed sheet, which may keep its
// name or change only its letter case.
ActionResult check_name_free(const Document& doc, std::string_view name,
                             std::optional<std::string_view> own_id) {
  const std::vector<std::string> names = existing_sheet_names(doc);
  for (std::size_t pos = 0; pos < names.size(); ++pos) {
    // Comparison goes through `same_sheet_name`, so "Budget" and "budget" clash.
    if (!model::same_sheet_name(names[pos], name)) continue;
    // The code relies on `names[pos]` and `sheet_resource_id(doc, pos)` describing the same sheet.
    // A match against the renamed sheet itself is skipped, so renaming "budget" to "Budget"
    // passes.
    if (own_id && sheet_resource_id(doc, pos) == *own_id) continue;
    return refuse(fmt::format("A sheet named {} already exists", model::trim_unicode_space(name)));
  }
  return {};
}

ActionResult check_line(const Document& doc, const std::string& sheet_id, std::uint32_t at, std::uint32_t max,
                        std::string_view message) {
  if (auto ok = check_sheet_identity(doc, sheet_id); !ok) return ok;
  // Unlike `in_grid`, this bound is inclusive: `at == max` is allowed.
  if (at > max) return refuse(message);
  return {};
}

// An insertion pushes everything on its line and after it one line further, so content on the
// last row (column) would leave the grid; the insertion is refused instead, before any write.
ActionResult check_insertion_room(const Document& doc, const std::string& sheet_id, bool rows,
                                  std::string_view message) {
  const auto pos = sheet_index_by_id(doc, sheet_id);
  // The line checked is the last one, max_rows - 1 or max_columns - 1. If the sheet cannot be
  // found, nothing is refused here; the earlier `check_line` has already required the identity.
  if (pos && sheet_content_reaches(doc, *pos, rows, (rows ? max_rows : max_columns) - 1)) return refuse(message);
  return {};
}

ActionResult validate_set_cells(const Document& doc, const TabrinAction::SetCells& a) {
  if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
  // Holds (col, row) pairs seen so far in this action, so a duplicate is caught in one pass.
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::size_t number = 0;
  for (const auto& cell : a.cells) {
    // The count runs before the other checks, so the cell after the max_cells_per_action-th is
    // refused for the count even if it is valid in every other way.
    if (++number > max_cells_per_action) return refuse(kTooManyCells);
    if (!in_grid(cell.col, cell.row)) return refuse(kCoordinateMessage);
    if (cell.raw.size() > max_raw_bytes) return refuse(kInputTooLarge);
    if (cell.fmt && !valid_format_text(*cell.fmt)) return refuse(kFormatInvalid);
    // `emplace(...).second` is false when the pair is already present, which is how a repeated
    // cell is detected.
    if (!seen.emplace(cell.col, cell.row).second) return refuse(kRepeatedCell);
  }
  return {};
}

// Unlike SetCells, each entry here always carries a format, so the format check is not optional.
ActionResult validate_set_formats(const Document& doc, const TabrinAction::SetFormats& a) {
  if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::size_t number = 0;
  for (const auto& cell : a.cells) {
    if (++number > max_cells_per_action) return refuse(kTooManyCells);
    if (!in_grid(cell.col, cell.row)) return refuse(kCoordinateMessage);
    if (!valid_format_text(cell.fmt)) return refuse(kFormatInvalid);
    if (!seen.emplace(cell.col, cell.row).second) return refuse(kRepeatedCell);
  }
  return {};
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Wrapping is prevented by clamping. For example, a = UINT64_MAX - 1 and b = 5 gives UINT64_MAX
  // instead of 3, so a running total can never drop back under its limit.
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

ActionResult validate_import(const Document& doc, const TabrinAction::ImportSheets& a) {
  // An empty import is refused as well as an oversized one.
  if (a.sheets.empty() || a.sheets.size() > max_import_sheets) {
    return refuse("an import must contain between one and 64 sheets");
  }
  std::uint64_t cell_total = 0;
  std::uint64_t byte_total = 0;
  // The views point into `a.sheets`, which outlives this loop. This catches two imported sheets
  // sharing one identity, which `check_new_sheet_identity` cannot see because neither exists in
  // the document yet.
  std::set<std::string_view> identities;
  for (const auto& sheet : a.sheets) {
    if (!valid_sheet_name(sheet.name)) {
      return refuse("imported sheet name is empty, too long, or contains control characters");
    }
    if (auto ok = check_new_sheet_identity(doc, sheet.sheet_id); !ok) return ok;
    if (!identities.insert(sheet.sheet_id).second) return refuse("an import reuses a sheet identity");
    // `seen` is rebuilt for each sheet, so the same coordinate may appear once in each of two
    // imported sheets.
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (const auto& cell : sheet.cells) {
      // `cell_total` and `byte_total` accumulate across all sheets of the import, not per sheet.
      cell_total = saturating_add(cell_total, 1);
      if (cell_total > max_import_cells) return refuse("an import has too many populated cells");
      byte_total = saturating_add(byte_total, cell.raw.size());
      if (byte_total > max_import_bytes) return refuse("imported cell input is too large");
      // A coordinate outside the grid and an oversized single cell share one message.
      if (!in_grid(cell.col, cell.row) || cell.raw.size() > max_raw_bytes) {
        return refuse("imported cell is outside the workbook bounds");
      }
      if (cell.fmt && !valid_format_text(*cell.fmt)) return refuse("imported cell format is invalid");
      if (!seen.emplace(cell.col, cell.row).second) {
        return refuse("an imported sheet contains the same cell more than once");
      }
    }
  }
  return {};
}

// Holds a reference to the document for the duration of one visit. std::visit needs an overload
// for every alternative of the action variant, so each new action kind needs a case here.
struct Validator {
  const Document& doc;

  ActionResult operator()(const TabrinAction::ImportSheets& a) const { return validate_import(doc, a); }
  ActionResult operator()(const TabrinAction::SetCell& a) const {
    return validate_cell_write(doc, a.sheet_id, a.raw, a.col, a.row, a.fmt);
  }
  ActionResult operator()(const TabrinAction::SetFormat& a) const {
    // An empty raw input is passed, so only the sheet, the coordinate and the format are checked;
    // the size check always passes.
    return validate_cell_write(doc, a.sheet_id, "", a.col, a.row, a.fmt);
  }
  ActionResult operator()(const TabrinAction::SetCells& a) const { return validate_set_cells(doc, a); }
  ActionResult operator()(const TabrinAction::SetFormats& a) const { return validate_set_formats(doc, a); }
  ActionResult operator()(const TabrinAction::AddSheet& a) const {
    if (auto ok = check_sheet_name(a.name); !ok) return ok;
    if (auto ok = check_new_sheet_identity(doc, a.new_sheet_id); !ok) return ok;
    // With no own identity, a clash with any existing sheet's name is refused.
    return check_name_free(doc, a.name, std::nullopt);
  }
  ActionResult operator()(const TabrinAction::InsertSheet& a) const {
    if (auto ok = check_sheet_name(a.name); !ok) return ok;
    if (auto ok = check_new_sheet_identity(doc, a.new_sheet_id); !ok) return ok;
    // No sheet is excluded because the new sheet is not in the document yet.
    if (auto ok = check_insertion_anchor(doc, a.before_sheet_id, a.after_sheet_id, std::nullopt); !ok)
      return ok;
    return check_name_free(doc, a.name, std::nullopt);
  }
  ActionResult operator()(const TabrinAction::DeleteSheet& a) const {
    if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
    // Deleting the last sheet would leave a workbook without tabs; refusing says so instead of
    // reporting a success that changed nothing.
    if (existing_sheet_count(doc) < 2) return refuse("A workbook keeps at least one sheet");
    return {};
  }
  ActionResult operator()(const TabrinAction::RenameSheet& a) const {
    if (auto ok = check_sheet_name(a.name); !ok) return ok;
    if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
    // Passing the sheet's own identity lets it keep its current name or change only its letter
    // case.
    return check_name_free(doc, a.name, a.sheet_id);
  }
  ActionResult operator()(const TabrinAction::MoveSheet& a) const {
    if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
    // The moved sheet is left out of the anchor list, so its anchors are matched among the other
    // sheets, as if it had already been taken out.
    return check_insertion_anchor(doc, a.before_sheet_id, a.after_sheet_id, a.sheet_id);
  }
  ActionResult operator()(const TabrinAction::DuplicateSheet& a) const {
    if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
    // The copy's name is not checked here; the writer derives a distinct copy name itself.
    return check_new_sheet_identity(doc, a.new_sheet_id);
  }
  ActionResult operator()(const TabrinAction::SetSheetColor& a) const {
    if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
    // An absent color clears the tab color; a present one must index below tab_color_count.
    if (a.color && *a.color >= tab_color_count) return refuse("sheet color is invalid");
    return {};
  }
  ActionResult operator()(const TabrinAction::InsertRow& a) const {
    // The position bound is checked first, then whether the last row has content that the
    // insertion would push off the sheet.
    if (auto ok = check_line(doc, a.sheet_id, a.at, max_insert_row,
                             "row insertion position is outside the workbook grid");
        !ok) {
      return ok;
    }
    return check_insertion_room(doc, a.sheet_id, true, kRowInsertionFull);
  }
  ActionResult operator()(const TabrinAction::DeleteRow& a) const {
    // Deleting needs only the bound check, since nothing is pushed outward.
    return check_line(doc, a.sheet_id, a.at, max_delete_row, "row is outside the workbook grid");
  }
  ActionResult operator()(const TabrinAction::InsertColumn& a) const {
    if (auto ok = check_line(doc, a.sheet_id, a.at, max_insert_column,
                             "column insertion position is outside the workbook grid");
        !ok) {
      return ok;
    }
    return check_insertion_room(doc, a.sheet_id, false, kColumnInsertionFull);
  }
  ActionResult operator()(const TabrinAction::DeleteColumn& a) const {
    return check_line(doc, a.sheet_id, a.at, max_delete_column, "column is outside the workbook grid");
  }
  // Document settings carry no sheet or coordinates, so they are always accepted.
  ActionResult operator()(const TabrinAction::SetDocSettings&) const { return {}; }
  ActionResult operator()(const TabrinAction::PutChart& a) const {
    if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
    // The title may hold control characters; only its size and blankness are limited.
    if (!is_uuid(a.chart_id) || model::trim_unicode_space(a.title).empty() ||
        a.title.size() > max_payload_bytes || !ChartKind::parse(a.kind).is_valid() ||
        !valid_rect(a.c0, a.r0, a.c1, a.r1)) {
      return refuse("chart payload is invalid");
    }
    return {};
  }
  ActionResult operator()(const TabrinAction::DeleteChart& a) const {
    if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
    if (!is_uuid(a.chart_id)) return refuse("chart identity is invalid");
    return {};
  }
  ActionResult operator()(const TabrinAction::PutComment& a) const {
    if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
    if (!is_uuid(a.comment_id) || !valid_rect(a.c0, a.r0, a.c1, a.r1) || !valid_text_payload(a.author) ||
        !valid_text_payload(a.body)) {
      return refuse("comment payload is invalid");
    }
    return {};
  }
  ActionResult operator()(const TabrinAction::ReplyComment& a) const {
    if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
    if (!is_uuid(a.comment_id) || !is_uuid(a.reply_id) || !valid_text_payload(a.author) ||
        !valid_text_payload(a.body)) {
      return refuse("comment reply payload is invalid");
    }
    return {};
  }
  ActionResult operator()(const TabrinAction::EditComment& a) const {
    if (auto ok = check_sheet_identity(doc, a.sheet_id); !ok) return ok;
    if (!is_uuid(a.comment_id) || !valid_text_payload(a.body))
      return refuse("comment edit payload is invalid");
    return {};
  }
  ActionResult operator()(const TabrinAction::DeleteComment& a) const {
    // DeleteComment and SetCommentResolved share this check. It tests only the identity's format,
    // not that the comment exists.
    return check_comment_id(a.sheet_id, a.comment_id);
  }
  ActionResult operator()(const TabrinAction::SetCommentResolved& a) const {
    return check_comment_id(a.sheet_id, a.comment_id);
  }

  ActionResult check_comment_id(const std::string& sheet_id, const std::string& comment_id) const {
    if (auto ok = check_sheet_identity(doc, sheet_id); !ok) return ok;
    if (!is_uuid(comment_id)) return refuse("comment identity is invalid");
    return {};
  }
};

}  // namespace

std::unexpected<vorn_actions::ActionError> invalid_action(std::string message) {
  return std::unexpected(vorn_actions::ActionError::refused(std::move(message)));
}

ActionResult check_sheet_identity(const Document& doc, std::string_view sheet_id) {
  // An empty identity gets its own message, distinct from a stale one.
  if (sheet_id.empty()) return refuse("sheet identity is missing");
  if (!sheet_index_by_id(doc, sheet_id)) return refuse("sheet target no longer matches its identity");
  return {};
}

ActionResult check_new_sheet_identity(const Document& doc, std::string_view new_sheet_id) {
  // The format is checked before uniqueness, so a malformed identity is never looked up.
  if (!is_uuid(new_sheet_id)) return refuse("new sheet identity is not a UUID");
  if (sheet_index_by_id(doc, new_sheet_id)) return refuse("new sheet identity already exists");
  return {};
}

ActionResult validate_cell_write(const Document& doc, std::string_view sheet_id, std::string_view raw,
                                 std::uint32_t col, std::uint32_t row,
                                 const std::optional<std::string>& fmt) {
  if (auto ok = check_sheet_identity(doc, sheet_id); !ok) return ok;
  if (!in_grid(col, row)) return refuse(kCoordinateMessage);
  if (raw.size() > max_raw_bytes) return refuse(kInputTooLarge);
  if (fmt && !valid_format_text(*fmt)) return refuse(kFormatInvalid);
  return {};
}

// The anchors name the neighbours the client expected at the insertion point. With both given,
// `before` must exist and `after` must sit directly before it: in [A, B, C], before = C with after
// = B passes, and before = C with after = A is refused. With one given, it only has to exist. With
// neither, no other sheet may exist.
ActionResult check_insertion_anchor(const Document& doc, const std::optional<std::string>& before,
                                    const std::optional<std::string>& after,
                                    std::optional<std::string_view> excluded) {
  const auto list = anchor_list(doc, excluded);
  const auto find = [&](const std::string& id) { return std::find(list.begin(), list.end(), id); };
  bool ok = false;
  if (before && after) {
    const auto it = find(*before);
    // The `begin` test comes before `std::prev`, which would be undefined on the first element.
    ok = it != list.end() && it != list.begin() && *std::prev(it) == *after;
  } else if (before) {
    ok = find(*before) != list.end();
  } else if (after) {
    ok = find(*after) != list.end();
  } else {
    ok = list.empty();
  }
  if (!ok) return refuse("sheet insertion anchor no longer matches");
  return {};
}

ActionResult validate_action(const Document& doc, const TabrinAction& action) {
  // This is the single entry point: each action is validated against the document as it stands
  // now.
  return std::visit(Validator{doc}, action.value);
}

}  // namespace tabrin::doc
