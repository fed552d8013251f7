// CSV import and export of one sheet: a small state machine over the text with the usual quoting
// (a quote anywhere in a field opens quoting; two quotes inside quotes stand for one).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/sheet.hpp"

namespace tabrin::interchange::csv {

// (column, row), both zero-based, to a non-empty field's text.
using Cells = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

// Every non-empty field of the text. A UTF-8 byte-order mark at the very start is skipped.
Cells read_sheet(std::string_view text);

// As read_sheet, but stops with "more than 65536 populated cells" as soon as a field past
// `max_cells` would be stored.
[[nodiscard]] Result<Cells> read_sheet_bounded(std::string_view text, std::size_t max_cells);

// The reader's field store: keeps the field when it was seen and is not empty, then clears it.
void store_field(Cells& cells, std::string& field, std::uint32_t column, std::uint32_t row, bool field_seen);

// Rows of field texts as CSV: fields joined by ",", every row ended by "\n".
std::string write_sheet(const std::vector<std::vector<std::string>>& rows);

// One field as written: quoted when it holds a comma, a quote, a line feed or a carriage return.
std::string quote_field(std::string_view field);
// The first field of a file is also quoted when it begins with a byte-order mark, which the
// reader would otherwise skip.
std::string quote_first_field(std::string_view field);
// The same, appended to `out`; `first` applies the first field's rule.
void append_quoted(std::string& out, std::string_view field, bool first);

// The grid's cell texts (the empty text for an empty cell) as CSV, streamed into `out` in pieces
// of at most about 64 KiB, so a sheet with one far cell costs no dense grid in memory.
// `sink` returns false to stop (a write failure); the result says whether every piece went out.
template <class Sink>
bool write_grid(const InterchangeSheet& sheet, Sink&& sink);

// The whole import of a CSV text: the limits of a CSV import and one sheet named `name`.
[[nodiscard]] Result<InterchangeSheet> import_text(std::string_view text, std::string name);
// The same, taking over the bytes: they become the sheet's character store.
[[nodiscard]] Result<InterchangeSheet> import_bytes(std::string bytes, std::string name);

// The sheet name of an imported file: its stem when that is non-empty valid text (cut to the
// longest sheet name), else "Imported".
std::string sheet_name_for_path(std::string_view path);

// Reads the file at `path` (bounded by the import size limit) and imports it.
[[nodiscard]] Result<InterchangeSheet> read_workbook(const std::string& path);

// ---- template definition ----------------------------------------------------------------------
template <class Sink>
bool write_grid(const InterchangeSheet& sheet, Sink&& sink) {
  std::string chunk;
  constexpr std::size_t flush_at = 256 * 1024;
  chunk.reserve(flush_at + 4096);
  const auto flush = [&]() -> bool {
    if (chunk.empty()) return true;
    const bool ok = sink(std::string_view(chunk));
    chunk.clear();
    return ok;
  };
  // Runs of separators, appended in one go.
  const auto commas = [&](std::uint64_t count) -> bool {
    while (count > 0) {
      const std::size_t room = chunk.size() < flush_at ? flush_at - chunk.size() : 0;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, std::max<std::size_t>(room, 1)));
      chunk.append(n, ',');
      count -= n;
      if (chunk.size() >= flush_at && !flush()) return false;
    }
    return true;
  };
  const auto cells = sheet.stored_cells();
  auto it = cells.begin();
  const auto end = cells.end();
  const std::uint64_t columns = sheet.column_count();
  for (std::uint64_t row = 0; row < sheet.row_count(); ++row) {
    std::uint64_t col = 0;
    for (; it != end; ++it) {
      const auto entry = *it;
      if (entry.at.row != row) break;
      // A "," before every field but a row's first: the empty ones up to this cell, then its own.
      if (!commas(std::uint64_t{entry.at.col} + 1 - col - (col == 0 ? 1 : 0))) return false;
      append_quoted(chunk, entry.cell.text.value_or(std::string_view()), row == 0 && entry.at.col == 0);
      col = std::uint64_t{entry.at.col} + 1;
      if (chunk.size() >= flush_at && !flush()) return false;
    }
    if (columns > col && !commas(columns - col - (col == 0 ? 1 : 0))) return false;
    chunk.push_back('\n');
    if (chunk.size() >= flush_at && !flush()) return false;
  }
  return flush();
}

}  // namespace tabrin::interchange::csv
