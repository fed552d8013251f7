// UTF-8 at the byte level, shared by the store, the runtime and the application: decoding and
// encoding one code point, and finding where a character starts so that a text is never cut in the
// middle of one. Header only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Whether `byte` continues a multi-byte sequence (10xxxxxx) rather than starting a character.
constexpr bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
constexpr bool is_utf8_continuation(char byte) { return is_utf8_continuation(static_cast<unsigned char>(byte)); }

// The start of the character that holds byte `pos`: `pos` moved back over continuation bytes, never
// below 0. A `pos` at or past the end is answered unchanged.
constexpr std::size_t utf8_char_start(std::string_view text, std::size_t pos) {
  while (pos > 0 && pos < text.size() && is_utf8_continuation(text[pos])) --pos;
  return pos;
}

// The longest start of `text` of at most `bytes` bytes that does not end inside a character.
constexpr std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  return text.substr(0, utf8_char_start(text, bytes));
}

// Decodes the code point starting at byte `pos`, advancing `pos` past it. Invalid or truncated
// sequences (overlongs, surrogates, values above U+10FFFF included) decode as U+FFFD and advance by
// one byte, so scanning always makes progress.
constexpr char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  constexpr char32_t replacement = 0xFFFD;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return replacement;
  }
  if (pos + length > text.size()) {
    ++pos;
    return replacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if (!is_utf8_continuation(next)) {
      ++pos;
      return replacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return replacement;
  }
  pos += length;
  return cp;
}

// Appends the UTF-8 encoding of `cp` (U+FFFD for surrogates and values above U+10FFFF).
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace common
