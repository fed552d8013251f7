/*
 * Implements the A1 conversions: columns are bijective base-26 letters and rows are shown
 * one-based. Parsing trims white space, allows a '$' before the letters and before the digits, and
 * rejects a column or row that would overflow 32 bits.
 */
#include "model/cell_ref.hpp"

#include <algorithm>
#include <limits>

#include "model/text.hpp"

namespace tabrin::model {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string column_letters(std::uint32_t col) {
  std::string letters;
  std::uint32_t n = col;
  while (true) {
    // For col 27, this pushes 'B' (27 % 26); n then becomes 27 / 26 - 1 = 0 and 'A' is pushed, and
    // reversing gives "AB". The minus one is what removes a zero digit.
    letters.push_back(static_cast<char>('A' + n % 26));
    if (n < 26) break;
    n = n / 26 - 1;
  }
  std::reverse(letters.begin(), letters.end());
  return letters;
}

std::optional<std::uint32_t> column_index(std::string_view letters) {
  std::uint32_t value = 0;
  for (char c : letters) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    std::uint32_t next = 0;
    // Letters count 1 to 26, so "AB" is 1*26 + 2 = 28, returned as column 27; overflow in either
    // step gives no column.
    if (__builtin_mul_overflow(value, 26u, &next) ||
        __builtin_add_overflow(next, static_cast<std::uint32_t>(c - 'A' + 1), &next)) {
      return std::nullopt;
    }
    value = next;
  }
  // Only empty input leaves the value at 0, because each letter adds at least 1.
  if (value == 0) return std::nullopt;
  return value - 1;
}

std::string cell_ref_text(std::uint32_t col, std::uint32_t row) {
  const std::uint32_t shown = row == std::numeric_limits<std::uint32_t>::max() ? row : row + 1;
  return column_letters(col) + std::to_string(shown);
}

std::optional<CellPos> parse_cell_ref(std::string_view text) {
  text = trim_unicode_space(text);
  if (text.starts_with('$')) text.remove_prefix(1);
  std::size_t letters_end = 0;
  while (letters_end < text.size() && is_ascii_letter(text[letters_end])) ++letters_end;
  if (letters_end == 0) return std::nullopt;
  const std::string_view letters = text.substr(0, letters_end);
  std::string_view digits = text.substr(letters_end);
  if (digits.starts_with('$')) digits.remove_prefix(1);
  // has_non_digit is false for an empty run, so emptiness is checked separately; this rejects "B"
  // and "B$".
  if (digits.empty() || has_non_digit(digits)) return std::nullopt;
  const auto col = column_index(letters);
  if (!col) return std::nullopt;
  std::uint32_t number = 0;
  for (char d : digits) {
    if (__builtin_mul_overflow(number, 10u, &number) ||
        __builtin_add_overflow(number, static_cast<std::uint32_t>(d - '0'), &number)) {
      return std::nullopt;
    }
  }
  // Text rows are one-based, so "A0" is rejected and "B7" gives column 1, row 6.
  if (number < 1) return std::nullopt;
  return CellPos{*col, number - 1};
}

bool has_non_digit(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return c < '0' || c > '9'; });
}

}  // namespace tabrin::model
