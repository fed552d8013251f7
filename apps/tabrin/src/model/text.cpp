/*
 * Holds the model's UTF-8 text helpers, built on decode_utf8, which moves a byte position past one
 * code point and returns U+FFFD for malformed input. Validation, code point counting and Unicode
 * trimming all walk text with it. Both trims return views into the input, and case mapping goes
 * through ICU with the root locale.
 */
#include "model/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tabrin::model {

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = decode_utf8(text, pos);
    // A genuine U+FFFD is three bytes long; a one-byte advance to U+FFFD marks an error.
    if (cp == 0xFFFD && pos - start != 3) return false;
  }
  return true;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  // Each malformed byte counts as one code point, since the decoder advances a single byte on
  // error.
  for (std::size_t pos = 0; pos < text.size(); ++count) decode_utf8(text, pos);
  return count;
}

bool is_unicode_space(char32_t cp) {
  // Uses ICU's White_Space property, so the ordinary space, tabs, line breaks and wider spaces
  // such as U+3000 all count.
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

std::string_view trim_ascii_space(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  // The result is a view into text and is valid only while text's storage lives.
  return text;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_space(decode_utf8(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point (at most four bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && common::is_utf8_continuation(text[start])) --start;
    std::size_t pos = start;
    const char32_t cp = decode_utf8(text, pos);
    // If the tail does not decode to exactly the bytes up to end, as with a malformed sequence,
    // trimming stops there. Example: a trailing U+3000 is three bytes; start steps back over two
    // continuation bytes, and the decode lands on end.
    if (pos != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only a to z change; bytes of multi-byte UTF-8 characters are left alone.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool equals_ascii_nocase(std::string_view text, std::string_view lower_word) {
  // lower_word must already be lower case, because only text is folded.
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

namespace {

std::string map_case(std::string_view text, bool upper) {
  // Decode through our own decoder so malformed bytes become U+FFFD the same way everywhere.
  icu::UnicodeString buffer;
  for (std::size_t pos = 0; pos < text.size();) buffer.append(static_cast<UChar32>(decode_utf8(text, pos)));
  if (upper) {
    // The root locale gives mappings that are the same for every language, and the UTF-8 result
    // may differ in length from the input, as when ß upper-cases to SS.
    buffer.toUpper(icu::Locale::getRoot());
  } else {
    buffer.toLower(icu::Locale::getRoot());
  }
  std::string out;
  buffer.toUTF8String(out);
  return out;
}

}  // namespace

std::string unicode_upper(std::string_view text) {
  return map_case(text, true);
}
std::string unicode_lower(std::string_view text) {
  return map_case(text, false);
}

}  // namespace tabrin::model
