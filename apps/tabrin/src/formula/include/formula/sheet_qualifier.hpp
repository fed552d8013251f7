// References to other sheets in formula text: "Data!B2", "'My Data'!A1:B4", "Data!A1:Data!B4".
// Formulas reach only the cells of their own sheet; a qualified reference is kept as text (so it
// survives edits and goes back out to files) and evaluates to "#REF!". These helpers find where
// such a reference starts and ends, and spell and read sheet qualifiers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "formula/char_cursor.hpp"
#include "model/text.hpp"

namespace tabrin::formula {

namespace qualifier_detail {

template <class C>
constexpr char32_t code(C c) {
  if constexpr (std::is_same_v<C, char>) {
    return static_cast<unsigned char>(c);
  } else {
    return static_cast<char32_t>(c);
  }
}

// A character of an unquoted sheet name: ASCII letters and digits, "_", ".", and any character
// beyond ASCII that is not white space.
inline bool is_name_char(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.' ||
         (c >= 0x80 && !model::is_unicode_space(c));
}
inline bool is_name_start(char32_t c) { return is_name_char(c) && !is_ascii_digit(c) && c != '.'; }
inline bool is_ref_char(char32_t c) { return c == '$' || is_ascii_letter(c) || is_ascii_digit(c); }

}  // namespace qualifier_detail

// Whether `c` may be part of an unquoted sheet name (so a qualifier cannot start right after it).
inline bool is_sheet_name_char(char32_t c) { return qualifier_detail::is_name_char(c); }

// The length of a sheet qualifier at chars[i], "!" included: "Name!" or "'Quoted ''name'''!";
// 0 when none starts there.
template <class Chars>
std::size_t sheet_qualifier_length(const Chars& chars, std::size_t i) {
  using qualifier_detail::code;
  const std::size_t n = chars.size();
  if (i >= n) return 0;
  if (code(chars[i]) == '\'') {
    std::size_t j = i + 1;
    while (j < n) {
      if (code(chars[j]) == '\'') {
        if (j + 1 < n && code(chars[j + 1]) == '\'') {
          j += 2;
          continue;
        }
        break;
      }
      ++j;
    }
    // An empty quoted name is none.
    if (j < n && j > i + 1 && j + 1 < n && code(chars[j + 1]) == '!') return j + 2 - i;
    return 0;
  }
  if (!qualifier_detail::is_name_start(code(chars[i]))) return 0;
  std::size_t j = i + 1;
  while (j < n && qualifier_detail::is_name_char(code(chars[j]))) ++j;
  if (j < n && code(chars[j]) == '!') return j + 1 - i;
  return 0;
}

// The length of a whole qualified reference at chars[i]: a qualifier, a run of "$", letters and
// digits, and optionally (white space allowed around it) ":", another qualifier or none, and
// another such run. 0 when no qualified reference starts there.
template <class Chars>
std::size_t qualified_reference_length(const Chars& chars, std::size_t i) {
  using qualifier_detail::code;
  using qualifier_detail::is_ref_char;
  const std::size_t q = sheet_qualifier_length(chars, i);
  if (q == 0) return 0;
  const std::size_t n = chars.size();
  std::size_t j = i + q;
  const std::size_t first = j;
  while (j < n && is_ref_char(code(chars[j]))) ++j;
  if (j == first) return 0;
  std::size_t k = j;
  while (k < n && model::is_unicode_space(code(chars[k]))) ++k;
  if (k < n && code(chars[k]) == ':') {
    ++k;
    while (k < n && model::is_unicode_space(code(chars[k]))) ++k;
    k += sheet_qualifier_length(chars, k);
    const std::size_t second = k;
    while (k < n && is_ref_char(code(chars[k]))) ++k;
    if (k > second) j = k;
  }
  return j - i;
}

// The sheet name a qualifier spells ("Data!" or "'It''s'!" gives Data or It's).
std::string sheet_from_qualifier(std::string_view qualifier);

// The qualifier that names `sheet`: the bare name when it reads back as a sheet name and could
// not be taken for a cell or a function, else the name quoted ("'My Data'!").
std::string qualifier_for_sheet(std::string_view sheet);

}  // namespace tabrin::formula
