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

// Each scanner advances over its class of characters and stops at the first one outside it.
void skip_string_literal(CharCursor& cursor);  // everything but '"'
void scan_reference_chars(CharCursor& cursor);  // "$", ASCII digits and letters
void scan_number_chars(CharCursor& cursor);     // ASCII digits and "."
void scan_digits(CharCursor& cursor);           // ASCII digits
void scan_identifier(CharCursor& cursor);       // ASCII digits and letters, "$", "." and "_"
void skip_whitespace(CharCursor& cursor);       // Unicode white space

}  // namespace tabrin::formula
