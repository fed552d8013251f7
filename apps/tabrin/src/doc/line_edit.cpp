/*
 * Carries out a row or column insertion or deletion on one sheet. Every cell read_sheet reports
 * moves to its new line with its input rewritten, then the charts and comment threads are shifted,
 * collapsed or deleted to match. apply_line_edit reads the whole sheet first, removes the old cell
 * entries, writes the moved ones, and only then shifts the anchors through the shift_annotations_*
 * entry points. A writer failure midway is returned as a refusal, and earlier writes stay in the
 * open transaction. content_of_line and content_of_sheet count what a deletion would drop, using
 * the same drop rules as the shifting.
 */
#include "doc/line_edit.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "formula/references.hpp"

namespace tabrin::doc {

namespace {

constexpr std::uint32_t kMaxCoord = std::numeric_limits<std::uint32_t>::max();

bool is_row_edit(LineEdit edit) {
  return edit == LineEdit::InsertRow || edit == LineEdit::DeleteRow;
}
bool is_insert(LineEdit edit) {
  return edit == LineEdit::InsertRow || edit == LineEdit::InsertColumn;
}

// The new line coordinate of a cell: none when its line is deleted, or when an insertion would
// push it past the largest coordinate (it is dropped rather than wrapped to 0).
std::optional<std::uint32_t> moved_line(std::uint32_t line, bool insert, std::uint32_t at) {
  // Example with at = 3: an insertion maps 2 to 2 and 3 to 4, while a deletion maps 2 to 2, drops
  // 3 and maps 5 to 4.
  if (line < at) return line;
  if (insert) {
    if (line == kMaxCoord) return std::nullopt;
    return line + 1;
  }
  if (line == at) return std::nullopt;
  return line - 1;
}

std::optional<CellCoord> moved_cell(CellCoord cell, LineEdit edit, std::uint32_t at) {
  const bool rows = is_row_edit(edit);
  const auto line = moved_line(rows ? cell.row : cell.col, is_insert(edit), at);
  if (!line) return std::nullopt;
  return rows ? CellCoord{cell.col, *line} : CellCoord{*line, cell.row};
}

// Picks the formula rewrite that matches the edit, with the same line `at` the cells move by. It
// is only called for cells that survive the move.
std::string rewrite(const std::string& raw, LineEdit edit, std::uint32_t at) {
  switch (edit) {
    case LineEdit::InsertRow:
      return formula::rewrite_for_insert_row(raw, at);
    case LineEdit::DeleteRow:
      return formula::rewrite_for_delete_row(raw, at);
    case LineEdit::InsertColumn:
      return formula::rewrite_for_insert_column(raw, at);
    case LineEdit::DeleteColumn:
      return formula::rewrite_for_delete_column(raw, at);
  }
  // Reached only for a value outside the four enumerators; the text is then kept as it is.
  return raw;
}

// The line coordinates of an anchor record (rows or columns), as members.
template <class Record>
struct Lines {
  // Pointers to members let one routine move either r0/r1 or c0/c1 of a ChartRecord or a
  // CommentRecord.
  std::uint32_t Record::*first;
  std::uint32_t Record::*last;
};

template <class Record>
Lines<Record> lines_of(bool rows) {
  return rows ? Lines<Record>{&Record::r0, &Record::r1} : Lines<Record>{&Record::c0, &Record::c1};
}

template <class Record>
void normalise(Record& r) {
  if (r.c0 > r.c1) std::swap(r.c0, r.c1);
  if (r.r0 > r.r1) std::swap(r.r0, r.r1);
}

// Both line coordinates moved for an insertion; false when one would pass the largest coordinate.
template <class Record>
bool grow(Record& r, Lines<Record> lines, std::uint32_t at) {
  for (auto member : {lines.first, lines.last}) {
    std::uint32_t& v = r.*member;
    if (v < at) continue;
    // A corner already on the largest coordinate cannot move. The caller then deletes the whole
    // record, so a first corner incremented before this return is never written.
    if (v == kMaxCoord) return false;
    ++v;
  }
  // Stored corners need not be in order (see get_rect), so swapping restores c0 <= c1 and r0 <= r1
  // before the record is written back.
  normalise(r);
  return true;
}

Result<void> shift_for_insert(Document& doc, std::size_t pos, std::uint32_t at, bool rows) {
  // Records are read once, before any write. Each is then written back by put_chart or
  // put_comment, or deleted when it can no longer move.
  for (ChartRecord chart : read_charts(doc, pos)) {
    if (grow(chart, lines_of<ChartRecord>(rows), at)) {
      TABRIN_CHECK(put_chart(doc, pos, chart));
    } else {
      TABRIN_CHECK(delete_chart(doc, pos, chart.chart_id));
    }
  }
  for (CommentRecord thread : read_comments(doc, pos)) {
    if (grow(thread, lines_of<CommentRecord>(rows), at)) {
      TABRIN_CHECK(put_comment(doc, pos, thread));
    } else {
      TABRIN_CHECK(delete_comment(doc, pos, thread.comment_id));
    }
  }
  return {};
}

// Deleting a line drops a chart that starts or ends on it, and a thread anchored on it alone.
bool chart_goes_with_line(const ChartRecord& chart, std::uint32_t at, bool rows) {
  const auto lines = lines_of<ChartRecord>(rows);
  return chart.*lines.first == at || chart.*lines.last == at;
}
bool thread_goes_with_line(const CommentRecord& thread, std::uint32_t at, bool rows) {
  const auto lines = lines_of<CommentRecord>(rows);
  return thread.*lines.first == at && thread.*lines.last == at;
}

Result<void> shift_for_delete(Document& doc, std::size_t pos, std::uint32_t at, bool rows) {
  // Only coordinates past the deleted line step back. A corner equal to `at` has already been
  // handled by the drop or collapse rules before this runs.
  const auto down = [at](std::uint32_t& v) {
    if (v > at) --v;
  };
  const auto chart_lines = lines_of<ChartRecord>(rows);
  for (ChartRecord chart : read_charts(doc, pos)) {
    if (chart_goes_with_line(chart, at, rows)) {
      TABRIN_CHECK(delete_chart(doc, pos, chart.chart_id));
      continue;
    }
    down(chart.*chart_lines.first);
    down(chart.*chart_lines.last);
    normalise(chart);
    TABRIN_CHECK(put_chart(doc, pos, chart));
  }
  const auto thread_lines = lines_of<CommentRecord>(rows);
  for (CommentRecord thread : read_comments(doc, pos)) {
    // The corner flags are taken before the collapse below rewrites the corners.
    const bool a_on = thread.*thread_lines.first == at;
    const bool b_on = thread.*thread_lines.last == at;
    if (thread_goes_with_line(thread, at, rows)) {
      TABRIN_CHECK(delete_comment(doc, pos, thread.comment_id));
      continue;
    }
    // A thread with one corner on the deleted line collapses to the other corner's single cell,
    // both column and row. Example for rows with at = 2: corners (1,2) and (4,5) both become
    // (4,5), then (4,4) after stepping back.
    if (a_on) {  // only corner B is left
      thread.c0 = thread.c1;
      thread.r0 = thread.r1;
    } else if (b_on) {  // only corner A is left
      thread.c1 = thread.c0;
      thread.r1 = thread.r0;
    }
    down(thread.*thread_lines.first);
    down(thread.*thread_lines.last);
    normalise(thread);
    TABRIN_CHECK(put_comment(doc, pos, thread));
  }
  return {};
}

}  // namespace

ActionResult apply_line_edit(Document& doc, std::size_t pos, LineEdit edit, std::uint32_t at) {
  // USD is only the default currency for formats stored without a code. The parsed formats are
  // written back at their new positions.
  const SheetData sheet = read_sheet(doc, pos, model::Currency::USD);

  std::map<CellCoord, std::string> raw;
  for (const auto& [cell, text] : sheet.raw) {
    // Cells whose line is deleted, or that an insertion would push past the largest coordinate,
    // are left out. A cell with a format and no input appears only in `formats`.
    if (const auto to = moved_cell(cell, edit, at)) raw.emplace(*to, rewrite(text, edit, at));
  }
  std::map<CellCoord, model::CellFormat> formats;
  for (const auto& [cell, format] : sheet.formats) {
    if (const auto to = moved_cell(cell, edit, at)) formats.emplace(*to, format);
  }

  // Every old position loses its entry before the moved cells are written: a position that ends
  // up empty holds nothing, so repeated edits never leave entries behind.
  if (const auto cells = sheet_cells_map(doc, pos)) {
    // Only positions read_sheet reported lose their entry. Keys it skips, such as keys not of the
    // "col,row" form or entries not holding a map, are not touched.
    std::set<CellCoord> old_cells;
    for (const auto& entry : sheet.raw) old_cells.insert(entry.first);
    for (const auto& entry : sheet.formats) old_cells.insert(entry.first);
    for (const CellCoord cell : old_cells) {
      // Writer errors become a refusal carrying the store's message. Entries already removed stay
      // in the open transaction.
      if (auto ok = remove_cell(doc, *cells, cell.col, cell.row); !ok)
        return invalid_action(ok.error().message);
    }
    std::set<CellCoord> new_cells;
    for (const auto& entry : raw) new_cells.insert(entry.first);
    for (const auto& entry : formats) new_cells.insert(entry.first);
    for (const CellCoord cell : new_cells) {
      const auto text = raw.find(cell);
      const auto format = formats.find(cell);
      // A position with a format but no input is written with an empty input plus its format.
      auto ok =
          set_cell_in(doc, *cells, cell.col, cell.row, text == raw.end() ? std::string_view() : text->second,
                      format == formats.end() ? std::nullopt : std::optional(format->second));
      if (!ok) return invalid_action(ok.error().message);
    }
  }

  // Anchors are shifted after the cells, from a fresh read of the charts and threads.
  Result<void> shifted;
  switch (edit) {
    case LineEdit::InsertRow:
      shifted = shift_annotations_for_insert_row(doc, pos, at);
      break;
    case LineEdit::DeleteRow:
      shifted = shift_annotations_for_delete_row(doc, pos, at);
      break;
    case LineEdit::InsertColumn:
      shifted = shift_annotations_for_insert_column(doc, pos, at);
      break;
    case LineEdit::DeleteColumn:
      shifted = shift_annotations_for_delete_column(doc, pos, at);
      break;
  }
  if (!shifted) return invalid_action(shifted.error().message);
  return {};
}

Result<void> shift_annotations_for_insert_row(Document& doc, std::size_t pos, std::uint32_t at) {
  return shift_for_insert(doc, pos, at, true);
}
Result<void> shift_annotations_for_delete_row(Document& doc, std::size_t pos, std::uint32_t at) {
  return shift_for_delete(doc, pos, at, true);
}
Result<void> shift_annotations_for_insert_column(Document& doc, std::size_t pos, std::uint32_t at) {
  return shift_for_insert(doc, pos, at, false);
}
Result<void> shift_annotations_for_delete_column(Document& doc, std::size_t pos, std::uint32_t at) {
  return shift_for_delete(doc, pos, at, false);
}

// Counts what deleting line `at` would drop: inputs on the line (formats are not counted), charts
// with an edge on it, and threads anchored on it alone, together with all their replies.
DeletedContent content_of_line(Document& doc, std::size_t pos, bool rows, std::uint32_t at) {
  DeletedContent out;
  for (const auto& [cell, raw] : read_sheet(doc, pos, model::Currency::USD).raw)
    if ((rows ? cell.row : cell.col) == at) ++out.cells;
  for (const ChartRecord& chart : read_charts(doc, pos))
    if (chart_goes_with_line(chart, at, rows)) ++out.charts;
  for (const CommentRecord& thread : read_comments(doc, pos)) {
    if (!thread_goes_with_line(thread, at, rows)) continue;
    ++out.threads;
    out.replies += thread.replies.size();
  }
  return out;
}

// Counts everything the readers return for the sheet: non-empty inputs, usable charts, and threads
// with their replies.
DeletedContent content_of_sheet(Document& doc, std::size_t pos) {
  DeletedContent out;
  out.cells = read_sheet(doc, pos, model::Currency::USD).raw.size();
  out.charts = read_charts(doc, pos).size();
  for (const CommentRecord& thread : read_comments(doc, pos)) {
    ++out.threads;
    out.replies += thread.replies.size();
  }
  return out;
}

}  // namespace tabrin::doc
