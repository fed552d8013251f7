#include "formula/sheet_qualifier.hpp"

#include <cstdint>

namespace tabrin::formula {

namespace {

// Letters then digits naming a cell of the grid ("A1", "XFD100"): other programs would read a
// bare name like that as a cell. "Sheet2" names no cell (its column is beyond the grid).
bool looks_like_cell(std::u32string_view name) {
  std::size_t i = 0;
  std::uint64_t col = 0;
  for (; i < name.size() && is_ascii_letter(name[i]); ++i) {
    col = col * 26 + ((name[i] | 0x20) - 'a' + 1);
    if (col > 16'384) return false;
  }
  if (i == 0 || i == name.size()) return false;
  std::uint64_t row = 0;
  for (; i < name.size() && is_ascii_digit(name[i]); ++i) {
    row = row * 10 + (name[i] - '0');
    if (row > 1'048'576) return false;
  }
  return i == name.size() && row >= 1;
}

// "R1C1", "r", "C2": names that other programs read as row-and-column references.
bool looks_like_row_column(std::u32string_view name) {
  std::size_t i = 0;
  const auto digits = [&]() {
    while (i < name.size() && is_ascii_digit(name[i])) ++i;
  };
  if (i < name.size() && (name[i] == 'R' || name[i] == 'r')) ++i, digits();
  if (i < name.size() && (name[i] == 'C' || name[i] == 'c')) ++i, digits();
  return i > 0 && i == name.size();
}

}  // namespace

std::string sheet_from_qualifier(std::string_view qualifier) {
  if (qualifier.ends_with('!')) qualifier.remove_suffix(1);
  if (qualifier.size() < 2 || qualifier.front() != '\'' || qualifier.back() != '\'') return std::string(qualifier);
  std::string out;
  for (std::size_t i = 1; i + 1 < qualifier.size(); ++i) {
    out.push_back(qualifier[i]);
    if (qualifier[i] == '\'' && i + 2 < qualifier.size() && qualifier[i + 1] == '\'') ++i;
  }
  return out;
}

std::string qualifier_for_sheet(std::string_view sheet) {
  std::u32string chars;
  for (std::size_t pos = 0; pos < sheet.size();) chars.push_back(model::decode_utf8(sheet, pos));
  bool bare = !chars.empty() && qualifier_detail::is_name_start(chars.front()) && !looks_like_cell(chars) &&
              !looks_like_row_column(chars);
  for (const char32_t c : chars) bare = bare && qualifier_detail::is_name_char(c);
  if (bare) return std::string(sheet) + "!";
  std::string out = "'";
  for (const char c : sheet) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out += "'!";
  return out;
}

}  // namespace tabrin::formula
