#include "formula/references.hpp"

#include <algorithm>
#include <unordered_map>

#include "formula/char_cursor.hpp"
#include "formula/sheet_qualifier.hpp"
#include "model/cell_ref.hpp"
#include "model/text.hpp"

namespace tabrin::formula {

namespace {

// The last column and the last row (zero-based) that a reference can spell: MWLQKWU and row
// number 4,294,967,295. Anything moved beyond them could not be read back.
constexpr std::uint32_t kLastLine = 4'294'967'294u;
constexpr std::string_view kRefError = "#REF!";

bool starts_token(char32_t c) {
  return c == '$' || is_ascii_letter(c);
}

// A single-cell reference token split into its parts. The spelled parts are kept so that a part
// that does not move is written back exactly as it was ("a01" stays "a01").
struct RefParts {
  bool col_abs = false;
  bool row_abs = false;
  std::string letters;
  std::string digits;
  std::uint32_t col = 0;
  std::uint32_t row = 0;  // zero-based
};

// Exactly: optional "$", ASCII letters, optional "$", ASCII digits; a column the reader accepts
// and a row number from 1 to 4,294,967,295.
std::optional<RefParts> parse_ref_token(std::string_view token) {
  RefParts parts;
  std::size_t i = 0;
  if (i < token.size() && token[i] == '$') parts.col_abs = true, ++i;
  const std::size_t letters_start = i;
  while (i < token.size() && is_ascii_letter(static_cast<unsigned char>(token[i]))) ++i;
  parts.letters = std::string(token.substr(letters_start, i - letters_start));
  if (i < token.size() && token[i] == '$') parts.row_abs = true, ++i;
  parts.digits = std::string(token.substr(i));
  if (parts.letters.empty() || parts.digits.empty() || model::has_non_digit(parts.digits))
    return std::nullopt;
  const auto col = model::column_index(parts.letters);
  if (!col) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : parts.digits) {
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number > 0xFFFF'FFFFull) return std::nullopt;
  }
  if (number == 0) return std::nullopt;
  parts.col = *col;
  parts.row = static_cast<std::uint32_t>(number - 1);
  return parts;
}

// The token with a new column and row; parts that keep their number keep their spelling.
std::string write_ref(const RefParts& old, std::uint32_t col, std::uint32_t row) {
  std::string out;
  if (old.col_abs) out += '$';
  out += col == old.col ? old.letters : model::column_letters(col);
  if (old.row_abs) out += '$';
  out += row == old.row ? old.digits : std::to_string(std::uint64_t{row} + 1);
  return out;
}

std::string to_utf8(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < chars.size(); ++i) model::append_utf8(out, chars[i]);
  return out;
}

std::size_t skip_spaces(const std::vector<char32_t>& chars, std::size_t i) {
  while (i < chars.size() && model::is_unicode_space(chars[i])) ++i;
  return i;
}

std::size_t token_end(const std::vector<char32_t>& chars, std::size_t i) {
  while (i < chars.size() && (chars[i] == '$' || is_ascii_digit(chars[i]) || is_ascii_letter(chars[i]))) ++i;
  return i;
}

// The shared lexical walk from `from`. Each candidate token goes to on_token(start, end), which
// answers where the walk goes on (at or after `end`); a reference to another sheet goes whole to
// on_qualified(start, end); every other stretch goes to on_copy(from, to): string literals (to
// their closing quote or the end), rejected tokens, other characters.
template <class OnToken, class OnQualified, class OnCopy>
void walk(const std::vector<char32_t>& chars, std::size_t from, OnToken on_token, OnQualified on_qualified,
          OnCopy on_copy) {
  std::size_t i = from;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    if (i == from || !is_sheet_name_char(chars[i - 1])) {
      if (const std::size_t n = qualified_reference_length(chars, i); n > 0) {
        on_qualified(i, i + n);
        i += n;
        continue;
      }
    }
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < chars.size() && chars[j] != '"') ++j;
      if (j < chars.size()) ++j;
      on_copy(i, j);
      i = j;
    } else if (starts_token(c)) {
      const std::size_t end = token_end(chars, i);
      const char32_t before = i > 0 ? chars[i - 1] : char32_t{0};
      const std::size_t after = skip_spaces(chars, end);
      const bool candidate =
          before != '.' && !is_ascii_digit(before) && !(after < chars.size() && chars[after] == '(');
      if (candidate) {
        i = on_token(i, end);
      } else {
        on_copy(i, end);
        i = end;
      }
    } else {
      on_copy(i, i + 1);
      ++i;
    }
  }
}

// A range's second corner after a reference token ending at `end`: white space, ":", white
// space, then a token that is a reference. Answers the token's start, end and parts.
struct SecondCorner {
  std::size_t start = 0;
  std::size_t end = 0;
  RefParts parts;
};
std::optional<SecondCorner> range_corner_after(const std::vector<char32_t>& chars, std::size_t end) {
  std::size_t k = skip_spaces(chars, end);
  if (k >= chars.size() || chars[k] != ':') return std::nullopt;
  k = skip_spaces(chars, k + 1);
  if (k >= chars.size() || !starts_token(chars[k])) return std::nullopt;
  const std::size_t second_end = token_end(chars, k);
  auto parts = parse_ref_token(to_utf8(chars, k, second_end));
  if (!parts) return std::nullopt;
  return SecondCorner{k, second_end, std::move(*parts)};
}

