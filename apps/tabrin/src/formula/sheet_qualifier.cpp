#include "formula/sheet_qualifier.hpp"

namespace tabrin::formula {

namespace {

// Letters then digits ("A1", "XFD100"): a bare name like that would read as a cell.
bool looks_like_cell(std::u32string_view name) {
  std::size_t i = 0;
  while (i < name.size() && is_ascii_letter(name[i])) ++i;
  if (i == 0 || i == name.size()) return false;
  while (i < name.size() && is_ascii_digit(name[i])) ++i;
  return i == name.size();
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
