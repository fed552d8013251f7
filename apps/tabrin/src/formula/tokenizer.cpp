/*
 * Splits a formula body (the text after "=") into a vector of tokens, or gives nothing when a
 * character cannot start any token, a number fails to parse or a text literal is left open. One
 * loop skips white space, looks at the next character and takes exactly one branch: numbers with
 * an optional exponent, double-quoted texts, references to other sheets, identifiers,
 * single-character operators and the comparison operators. The cursor's position is the only
 * state, and each branch leaves it just past its own token.
 */
#include "formula/tokenizer.hpp"

#include "formula/char_cursor.hpp"
#include "formula/sheet_qualifier.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::formula {

std::optional<std::vector<Token>> tokenize(std::string_view body) {
  CharCursor cursor(body);
  std::vector<Token> tokens;
  while (true) {
    skip_whitespace(cursor);
    if (cursor.at_end()) break;
    const char32_t c = cursor.peek();
    Token token;
    // A leading '.' also starts a number, so ".5" is read here; if parse_decimal rejects the
    // scanned characters, the whole body fails.
    if (is_ascii_digit(c) || c == '.') {
      const std::size_t start = cursor.pos;
      scan_number_chars(cursor);
      // The exponent letter and its sign are consumed even when no digit follows, so "1e+" reaches
      // parse_decimal whole and stands or falls there.
      if (cursor.peek() == 'e' || cursor.peek() == 'E') {
        ++cursor.pos;
        if (cursor.peek() == '+' || cursor.peek() == '-') ++cursor.pos;
        if (is_ascii_digit(cursor.peek())) scan_digits(cursor);
      }
      const auto number = model::parse_decimal(cursor.text_from(start));
      if (!number) return std::nullopt;
      token.kind = TokenKind::Number;
      token.number = *number;
    } else if (c == '"') {
      ++cursor.pos;
      const std::size_t start = cursor.pos;
      skip_string_literal(cursor);
      // Reaching the end means no closing quote was found.
      if (cursor.at_end()) return std::nullopt;
      token.kind = TokenKind::Text;
      // The token text excludes both quotes; the step past the closing quote comes after it.
      token.text = cursor.text_from(start);
      ++cursor.pos;
    } else if (const std::size_t qualified = qualified_reference_length(cursor.chars, cursor.pos); qualified > 0) {
      // Another sheet's cell or range: kept in the text, evaluated as "#REF!".
      cursor.pos += qualified;
      token.kind = TokenKind::Ident;
      token.text = "#REF!";
    } else if (is_ascii_letter(c) || c == '_' || c == '$') {
      const std::size_t start = cursor.pos;
      scan_identifier(cursor);
      token.kind = TokenKind::Ident;
      token.text = cursor.text_from(start);
    } else if (c == '#' && (cursor.peek(1) | 0x20) == 'r' && (cursor.peek(2) | 0x20) == 'e' &&
               (cursor.peek(3) | 0x20) == 'f' && cursor.peek(4) == '!') {
      // "#REF!" is what a reference to a deleted row or column is rewritten to.
      cursor.pos += 5;
      // The letters match in any case through the 0x20 bit, so "#ref!" also becomes the upper-case
      // "#REF!".
      token.kind = TokenKind::Ident;
      token.text = "#REF!";
    } else if (is_op_char(c)) {
      ++cursor.pos;
      token.kind = TokenKind::Op;
      token.op = static_cast<char>(c);
    } else if (c == '<') {
      ++cursor.pos;
      token.kind = TokenKind::Lt;
      // The longest operator wins: "<=" gives Le, "<>" gives Ne, and a lone "<" stays Lt.
      if (cursor.peek() == '=') {
        token.kind = TokenKind::Le;
        ++cursor.pos;
      } else if (cursor.peek() == '>') {
        token.kind = TokenKind::Ne;
        ++cursor.pos;
      }
    } else if (c == '>') {
      ++cursor.pos;
      token.kind = TokenKind::Gt;
      if (cursor.peek() == '=') {
        token.kind = TokenKind::Ge;
        ++cursor.pos;
      }
    } else if (c == '=') {
      // A single '=' is equality; there is no two-character form.
      ++cursor.pos;
      token.kind = TokenKind::Eq;
    } else {
      // Any other character makes the whole body fail.
      return std::nullopt;
    }
    tokens.push_back(std::move(token));
  }
  // An empty or white-space-only body gives an empty vector, not nothing.
  return tokens;
}

}  // namespace tabrin::formula
