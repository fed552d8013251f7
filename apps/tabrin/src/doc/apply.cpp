/*
 * Applies a TabrinAction to an automerge document. apply_action validates the action, then visits
 * it with Applier, which has one overload per action alternative. Each overload resolves the sheet
 * id to the sheet's current index, checks that the comment thread exists where needed and calls
 * one writer function. A resolution or write failure comes back as an invalid_action error
 * carrying the store's message. resolve_insertion_index turns before/after sheet-id anchors into a
 * position, and write_cells writes a batch of cells through one lookup of the cells map.
 */
#include "doc/apply.hpp"

#include <algorithm>

#include "doc/line_edit.hpp"
#include "doc/predicates.hpp"
#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "model/sheet_name.hpp"

namespace tabrin::doc {

using actions::TabrinAction;
using automerge::Document;
using vorn_actions::ActionError;

namespace {

model::CellFormat parse_format(std::string_view text) {
  return model::CellFormat::parse(text);
}

// A thread that the reader accepts must exist for replies, edits, resolution and deletion.
ActionResult check_thread(Document& doc, std::size_t pos, std::string_view comment_id) {
  // Reads every thread of the sheet and looks for the id by linear search.
  const auto threads = read_comments(doc, pos);
  const bool found = std::any_of(threads.begin(), threads.end(), [&](const CommentRecord& thread) {
    return thread.comment_id == comment_id;
  });
  if (!found) return invalid_action("comment thread no longer exists");
  return {};
}

// A document write that failed, as the action's failure: the store's message, nothing invented.
template <class T>
ActionResult written(const common::Result<T>& result) {
  if (!result) return invalid_action(result.error().message);
  return {};
}

// Holds only a reference to the document, so it must not outlive it.
struct Applier {
  Document& doc;

