/*
 * Checks user-supplied text, rectangles and identities against the limits the document accepts,
 * and parses chart kinds.
 */
#include "doc/predicates.hpp"

#include "model/cell_format.hpp"
#include "model/text.hpp"

namespace tabrin::doc {

namespace {

// C0 controls, DEL and the C1 range up to 0x9F all count, so a tab or a newline is refused.
bool is_control(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool contains_control_char(std::string_view text) {
  // The loop has no step of its own: decode_utf8 moves pos past each code point it reads.
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_control(model::decode_utf8(text, pos))) return true;
  }
  return false;
}

// The length limit counts code points, while valid_text_payload limits bytes.
bool valid_sheet_name(std::string_view name) {
  return !model::trim_unicode_space(name).empty() && model::code_point_count(name) <= max_sheet_name_chars &&
         !contains_control_char(name);
}

bool valid_text_payload(std::string_view text) {
  return text.size() <= max_payload_bytes && !model::trim_unicode_space(text).empty() &&
         !contains_control_char(text);
}

bool valid_rect(std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1) {
  return c0 < max_columns && r0 < max_rows && c1 < max_columns && r1 < max_rows && c0 <= c1 && r0 <= r1;
}

bool valid_format_text(std::string_view text) {
  return model::CellFormat::is_valid_text(text);
}

// Checks the 8-4-4-4-12 layout only: hex digits in either case, with dashes at 8, 13, 18 and 23.
bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

ChartKind ChartKind::parse(std::string_view text) {
  // Exact, case-sensitive match, so "Column" reads as invalid.
  if (text == "column") return {column};
  if (text == "line") return {line};
  return {invalid};
}

}  // namespace tabrin::doc
