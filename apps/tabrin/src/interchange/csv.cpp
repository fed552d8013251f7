#include "interchange/csv.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "doc/predicates.hpp"
#include "interchange/file_input.hpp"
#include "model/text.hpp"

namespace tabrin::interchange::csv {

namespace {

// Characters that end an unquoted run.
constexpr bool is_special(char c) { return c == '\n' || c == '\r' || c == '"' || c == ','; }

// The reader over `data[0, n)`, in place: each field's characters (quotes removed, doubled quotes
// halved, carriage returns outside quotes dropped) are moved to the front of the buffer, right
// after the previous field's, which never overtakes the reading position. `store(column, row,
// offset, size)` is called for every non-empty field that was seen, in reading order (row-major,
// each position once); it returns false to stop, and then so does the reader.
template <class Store>
bool parse_in_place(char* data, std::size_t n, Store&& store) {
  std::size_t w = 0;      // where the next kept character goes
  std::size_t start = 0;  // where the current field began in the output
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  bool in_quotes = false;
  bool field_seen = false;
  const auto emit = [&]() -> bool {
    bool ok = true;
    if (field_seen && w > start) ok = store(column, row, start, w - start);
    start = w;
    return ok;
  };
  const auto keep = [&](std::size_t from, std::size_t to) {
    if (w != from) std::memmove(data + w, data + from, to - from);
    w += to - from;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (in_quotes) {
      if (c == '"') {
        if (i + 1 < n && data[i + 1] == '"') {
          data[w++] = '"';
          ++i;
        } else {
          in_quotes = false;
        }
      } else {
        // The run up to the next quote at once.
        const void* quote = std::memchr(data + i, '"', n - i);
        const std::size_t end = quote == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(quote) - data);
        keep(i, end);
        i = end - 1;
      }
      continue;
    }
    switch (c) {
      case '\n':
        if (!emit()) return false;
        ++row;
        column = 0;
        field_seen = false;
        break;
      case '\r':
        break;
      case '"':
        in_quotes = true;
        field_seen = true;
        break;
      case ',':
        if (!emit()) return false;
        ++column;
        field_seen = false;
        // A run of empty fields (most of a sparse area) stores nothing: only the column moves.
        while (i + 1 < n && data[i + 1] == ',') {
          ++i;
          ++column;
        }
        break;
      default: {
        std::size_t end = i + 1;
        while (end < n && !is_special(data[end])) ++end;
        keep(i, end);
        field_seen = true;
        i = end - 1;
      }
    }
  }
  return emit();
}

std::size_t bom_size(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

std::string too_many_fields() { return fmt::format("more than {} populated cells", max_import_cells); }

// Every kept field into the map, stopping past `max_cells` fields.
Result<Cells> read_map(std::string_view text, std::size_t max_cells) {
  text.remove_prefix(bom_size(text));
  std::string buffer(text);
  Cells cells;
  std::size_t count = 0;
  const bool done = parse_in_place(buffer.data(), buffer.size(),
                                   [&](std::uint32_t column, std::uint32_t row, std::size_t offset, std::size_t size) {
                                     if (++count > max_cells) return false;
                                     cells.insert_or_assign({column, row}, buffer.substr(offset, size));
                                     return true;
                                   });
  if (!done) return common::make_error(too_many_fields());
  return cells;
}

}  // namespace

void store_field(Cells& cells, std::string& field, std::uint32_t column, std::uint32_t row, bool field_seen) {
  if (field_seen && !field.empty()) cells.insert_or_assign({column, row}, std::move(field));
  field.clear();
}

Cells read_sheet(std::string_view text) { return std::move(*read_map(text, static_cast<std::size_t>(-1))); }

Result<Cells> read_sheet_bounded(std::string_view text, std::size_t max_cells) { return read_map(text, max_cells); }

std::string quote_field(std::string_view field) {
  std::string out;
  append_quoted(out, field, false);
  return out;
}

std::string quote_first_field(std::string_view field) {
  std::string out;
  append_quoted(out, field, true);
  return out;
}

void append_quoted(std::string& out, std::string_view field, bool first) {
  const bool quote = (first && field.starts_with("\xEF\xBB\xBF")) || field.find_first_of(",\"\n\r") != std::string_view::npos;
  if (!quote) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (std::size_t pos = 0;;) {
    const std::size_t q = field.find('"', pos);
    if (q == std::string_view::npos) {
      out.append(field.substr(pos));
      break;
    }
    out.append(field.substr(pos, q + 1 - pos));
    out.push_back('"');
    pos = q + 1;
  }
  out.push_back('"');
}

std::string write_sheet(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out.push_back(',');
      append_quoted(out, row[i], &row == &rows.front() && i == 0);
    }
    out.push_back('\n');
  }
  return out;
}

