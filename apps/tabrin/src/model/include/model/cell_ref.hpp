// A1 cell references: the one converter between zero-based (column, row) numbers and the
// letters-then-row text users see. Grid bounds are the callers' business, not checked here.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabrin::model {

// A cell's zero-based column and row; ordered by column, then row.
struct CellPos {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  friend auto operator<=>(const CellPos&, const CellPos&) = default;
};

// A rectangle of cells, both corners included. Where it is normalised (c0 <= c1 and r0 <= r1, as
// everything but a rectangle read back from a document is), width, height, area and contains hold.
struct CellRect {
  std::uint32_t c0 = 0;
  std::uint32_t r0 = 0;
  std::uint32_t c1 = 0;
  std::uint32_t r1 = 0;

  std::uint64_t width() const { return std::uint64_t{c1} - c0 + 1; }
  std::uint64_t height() const { return std::uint64_t{r1} - r0 + 1; }
  // Never overflows: both sides are at most 2^32 - 1 cells.
  std::uint64_t area() const { return width() * height(); }
  bool contains(std::uint32_t col, std::uint32_t row) const {
    return col >= c0 && col <= c1 && row >= r0 && row <= r1;
  }
  friend bool operator==(const CellRect&, const CellRect&) = default;
};

// Bijective base-26 letters of a column: 0 is "A", 25 "Z", 26 "AA", 16383 "XFD".
std::string column_letters(std::uint32_t col);

// The column of a run of ASCII letters (either case); absent when empty, not all letters, or
// beyond 32 bits.
std::optional<std::uint32_t> column_index(std::string_view letters);

// "A1" text of a cell; row 4294967295, whose one-based number overflows, is written as 4294967295.
std::string cell_ref_text(std::uint32_t col, std::uint32_t row);

// Parses "B7", "$A$1", "a1", with Unicode white space around it; absent for anything else.
std::optional<CellPos> parse_cell_ref(std::string_view text);

// Whether `bytes` holds a byte other than an ASCII digit.
bool has_non_digit(std::string_view bytes);

}  // namespace tabrin::model