  // The name list grows with each sheet added, so two imported sheets with the same name are also
  // kept apart. The first failure returns at once, and sheets added before it stay in the
  // document.
  ActionResult operator()(const TabrinAction::ImportSheets& a) const {
    // A file imported twice, or a sheet named like one already here, comes in as "Name (2)".
    std::vector<std::string> names = existing_sheet_names(doc);
    for (const auto& sheet : a.sheets) {
      names.push_back(model::unused_sheet_name(names, sheet.name, max_sheet_name_chars));
      const auto pos = add_sheet(doc, names.back(), sheet.sheet_id);
      // written turns the failed Result into the action's error.
      if (!pos) return written(pos);
      if (auto ok = written(write_cells(doc, *pos, sheet.cells)); !ok) return ok;
    }
    return {};
  }
  ActionResult operator()(const TabrinAction::SetCell& a) const {
    return with_sheet(a.sheet_id, [&](std::size_t pos) -> common::Result<void> {
      // The raw text is written first. If that write fails, TABRIN_CHECK returns before any format
      // is written, and a format is written only when the action gives one.
      TABRIN_CHECK(set_cell_raw(doc, pos, a.col, a.row, a.raw));
      if (a.fmt) return set_cell_format(doc, pos, a.col, a.row, parse_format(*a.fmt));
      return {};
    });
  }
  ActionResult operator()(const TabrinAction::SetFormat& a) const {
    return with_sheet(a.sheet_id, [&](std::size_t pos) {
      return set_cell_format(doc, pos, a.col, a.row, parse_format(a.fmt));
    });
  }
  ActionResult operator()(const TabrinAction::SetCells& a) const {
    return with_sheet(a.sheet_id, [&](std::size_t pos) { return write_cells(doc, pos, a.cells); });
  }
  ActionResult operator()(const TabrinAction::SetFormats& a) const {
    return with_sheet(a.sheet_id, [&](std::size_t pos) -> common::Result<void> {
      for (const auto& cell : a.cells)
        TABRIN_CHECK(set_cell_format(doc, pos, cell.col, cell.row, parse_format(cell.fmt)));
      return {};
    });
  }
  ActionResult operator()(const TabrinAction::AddSheet& a) const {
    return written(add_sheet(doc, a.name, a.new_sheet_id));
  }
  ActionResult operator()(const TabrinAction::InsertSheet& a) const {
    // Plain insertion excludes no sheet from the anchor list.
    TABRIN_TRY(const std::size_t at, resolve_insertion_index(doc, a.before_sheet_id, a.after_sheet_id, std::nullopt));
    return written(insert_sheet(doc, at, a.name, a.new_sheet_id));
  }
  ActionResult operator()(const TabrinAction::DeleteSheet& a) const {
    return with_sheet(a.sheet_id, [&](std::size_t pos) { return delete_sheet(doc, pos); });
  }
  ActionResult operator()(const TabrinAction::RenameSheet& a) const {
    return with_sheet(a.sheet_id, [&](std::size_t pos) { return rename_sheet(doc, pos, a.name); });
  }
  ActionResult operator()(const TabrinAction::MoveSheet& a) const {
    TABRIN_TRY(const std::size_t from, resolve_sheet_target(doc, a.sheet_id));
    // The target index is counted with the moved sheet left out. Example: sheets A, B, C and "move
    // B after A" give from 1 and a list A, C, so to is 1 and nothing is written.
    TABRIN_TRY(const std::size_t to, resolve_insertion_index(doc, a.before_sheet_id, a.after_sheet_id, a.sheet_id));
    if (from == to) return {};
    return written(move_sheet(doc, from, to));
  }
  ActionResult operator()(const TabrinAction::DuplicateSheet& a) const {
    return with_sheet(a.sheet_id, [&](std::size_t pos) { return duplicate_sheet(doc, pos, a.new_sheet_id); });
  }
  ActionResult operator()(const TabrinAction::SetSheetColor& a) const {
    return with_sheet(a.sheet_id, [&](std::size_t pos) { return set_sheet_color(doc, pos, a.color); });
  }
  ActionResult operator()(const TabrinAction::InsertRow& a) const {
    // Row and column edits return apply_line_edit's ActionResult directly instead of going through
    // written.
    return line(a.sheet_id, LineEdit::InsertRow, a.at);
  }
  ActionResult operator()(const TabrinAction::DeleteRow& a) const {
    return line(a.sheet_id, LineEdit::DeleteRow, a.at);
  }
  ActionResult operator()(const TabrinAction::InsertColumn& a) const {
    return line(a.sheet_id, LineEdit::InsertColumn, a.at);
  }
  ActionResult operator()(const TabrinAction::DeleteColumn& a) const {
    return line(a.sheet_id, LineEdit::DeleteColumn, a.at);
  }
  ActionResult operator()(const TabrinAction::SetDocSettings& a) const {
    // All three settings are written together from this action's fields.
    return written(set_doc_settings(
        doc,
        DocSettings{.time_format = a.time_format, .date_format = a.date_format, .currency = a.currency}));
  }
  ActionResult operator()(const TabrinAction::PutChart& a) const {
    return with_sheet(a.sheet_id, [&](std::size_t pos) {
      return put_chart(doc, pos,
                       ChartRecord{a.chart_id, a.title, a.c0, a.r0, a.c1, a.r1, ChartKind::parse(a.kind)});
    });
  }
  ActionResult operator()(const TabrinAction::DeleteChart& a) const {
    return with_sheet(a.sheet_id, [&](std::size_t pos) { return delete_chart(doc, pos, a.chart_id); });
  }
  ActionResult operator()(const TabrinAction::PutComment& a) const {
    return with_sheet(a.sheet_id, [&](std::size_t pos) {
      return put_comment(doc, pos,
                         CommentRecord{a.comment_id, a.author, a.body, {}, a.c0, a.r0, a.c1, a.r1, false});
    });
  }
  ActionResult operator()(const TabrinAction::ReplyComment& a) const {
    return with_thread(a.sheet_id, a.comment_id, [&](std::size_t pos) {
      return put_reply(doc, pos, a.comment_id, ReplyRecord{a.reply_id, a.author, a.body});
    });
  }
  ActionResult operator()(const TabrinAction::EditComment& a) const {
    return with_thread(a.sheet_id, a.comment_id,
                       [&](std::size_t pos) { return edit_comment(doc, pos, a.comment_id, a.body); });
  }
  ActionResult operator()(const TabrinAction::DeleteComment& a) const {
    return with_thread(a.sheet_id, a.comment_id,
                       [&](std::size_t pos) { return delete_comment(doc, pos, a.comment_id); });
  }
  ActionResult operator()(const TabrinAction::SetCommentResolved& a) const {
    return with_thread(a.sheet_id, a.comment_id, [&](std::size_t pos) {
      return set_comment_resolved(doc, pos, a.comment_id, a.resolved);
    });
  }

