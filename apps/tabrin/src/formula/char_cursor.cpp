/*
 * Decodes formula text into code points once, then lets each scanner move the shared position
 * forward over one class of characters. text_from turns the span just scanned back into UTF-8, so
 * tokens can be cut out by code point positions.
 */
#include "formula/char_cursor.hpp"

#include "model/text.hpp"

namespace tabrin::formula {

namespace {

template <class Pred>
void advance_while(CharCursor& cursor, Pred pred) {
  while (cursor.pos < cursor.chars.size() && pred(cursor.chars[cursor.pos])) ++cursor.pos;
}

}  // namespace

CharCursor::CharCursor(std::string_view text) {
  // A code point takes at least one byte, so the byte count is an upper bound on the number of
  // characters.
  chars.reserve(text.size());
  // decode_utf8 moves `byte` past each character it reads, so the loop ends once every byte is
  // consumed.
  std::size_t byte = 0;
  while (byte < text.size()) chars.push_back(model::decode_utf8(text, byte));
}

std::string CharCursor::text_from(std::size_t start) const {
  std::string out;
  // Stops at both pos and the end, so a start at or past pos yields an empty string; with start 2
  // and pos 5, characters 2, 3 and 4 are encoded.
  for (std::size_t i = start; i < pos && i < chars.size(); ++i) model::append_utf8(out, chars[i]);
  return out;
}

void skip_string_literal(CharCursor& cursor) {
  // Stops on the closing quote without consuming it, or at the end when there is none.
  advance_while(cursor, [](char32_t c) { return c != '"'; });
}

void scan_reference_chars(CharCursor& cursor) {
  advance_while(cursor, [](char32_t c) { return c == '$' || is_ascii_digit(c) || is_ascii_letter(c); });
}

void scan_number_chars(CharCursor& cursor) {
  advance_while(cursor, [](char32_t c) { return c == '.' || is_ascii_digit(c); });
}

void scan_digits(CharCursor& cursor) { advance_while(cursor, is_ascii_digit); }

void scan_identifier(CharCursor& cursor) {
  advance_while(cursor, is_identifier_char);
}

void skip_whitespace(CharCursor& cursor) { advance_while(cursor, model::is_unicode_space); }

}  // namespace tabrin::formula
