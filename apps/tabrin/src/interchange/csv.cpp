#include "interchange/csv.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "doc/predicates.hpp"
#include "interchange/file_input.hpp"
#include "model/text.hpp"

namespace tabrin::interchange::csv {

namespace {

// Fields in reading order (row-major, each position once).
struct Field {
  std::uint32_t column;
  std::uint32_t row;
  std::string text;
};

// The reader over the whole text; `max_cells` stops it once more fields would be stored.
Result<std::vector<Field>> read(std::string_view text, std::size_t max_cells) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<Field> cells;
  std::string field;
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  bool in_quotes = false;
  bool field_seen = false;
  // The same rule as store_field, into the list.
  const auto store = [&]() -> bool {
    if (field_seen && !field.empty()) cells.push_back({column, row, std::move(field)});
    field.clear();
    return cells.size() <= max_cells;
  };
  const auto too_many = [] { return std::unexpected(fmt::format("more than {} populated cells", max_import_cells)); };
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (in_quotes) {
      if (c == '"') {
        if (i + 1 < n && text[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          in_quotes = false;
        }
      } else {
        // Copy the run up to the next quote at once.
        const std::size_t next = text.find('"', i);
        const std::size_t end = next == std::string_view::npos ? n : next;
        field.append(text.substr(i, end - i));
        i = end - 1;
      }
      continue;
    }
    switch (c) {
      case '\n':
        if (!store()) return too_many();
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
        if (!store()) return too_many();
        ++column;
        field_seen = false;
        // A run of empty fields (most of a sparse area) stores nothing: only the column moves.
        while (i + 1 < n && text[i + 1] == ',') {
          ++i;
          ++column;
        }
        break;
      default: {
        std::size_t end = i + 1;
        while (end < n && text[end] != '\n' && text[end] != '\r' && text[end] != '"' && text[end] != ',') ++end;
        field.append(text.substr(i, end - i));
        field_seen = true;
        i = end - 1;
      }
    }
  }
  if (!store()) return too_many();
  return cells;
}

}  // namespace

void store_field(Cells& cells, std::string& field, std::uint32_t column, std::uint32_t row, bool field_seen) {
  if (field_seen && !field.empty()) cells.insert_or_assign({column, row}, std::move(field));
  field.clear();
}

namespace {
Cells to_map(std::vector<Field>&& fields) {
  Cells cells;
  for (auto& f : fields) cells.emplace_hint(cells.end(), std::pair{f.column, f.row}, std::move(f.text));
  return cells;
}
}  // namespace

Cells read_sheet(std::string_view text) {
  return to_map(std::move(*read(text, static_cast<std::size_t>(-1))));
}

Result<Cells> read_sheet_bounded(std::string_view text, std::size_t max_cells) {
  auto fields = read(text, max_cells);
  if (!fields) return std::unexpected(fields.error());
  return to_map(std::move(*fields));
}

std::string quote_field(std::string_view field) {
  if (field.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(field);
  std::string out;
  out.reserve(field.size() + 2);
  out.push_back('"');
  for (const char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string quote_first_field(std::string_view field) {
  if (!field.starts_with("\xEF\xBB\xBF")) return quote_field(field);
  std::string out = "\"";
  for (const char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string write_sheet(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out.push_back(',');
      out += (&row == &rows.front() && i == 0) ? quote_first_field(row[i]) : quote_field(row[i]);
    }
    out.push_back('\n');
  }
  return out;
}

Result<InterchangeSheet> import_text(std::string_view text, std::string name) {
  auto cells = read(text, max_import_cells);
  if (!cells) return std::unexpected(cells.error());
  std::uint64_t last_col = 0;
  std::uint64_t last_row = 0;
  for (const auto& f : *cells) {
    last_col = std::max<std::uint64_t>(last_col, f.column);
    last_row = std::max<std::uint64_t>(last_row, f.row);
  }
  if (last_col >= doc::max_columns || last_row >= doc::max_rows) {
    return std::unexpected(std::string("a cell is outside the supported workbook grid"));
  }
  const std::uint64_t area = (last_col + 1) * (last_row + 1);
  if (area > max_csv_area) {
    return std::unexpected(
        fmt::format("CSV dimensions require {} cells, above the {} import limit", area, max_csv_area));
  }
  InterchangeSheet sheet(std::move(name), last_row + 1, last_col + 1);
  for (auto& f : *cells) {
    InterchangeCell cell;
    cell.text = std::move(f.text);
    sheet.set_cell(f.row, f.column, std::move(cell));
  }
  return sheet;
}

std::string sheet_name_for_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.find_last_of('.');
  const std::string_view stem = (dot == std::string_view::npos || dot == 0) ? file : file.substr(0, dot);
  if (stem.empty() || !model::is_valid_utf8(stem)) return "Imported";
  return std::string(stem);
}

Result<InterchangeSheet> read_workbook(const std::string& path) {
  auto bytes = read_import_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  // ASCII needs no decoding: validation starts at the first byte above 0x7F (a character start).
  const std::string_view all = *bytes;
  std::size_t ascii = 0;
  while (ascii + 8 <= all.size()) {
    std::uint64_t word;
    std::memcpy(&word, all.data() + ascii, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) break;
    ascii += 8;
  }
  while (ascii < all.size() && static_cast<unsigned char>(all[ascii]) < 0x80) ++ascii;
  if (!model::is_valid_utf8(all.substr(ascii))) {
    return std::unexpected(fmt::format("{} is not valid UTF-8 text", display_name(path)));
  }
  return import_text(*bytes, sheet_name_for_path(path));
}

}  // namespace tabrin::interchange::csv