enum class Axis : std::uint8_t { Row, Column };
enum class Change : std::uint8_t { Insert, Delete };

std::uint32_t line_of(const RefParts& p, Axis axis) {
  return axis == Axis::Row ? p.row : p.col;
}

std::string with_line(const RefParts& p, Axis axis, std::uint32_t line) {
  return axis == Axis::Row ? write_ref(p, p.col, line) : write_ref(p, line, p.row);
}

// A single reference: gone when on a deleted line or pushed past the last line.
std::string shift_single(const RefParts& p, Axis axis, Change change, std::uint32_t at) {
  const std::uint32_t v = line_of(p, axis);
  if (v < at) return with_line(p, axis, v);
  if (change == Change::Delete) return v == at ? std::string(kRefError) : with_line(p, axis, v - 1);
  if (v >= kLastLine) return std::string(kRefError);
  return with_line(p, axis, v + 1);
}

// A range: a deleted line inside it or on its edge shrinks it by one line; only a range lying
// wholly on the deleted line is gone. An insertion that pushes its far edge past the last line
// cuts it there; one pushed off entirely is gone.
std::optional<std::pair<std::string, std::string>> shift_range(const RefParts& a, const RefParts& b,
                                                               Axis axis, Change change, std::uint32_t at) {
  const std::uint32_t va = line_of(a, axis);
  const std::uint32_t vb = line_of(b, axis);
  const std::uint32_t lo = std::min(va, vb);
  const std::uint32_t hi = std::max(va, vb);
  const auto move = [&](std::uint32_t v) -> std::uint32_t {
    if (v < at) return v;
    if (change == Change::Insert) return v >= kLastLine ? kLastLine : v + 1;
    if (v > at) return v - 1;
    return v == lo ? v : v - 1;  // on the deleted line: the near edge stays, the far one comes back
  };
  if (change == Change::Delete && lo == at && hi == at) return std::nullopt;
  if (change == Change::Insert && lo >= at && lo >= kLastLine) return std::nullopt;
  return std::pair{with_line(a, axis, move(va)), with_line(b, axis, move(vb))};
}

std::string rewrite_lines(std::string_view raw, std::uint32_t at, Axis axis, Change change) {
  if (raw.empty() || raw.front() != '=') return std::string(raw);
  const CharCursor cursor(raw);
  const auto& chars = cursor.chars;
  std::string out = "=";
  walk(
      chars, 1,
      [&](std::size_t start, std::size_t end) {
        const auto first = parse_ref_token(to_utf8(chars, start, end));
        if (!first) {
          out += to_utf8(chars, start, end);
          return end;
        }
        if (const auto second = range_corner_after(chars, end)) {
          if (const auto corners = shift_range(*first, second->parts, axis, change, at)) {
            out += corners->first;
            out += to_utf8(chars, end, second->start);
            out += corners->second;
          } else {
            out += kRefError;
          }
          return second->end;
        }
        out += shift_single(*first, axis, change, at);
        return end;
      },
      [&](std::size_t from, std::size_t to) { out += to_utf8(chars, from, to); },  // other sheets stay
      [&](std::size_t from, std::size_t to) { out += to_utf8(chars, from, to); });
  return out;
}

std::optional<std::string> shift_token(std::string_view token, std::uint32_t at, Axis axis, Change change) {
  const auto parts = parse_ref_token(token);
  if (!parts) return std::nullopt;
  return shift_single(*parts, axis, change, at);
}

// v + d limited to 0 ... kLastLine, without overflow for any 64-bit d.
std::uint32_t clamped_add(std::uint32_t v, std::int64_t d) {
  if (d >= 0) {
    const auto room = static_cast<std::uint64_t>(kLastLine - std::min(v, kLastLine));
    return static_cast<std::uint64_t>(d) >= room ? kLastLine : v + static_cast<std::uint32_t>(d);
  }
  if (d < -static_cast<std::int64_t>(v)) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(v) + d);
}

}  // namespace

