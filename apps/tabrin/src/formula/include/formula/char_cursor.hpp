// A small character scanner over formula text, shared by the tokenizer and the reference
// scanners. Positions count code points, never bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tabrin::formula {

struct CharCursor {
  std::vector<char32_t> chars;  // the text decoded (invalid UTF-8 bytes as U+FFFD)
  std::size_t pos = 0;

  explicit CharCursor(std::string_view text);

  std::size_t size() const { return chars.size(); }
  bool at_end() const { return pos >= chars.size(); }
  // The character at the position, or 0 at the end.
  char32_t peek(std::size_t ahead = 0) const {
    return pos + ahead < chars.size() ? chars[pos + ahead] : char32_t{0};
  }
  // The characters from `start` up to the position, as UTF-8 (empty when start is past it).
  std::string text_from(std::size_t start) const;
};

// The character classes of formula text (ASCII only; any other code point is in none of them).
constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Letters, digits, "$", "." and "_": what a name or a reference is made of.
constexpr bool is_identifier_char(char32_t c) {
  return is_ascii_digit(c) || is_ascii_letter(c) || c == '$' || c == '.' || c == '_';
}
// The one-character operators and separators: % & ( ) * + , - / : ^
constexpr bool is_op_char(char32_t c) {
  switch (c) {
    case '%': case '&': case '(': case ')': case '*': case '+':
    case ',': case '-': case '/': case ':': case '^':
      return true;
    default:
      return false;
  }
}

// Each scanner advances over its class of characters and stops at the first one outside it.
void skip_string_literal(CharCursor& cursor);  // everything but '"'
void scan_reference_chars(CharCursor& cursor);  // "$", ASCII digits and letters
void scan_number_chars(CharCursor& cursor);     // ASCII digits and "."
void scan_digits(CharCursor& cursor);           // ASCII digits
void scan_identifier(CharCursor& cursor);       // ASCII digits and letters, "$", "." and "_"
void skip_whitespace(CharCursor& cursor);       // Unicode white space

}  // namespace tabrin::formula