Result<InterchangeSheet> import_bytes(std::string bytes, std::string name) {
  // The file's bytes become the sheet's character store: every field is compacted in place and
  // the cells point at it, so reading allocates nothing per field.
  InterchangeSheet sheet(std::move(name), 0, 0);
  std::string& store = sheet.text_store();
  store = std::move(bytes);
  const std::size_t skip = bom_size(store);
  // Address space for the most cells an import keeps; pages are only touched as cells arrive.
  sheet.reserve(static_cast<std::size_t>(max_import_cells), 0);
  std::uint64_t count = 0;
  std::uint64_t last_col = 0;
  std::uint64_t last_row = 0;
  bool outside = false;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> too_long;  // the first cell over the limit
  const bool done = parse_in_place(store.data() + skip, store.size() - skip,
                                   [&](std::uint32_t column, std::uint32_t row, std::size_t offset, std::size_t size) {
                                     if (++count > max_import_cells) return false;
                                     if (size > doc::max_raw_bytes && !too_long) too_long.emplace(column, row);
                                     last_col = std::max<std::uint64_t>(last_col, column);
                                     last_row = std::max<std::uint64_t>(last_row, row);
                                     if (column >= doc::max_columns || row >= doc::max_rows) {
                                       outside = true;  // reported once every field is counted
                                     } else if (!outside) {
                                       sheet.add_stored(row, column, skip + offset, size, std::nullopt,
                                                        model::CellFormat::general());
                                     }
                                     return true;
                                   });
  if (!done) return common::make_error(too_many_fields());
  if (outside) return common::make_error(outside_grid_message());
  if (too_long) return common::make_error(cell_too_long_message(sheet.name, too_long->first, too_long->second));
  const std::uint64_t area = (last_col + 1) * (last_row + 1);
  if (area > max_csv_area) {
    return common::make_error(
        fmt::format("CSV dimensions require {} cells, above the {} import limit", area, max_csv_area));
  }
  sheet.extend(last_row + 1, last_col + 1);
  return sheet;
}

Result<InterchangeSheet> import_text(std::string_view text, std::string name) {
  return import_bytes(std::string(text), std::move(name));
}

std::string sheet_name_for_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.find_last_of('.');
  const std::string_view stem = (dot == std::string_view::npos || dot == 0) ? file : file.substr(0, dot);
  if (stem.empty() || !model::is_valid_utf8(stem)) return "Imported";
  return import_sheet_name(stem);
}

Result<InterchangeSheet> read_workbook(const std::string& path) {
  TABRIN_TRY(auto bytes, read_import_file(path));
  // ASCII needs no decoding: validation starts at the first byte above 0x7F (a character start).
  const std::string_view all = bytes;
  std::size_t ascii = 0;
  while (ascii + 8 <= all.size()) {
    std::uint64_t word;
    std::memcpy(&word, all.data() + ascii, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) break;
    ascii += 8;
  }
  while (ascii < all.size() && static_cast<unsigned char>(all[ascii]) < 0x80) ++ascii;
  if (!model::is_valid_utf8(all.substr(ascii))) {
    return common::make_error(fmt::format("{} is not valid UTF-8 text", display_name(path)));
  }
  return import_bytes(std::move(bytes), sheet_name_for_path(path));
}

}  // namespace tabrin::interchange::csv