namespace {

// The corners of a reference to another sheet at chars[start, end): the sheet its first corner
// names, and the rectangle when both corners read as cells.
FormulaReference qualified_reference(const std::vector<char32_t>& chars, std::size_t start, std::size_t end) {
  FormulaReference ref;
  ref.start = start;
  ref.end = end;
  const std::size_t q = sheet_qualifier_length(chars, start);
  ref.sheet = sheet_from_qualifier(to_utf8(chars, start, start + q));
  const std::size_t first_end = token_end(chars, start + q);
  const auto first = parse_ref_token(to_utf8(chars, start + q, first_end));
  std::optional<RefParts> second = first;
  std::size_t k = skip_spaces(chars, first_end);
  if (k < end && chars[k] == ':') {
    k = skip_spaces(chars, k + 1);
    k += sheet_qualifier_length(chars, k);
    second = parse_ref_token(to_utf8(chars, k, end));
  }
  if (first && second) {
    ref.c0 = std::min(first->col, second->col);
    ref.c1 = std::max(first->col, second->col);
    ref.r0 = std::min(first->row, second->row);
    ref.r1 = std::max(first->row, second->row);
    ref.text = model::cell_ref_text(ref.c0, ref.r0);
    if (ref.c0 != ref.c1 || ref.r0 != ref.r1) ref.text += ":" + model::cell_ref_text(ref.c1, ref.r1);
  }
  return ref;
}

std::vector<FormulaReference> scan(std::string_view text, bool other_sheets) {
  const CharCursor cursor(text);
  const auto& chars = cursor.chars;
  std::vector<FormulaReference> refs;
  walk(
      chars, 0,
      [&](std::size_t start, std::size_t end) {
        const auto first = parse_ref_token(to_utf8(chars, start, end));
        if (!first) return end;
        FormulaReference ref;
        ref.start = start;
        if (const auto second = range_corner_after(chars, end)) {
          ref.c0 = std::min(first->col, second->parts.col);
          ref.c1 = std::max(first->col, second->parts.col);
          ref.r0 = std::min(first->row, second->parts.row);
          ref.r1 = std::max(first->row, second->parts.row);
          ref.end = second->end;
          ref.text = model::cell_ref_text(ref.c0, ref.r0) + ":" + model::cell_ref_text(ref.c1, ref.r1);
        } else {
          ref.c0 = ref.c1 = first->col;
          ref.r0 = ref.r1 = first->row;
          ref.end = end;
          ref.text = model::cell_ref_text(ref.c0, ref.r0);
        }
        const std::size_t next = ref.end;
        refs.push_back(std::move(ref));
        return next;
      },
      [&](std::size_t start, std::size_t end) {
        if (other_sheets) refs.push_back(qualified_reference(chars, start, end));
      },
      [](std::size_t, std::size_t) {});
  return refs;
}

}  // namespace

std::vector<FormulaReference> scan_references(std::string_view text) { return scan(text, false); }

std::vector<FormulaReference> scan_references_with_sheets(std::string_view text) { return scan(text, true); }

std::vector<std::size_t> reference_color_indices(std::span<const FormulaReference> references) {
  std::unordered_map<std::string, std::size_t> slots;
  std::vector<std::size_t> out;
  out.reserve(references.size());
  for (const auto& ref : references) {
    const auto [it, added] = slots.try_emplace(ref.text, slots.size());
    out.push_back(it->second);
  }
  return out;
}

std::string offset_references(std::string_view raw, std::int64_t dc, std::int64_t dr) {
  if (raw.empty() || raw.front() != '=' || (dc == 0 && dr == 0)) return std::string(raw);
  const CharCursor cursor(raw);
  const auto& chars = cursor.chars;
  std::string out = "=";
  walk(
      chars, 1,
      [&](std::size_t start, std::size_t end) {
        const std::string token = to_utf8(chars, start, end);
        const auto parts = parse_ref_token(token);
        if (!parts) {
          out += token;
          return end;
        }
        const std::uint32_t col = parts->col_abs ? parts->col : clamped_add(parts->col, dc);
        const std::uint32_t row = parts->row_abs ? parts->row : clamped_add(parts->row, dr);
        out += write_ref(*parts, col, row);
        return end;
      },
      [&](std::size_t from, std::size_t to) { out += to_utf8(chars, from, to); },  // other sheets stay
      [&](std::size_t from, std::size_t to) { out += to_utf8(chars, from, to); });
  return out;
}

std::string rewrite_for_delete_row(std::string_view raw, std::uint32_t at) {
  return rewrite_lines(raw, at, Axis::Row, Change::Delete);
}
std::string rewrite_for_insert_row(std::string_view raw, std::uint32_t at) {
  return rewrite_lines(raw, at, Axis::Row, Change::Insert);
}
std::string rewrite_for_delete_column(std::string_view raw, std::uint32_t at) {
  return rewrite_lines(raw, at, Axis::Column, Change::Delete);
}
std::string rewrite_for_insert_column(std::string_view raw, std::uint32_t at) {
  return rewrite_lines(raw, at, Axis::Column, Change::Insert);
}

std::optional<std::string> shift_ref_for_delete_row(std::string_view token, std::uint32_t at) {
  return shift_token(token, at, Axis::Row, Change::Delete);
}
std::optional<std::string> shift_ref_for_insert_row(std::string_view token, std::uint32_t at) {
  return shift_token(token, at, Axis::Row, Change::Insert);
}
std::optional<std::string> shift_ref_for_delete_column(std::string_view token, std::uint32_t at) {
  return shift_token(token, at, Axis::Column, Change::Delete);
}
std::optional<std::string> shift_ref_for_insert_column(std::string_view token, std::uint32_t at) {
  return shift_token(token, at, Axis::Column, Change::Insert);
}

}  // namespace tabrin::formula
