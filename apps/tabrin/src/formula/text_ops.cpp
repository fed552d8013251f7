/*
 * Text functions on UTF-8 strings that count positions and lengths in code points rather than
 * bytes. code_point_offset turns a code-point index into a byte offset, and the slicing, replacing
 * and searching functions build on it. Functions that can lengthen text check the result against
 * max_text_length in code points and return nullopt when it would be too long.
 */
#include "formula/text_ops.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>

#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::formula {

// Stops at the end of the text, so an index past the last code point gives text.size(); e.g.
// "héllo" with index 2 gives byte 3, because "é" takes two bytes.
std::size_t code_point_offset(std::string_view text, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < index && pos < text.size(); ++i) model::decode_utf8(text, pos);
  return pos;
}

std::string_view text_left(std::string_view text, std::size_t count) {
  return text.substr(0, code_point_offset(text, count));
}

std::string_view text_right(std::string_view text, std::size_t count) {
  const std::size_t length = model::code_point_count(text);
  // Counting from the end: the kept part starts at code point length - count.
  return count >= length ? text : text.substr(code_point_offset(text, length - count));
}

std::string_view text_mid(std::string_view text, std::size_t skip, std::size_t count) {
  // A skip past the end leaves rest empty, so the result is empty.
  const std::string_view rest = text.substr(code_point_offset(text, skip));
  return rest.substr(0, code_point_offset(rest, count));
}

std::optional<std::string> text_replace(std::string_view text, std::size_t skip, std::size_t count,
                                        std::string_view insert) {
  const std::size_t head = code_point_offset(text, skip);
  const std::string_view rest = text.substr(head);
  const std::string_view tail = rest.substr(code_point_offset(rest, count));
  const std::string_view prefix = text.substr(0, head);
  // The limit applies to the finished text in code points, so the check comes before any bytes are
  // copied.
  if (model::code_point_count(prefix) + model::code_point_count(insert) + model::code_point_count(tail) >
      max_text_length)
    return std::nullopt;
  std::string out;
  out.reserve(prefix.size() + insert.size() + tail.size());
  out.append(prefix).append(insert).append(tail);
  return out;
}

std::optional<std::string> text_substitute(std::string_view text, std::string_view old,
                                           std::string_view replacement, std::optional<std::uint64_t> instance) {
  // An empty old text has no occurrences to replace, so the text comes back unchanged.
  if (old.empty()) return std::string(text);
  std::string out;
  if (instance) {
    std::uint64_t seen = 0;
    // Matches do not overlap: each search resumes after the previous match, so "aaa" holds one
    // "aa". An instance of 0, or one beyond the match count, leaves the text unchanged.
    for (std::size_t at = text.find(old); at != std::string_view::npos; at = text.find(old, at + old.size())) {
      if (++seen != *instance) continue;
      const std::size_t length = model::code_point_count(text) - model::code_point_count(old) +
                                 model::code_point_count(replacement);
      if (length > max_text_length) return std::nullopt;
      out.append(text.substr(0, at)).append(replacement).append(text.substr(at + old.size()));
      return out;
    }
    return std::string(text);
  }
  // A counting pass comes first so the final length can be checked before building the output. The
  // kept count cannot underflow because the counted matches do not overlap.
  std::size_t occurrences = 0;
  for (std::size_t at = text.find(old); at != std::string_view::npos; at = text.find(old, at + old.size()))
    ++occurrences;
  const std::size_t old_length = model::code_point_count(old);
  const std::size_t new_length = model::code_point_count(replacement);
  const std::size_t kept = model::code_point_count(text) - occurrences * old_length;
  // occurrences * new_length cannot overflow: occurrences is below the text's byte size.
  if (kept + occurrences * new_length > max_text_length) return std::nullopt;
  std::size_t from = 0;
  for (std::size_t at = text.find(old); at != std::string_view::npos; at = text.find(old, from)) {
    out.append(text.substr(from, at - from)).append(replacement);
    from = at + old.size();
  }
  out.append(text.substr(from));
  return out;
}

std::optional<std::string> text_concat(std::string_view a, std::string_view b) {
  // Byte sizes bound code-point counts from above, so short texts skip the count.
  if (a.size() + b.size() > max_text_length &&
      model::code_point_count(a) + model::code_point_count(b) > max_text_length)
    return std::nullopt;
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a).append(b);
  return out;
}

std::optional<std::string> text_repeat(std::string_view text, std::uint64_t count) {
  const std::size_t length = model::code_point_count(text);
  // Division instead of multiplication keeps the limit test from overflowing; empty text yields an
  // empty result for any count.
  if (length != 0 && count > max_text_length / length) return std::nullopt;
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(length == 0 ? 0 : count));
  for (std::uint64_t i = 0; i < count && length != 0; ++i) out.append(text);
  return out;
}

std::optional<std::size_t> text_find(std::string_view needle, std::string_view haystack, std::size_t from) {
  const std::size_t length = model::code_point_count(haystack);
  // from may equal the length, which searches only at the very end.
  if (from > length) return std::nullopt;
  const std::size_t start = code_point_offset(haystack, from);
  // Byte search on valid UTF-8 only matches at code-point boundaries; invalid bytes are compared
  // as they are, which still finds the needle's own bytes.
  const std::size_t at = haystack.find(needle, start);
  if (at == std::string_view::npos) return std::nullopt;
  // The byte position is converted back to a zero-based code-point index.
  return model::code_point_count(haystack.substr(0, at));
}

// Letters are decided by the Unicode Alphabetic property; the first letter of each run of letters
// is uppercased and the rest lowercased. Other characters break the run, so "hELLO wORLD" gives
// "Hello World" and "2nd" gives "2Nd".
std::string text_proper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_letter = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t cp = model::decode_utf8(text, pos);
    const bool letter = u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
    if (letter) {
      std::string one;
      model::append_utf8(one, cp);
      out += after_letter ? model::unicode_lower(one) : model::unicode_upper(one);
    } else {
      out.append(text.substr(start, pos - start));
    }
    after_letter = letter;
  }
  return out;
}

// Spaces, "$" and "," are dropped anywhere in the text, and any number of trailing "%" divides by
// 100 once: "$1,234.5%" gives 12.345 and "50%%" gives 0.5. A parse failure returns nullopt.
std::optional<double> text_value(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (const char c : text)
    if (c != ' ' && c != '$' && c != ',') cleaned.push_back(c);
  bool percent = false;
  while (!cleaned.empty() && cleaned.back() == '%') {
    cleaned.pop_back();
    percent = true;
  }
  std::optional<double> number = model::parse_decimal(cleaned);
  if (number && percent) *number /= 100;
  return number;
}

}  // namespace tabrin::formula