  // Resolves the sheet id to its current index and hands that index to the write, converting the
  // write's Result.
  template <class Write>
  ActionResult with_sheet(const std::string& sheet_id, Write write) const {
    TABRIN_TRY(const std::size_t pos, resolve_sheet_target(doc, sheet_id));
    return written(write(pos));
  }

  template <class Write>
  ActionResult with_thread(const std::string& sheet_id, const std::string& comment_id, Write write) const {
    TABRIN_TRY(const std::size_t pos, resolve_sheet_target(doc, sheet_id));
    TABRIN_CHECK(check_thread(doc, pos, comment_id));
    return written(write(pos));
  }

  ActionResult line(const std::string& sheet_id, LineEdit edit, std::uint32_t at) const {
    TABRIN_TRY(const std::size_t pos, resolve_sheet_target(doc, sheet_id));
    return apply_line_edit(doc, pos, edit, at);
  }
};

}  // namespace

// A sheet id with no current index gives an error rather than a position.
std::expected<std::size_t, ActionError> resolve_sheet_target(const Document& doc, std::string_view sheet_id) {
  if (const auto pos = sheet_index_by_id(doc, sheet_id)) return *pos;
  return invalid_action("sheet target no longer exists");
}

// The anchors are checked first, then ids are listed in sheet order. before gives the anchor's own
// index and after gives one past it; for the list A, B, "after B" is 2. With neither anchor, only
// an empty list gives 0, and every other miss is an error.
std::expected<std::size_t, ActionError> resolve_insertion_index(const Document& doc,
                                                                const std::optional<std::string>& before,
                                                                const std::optional<std::string>& after,
                                                                std::optional<std::string_view> excluded) {
  TABRIN_CHECK(check_insertion_anchor(doc, before, after, excluded));
  std::vector<std::string> list;
  const std::size_t n = existing_sheet_count(doc);
  for (std::size_t pos = 0; pos < n; ++pos) {
    auto id = sheet_resource_id(doc, pos);
    // Sheets with no resource id and the excluded sheet are left out, so an index counts only the
    // listed sheets.
    if (id && !(excluded && *id == *excluded)) list.push_back(std::move(*id));
  }
  const auto index_of = [&](const std::string& id) -> std::optional<std::size_t> {
    const auto it = std::find(list.begin(), list.end(), id);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
  };
  std::optional<std::size_t> index;
  if (before) {
    index = index_of(*before);
  } else if (after) {
    if (const auto i = index_of(*after)) index = *i + 1;
  } else if (list.empty()) {
    index = 0;
  }
  if (!index) return invalid_action("sheet insertion anchor no longer matches");
  return *index;
}

common::Result<void> write_cells(Document& doc, std::size_t pos,
                                 const std::vector<actions::CellWrite>& cells) {
  // The sheet's cells map is found once, not once per cell (an import writes tens of thousands).
  const auto map = sheet_cells_map(doc, pos);
  // A sheet with no cells map returns success with nothing written.
  if (!map) return {};
  for (const auto& cell : cells) {
    // Stops at the first cell that fails. The cells written before it stay written.
    TABRIN_CHECK(
        set_cell_in(doc, *map, cell.col, cell.row, cell.raw,
                    cell.fmt ? std::optional<model::CellFormat>(parse_format(*cell.fmt)) : std::nullopt));
  }
  return {};
}

ActionResult apply_action(Document& doc, const TabrinAction& action) {
  // Nothing is applied to an action that fails validation.
  if (auto ok = validate_action(doc, action); !ok) return ok;
  return std::visit(Applier{doc}, action.value);
}

}  // namespace tabrin::doc
