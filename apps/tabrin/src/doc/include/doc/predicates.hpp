// The small predicates that action validation is built from: names, payload texts, rectangles,
// format texts, chart kinds and identities. All pure; none of them touches the document.
#pragma once

#include <cstdint>
#include <string_view>

namespace tabrin::doc {

// Grid and payload limits ("at most" includes the limit).
inline constexpr std::uint32_t max_columns = 16'384;         // column indexes 0..16,383
inline constexpr std::uint32_t max_rows = 1'048'576;         // row indexes 0..1,048,575
inline constexpr std::size_t max_raw_bytes = 32'768;         // one cell's raw input
inline constexpr std::size_t max_cells_per_action = 16'384;  // SetCells / SetFormats entries
inline constexpr std::size_t max_import_sheets = 64;
inline constexpr std::uint64_t max_import_cells = 65'536;
inline constexpr std::uint64_t max_import_bytes = 8'388'608;  // 8 MiB of raw input in total
inline constexpr std::size_t max_sheet_name_chars = 100;
inline constexpr std::size_t max_payload_bytes = 4'096;  // comment/reply texts, chart titles
inline constexpr std::uint32_t tab_color_count = 6;
inline constexpr std::uint32_t max_insert_row = 1'048'574;
inline constexpr std::uint32_t max_delete_row = 1'048'575;
inline constexpr std::uint32_t max_insert_column = 16'382;
inline constexpr std::uint32_t max_delete_column = 16'383;

// A character below U+0020, or from U+007F to U+009F.
bool contains_control_char(std::string_view text);

// Not empty once trimmed of Unicode white space, at most 100 characters untrimmed, no control
// character. Leading and trailing blanks are allowed (and kept by the writers).
bool valid_sheet_name(std::string_view name);

// Comment and reply authors and bodies: at most 4,096 bytes untrimmed, not empty once trimmed,
// no control character.
bool valid_text_payload(std::string_view text);

// Both corners inside the grid and the first corner not after the last.
bool valid_rect(std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1);

// A format text is valid exactly when it is the canonical text of what it parses to (USD default).
bool valid_format_text(std::string_view text);

// The hyphenated 36-character UUID form, hexadecimal digits in either case. Braced, URN and
// unhyphenated spellings are refused: identities end up inside resource identifiers, where a ':'
// would break them, and one UUID must not exist under two spellings.
bool is_uuid(std::string_view text);

// A chart's kind: "column" (0) and "line" (1), compared exactly; anything else is `invalid`.
struct ChartKind {
  enum Value : std::uint8_t { column = 0, line = 1, invalid = 2 };
  Value value = column;

  static ChartKind parse(std::string_view text);
  bool is_valid() const { return value != invalid; }
  // "line" for line, "column" otherwise (what the writer stores).
  std::string_view to_text() const { return value == line ? "line" : "column"; }
  friend bool operator==(const ChartKind&, const ChartKind&) = default;
};

}  // namespace tabrin::doc
