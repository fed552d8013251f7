// A1 cell references: the one converter between zero-based (column, row) numbers and the
// letters-then-row text users see. Grid bounds are the callers' business, not checked here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabrin::model {

struct CellPos {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  friend bool operator==(const CellPos&, const CellPos&) = default;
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
