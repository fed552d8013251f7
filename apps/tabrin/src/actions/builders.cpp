/*
 * Builders that turn caller inputs into TabrinAction values: cell formats are converted to their
 * canonical text, each created sheet, chart, comment or reply is given an identity from new_uuid,
 * and chart edit text is parsed into a PutChart. to_cell_writes is shared by set_cells and
 * import_sheets. next_trimmed_part is the splitter that edit_chart_from_text calls repeatedly with
 * the same `rest` and `done` state.
 */
#include <algorithm>
#include <limits>

#include "actions/action.hpp"
#include "actions/uuid.hpp"
#include "model/cell_ref.hpp"
#include "model/text.hpp"

namespace tabrin::actions {
namespace {

// Consumes its input: raw texts are moved out and list order is kept, and a format is converted to
// text only when one is present, so an absent format stays absent.
std::vector<CellWrite> to_cell_writes(std::vector<CellInput> cells) {
  std::vector<CellWrite> out;
  out.reserve(cells.size());
  for (auto& c : cells) {
    std::optional<std::string> fmt;
    if (c.fmt) fmt = model::CellFormat::to_text(*c.fmt);
    out.push_back({c.col, c.row, std::move(c.raw), std::move(fmt)});
  }
  return out;
}

std::string trimmed(std::string_view text) { return std::string(model::trim_unicode_space(text)); }

}  // namespace

// The next "|"-separated part of `rest`, trimmed, consuming it and its separator; absent when
// the text is used up.
std::optional<std::string> next_trimmed_part(std::string_view& rest, bool& done) {
  // Once the last part has been taken, every later call is absent; edit_chart_from_text relies on
  // this to tell three parts from four.
  if (done) return std::nullopt;
  const auto bar = rest.find('|');
  // With no bar, substr takes the whole remainder. For "Sales | line | A1:B3" the calls give
  // "Sales", "line", then "A1:B3" (setting done), and a fourth call is absent; "a|" gives "a",
  // then an empty part, then absent.
  std::string part = trimmed(rest.substr(0, bar));
  if (bar == std::string_view::npos) {
    done = true;
    rest = {};
  } else {
    // Drops the bar as well as the part, so the next call starts just after the separator.
    rest.remove_prefix(bar + 1);
  }
  return part;
}

TabrinAction TabrinAction::set_cell(std::uint64_t sheet, std::string sheet_id, std::uint32_t col,
                                    std::uint32_t row, std::string raw,
                                    std::optional<model::CellFormat> fmt) {
  std::optional<std::string> fmt_text;
  if (fmt) fmt_text = model::CellFormat::to_text(*fmt);
  return SetCell{sheet, std::move(sheet_id), col, row, std::move(raw), std::move(fmt_text)};
}

TabrinAction TabrinAction::set_cells(std::uint64_t sheet, std::string sheet_id,
                                     std::vector<CellInput> cells) {
  return SetCells{sheet, std::move(sheet_id), to_cell_writes(std::move(cells))};
}

TabrinAction TabrinAction::set_formats(std::uint64_t sheet, std::string sheet_id,
                                       const std::vector<FormatInput>& cells) {
  std::vector<FormatWrite> out;
  out.reserve(cells.size());
  for (const auto& c : cells) out.push_back({c.col, c.row, model::CellFormat::to_text(c.fmt)});
  return SetFormats{sheet, std::move(sheet_id), std::move(out)};
}

TabrinAction TabrinAction::new_chart(std::uint64_t sheet, std::string sheet_id, std::string title,
                                     bool line, std::uint32_t c0, std::uint32_t r0,
                                     std::uint32_t c1, std::uint32_t r1) {
  // Gets a fresh chart identity; the rectangle is stored as given and is not reordered, unlike in
  // edit_chart_from_text.
  return PutChart{sheet, std::move(sheet_id), new_uuid(), std::move(title),
                  line ? "line" : "column", c0, r0, c1, r1};
}

std::optional<TabrinAction> TabrinAction::edit_chart_from_text(std::uint64_t sheet,
                                                               std::string sheet_id,
                                                               std::string chart_id,
                                                               std::string_view text) {
  std::string_view rest = text;
  bool done = false;
  auto title = next_trimmed_part(rest, done);
  auto type = next_trimmed_part(rest, done);
  auto range = next_trimmed_part(rest, done);
  // Exactly three parts are accepted: with fewer, one of the three is absent, and with a fourth,
  // the extra call is present; either way the text is rejected.
  if (!title || !type || !range || next_trimmed_part(rest, done)) return std::nullopt;

  std::string kind = *type;
  // Lowers ASCII letters only, so "LINE" and "Line" match; all other bytes are left as they are.
  std::transform(kind.begin(), kind.end(), kind.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (kind != "column" && kind != "line") return std::nullopt;

  std::optional<model::CellPos> first;
  std::optional<model::CellPos> last;
  const auto colon = range->find(':');
  if (colon == std::string::npos) {
    // A single reference becomes a one-cell rectangle, with both corners at the same cell.
    first = last = model::parse_cell_ref(*range);
  } else {
    first = model::parse_cell_ref(std::string_view(*range).substr(0, colon));
    last = model::parse_cell_ref(std::string_view(*range).substr(colon + 1));
  }
  if (!first || !last) return std::nullopt;

  // The corners are put in order with min and max, so the range "B3:A1" gives the same rectangle
  // as "A1:B3". chart_id is the existing chart's identity, passed in, so applying the action
  // replaces that chart.
  return PutChart{sheet,
                  std::move(sheet_id),
                  std::move(chart_id),
                  std::move(*title),
                  std::move(kind),
                  std::min(first->col, last->col),
                  std::min(first->row, last->row),
                  std::max(first->col, last->col),
                  std::max(first->row, last->row)};
}

TabrinAction TabrinAction::put_comment(std::uint64_t sheet, std::string sheet_id,
                                       std::uint32_t c0, std::uint32_t r0, std::uint32_t c1,
                                       std::uint32_t r1, std::string author, std::string body) {
  return PutComment{sheet, std::move(sheet_id), new_uuid(), c0, r0, c1, r1, std::move(author),
                    std::move(body)};
}

TabrinAction TabrinAction::reply_comment(std::uint64_t sheet, std::string sheet_id,
                                         std::string comment_id, std::string author,
                                         std::string body) {
  // comment_id names the existing thread, while the reply itself gets a fresh reply_id.
  return ReplyComment{sheet,       std::move(sheet_id), std::move(comment_id),
                      new_uuid(),  std::move(author),   std::move(body)};
}

TabrinAction TabrinAction::edit_comment(std::uint64_t sheet, std::string sheet_id,
                                        std::string comment_id, std::string body) {
  return EditComment{sheet, std::move(sheet_id), std::move(comment_id), std::move(body)};
}

TabrinAction TabrinAction::add_sheet(std::string name) {
  return AddSheet{std::move(name), new_uuid()};
}

TabrinAction TabrinAction::insert_sheet(std::uint64_t at, std::optional<std::string> before,
                                        std::optional<std::string> after, std::string name) {
  return InsertSheet{at, std::move(before), std::move(after), std::move(name), new_uuid()};
}

TabrinAction TabrinAction::rename_sheet(std::uint64_t idx, std::string sheet_id,
                                        std::string name) {
  return RenameSheet{idx, std::move(sheet_id), std::move(name)};
}

TabrinAction TabrinAction::duplicate_sheet(std::uint64_t idx, std::string sheet_id) {
  return DuplicateSheet{idx, std::move(sheet_id), new_uuid()};
}

TabrinAction TabrinAction::import_sheets(std::vector<InterchangeSheetInput> sheets,
                                         std::uint64_t& cell_count) {
  std::vector<ImportedSheet> out;
  out.reserve(sheets.size());
  for (auto& sheet : sheets) {
    // A name that is empty or consists only of Unicode white space becomes "Imported"; any other
    // name is kept exactly as given, untrimmed.
    std::string name = model::trim_unicode_space(sheet.name).empty() ? std::string("Imported")
                                                                       : std::move(sheet.name);
    // Stable, so that two inputs for one cell keep their order and the later one wins.
    std::stable_sort(sheet.cells.begin(), sheet.cells.end(),
                     [](const CellInput& a, const CellInput& b) {
                       // Orders cells by row, then by column within a row.
                       return a.row != b.row ? a.row < b.row : a.col < b.col;
                     });
    const std::uint64_t n = sheet.cells.size();
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Saturating add: when adding n would pass the uint64 maximum, the count stays at the maximum,
    // e.g. max-1 plus 5 gives max. The caller's count is added to, never reset, so it accumulates
    // over all sheets and calls.
    cell_count = cell_count > max - n ? max : cell_count + n;
    out.push_back({std::move(name), new_uuid(), to_cell_writes(std::move(sheet.cells))});
  }
  return ImportSheets{std::move(out)};
}

CellInput sum_cell_write(std::uint32_t col, std::uint32_t first_row, std::uint32_t last_row,
                         std::uint32_t result_row) {
  // Both ends of the range are spelled with cell_ref_text in the same column; the rows are used as
  // given, and result_row is not compared with the range.
  return CellInput{col, result_row,
                   "=SUM(" + model::cell_ref_text(col, first_row) + ":" +
                       model::cell_ref_text(col, last_row) + ")",
                   std::nullopt};
}

}  // namespace tabrin::actions
