/*
 * Produces and compares sheet names through a key that ignores surrounding Unicode space and
 * letter case. Every check of whether a name is taken goes through sheet_name_used. The naming
 * helpers try numbered candidates until one is free, and sheet_copy_name builds on
 * unused_sheet_name. Truncation counts code points through first_chars, so a character is not
 * split between its bytes.
 */
#include "model/sheet_name.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "model/text.hpp"

namespace tabrin::model {
namespace {

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Each decode_utf8 call moves pos past one code point, so count is in characters, not bytes; a
  // shorter text comes back whole.
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) (void)decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

}  // namespace

std::string sheet_name_key(std::string_view name) {
  // Example: " Sheet1 " and "SHEET1" both give the key "sheet1".
  return unicode_lower(trim_unicode_space(name));
}

bool same_sheet_name(std::string_view a, std::string_view b) {
  return sheet_name_key(a) == sheet_name_key(b);
}

bool sheet_name_used(std::span<const std::string> names, std::string_view name) {
  const std::string key = sheet_name_key(name);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return sheet_name_key(n) == key; });
}

std::string first_free_sheet_name(std::span<const std::string> names) {
  // At most names.size() candidates can be taken, so this ends within names.size() + 1 steps.
  for (std::uint64_t n = names.size() + 1;; ++n) {
    // Example: with two names the first candidate is "Sheet3"; if "sheet3" is already taken in any
    // letter case, the next try is "Sheet4".
    std::string candidate = fmt::format("Sheet{}", n);
    if (!sheet_name_used(names, candidate)) return candidate;
  }
}

std::string unused_sheet_name(std::span<const std::string> names, std::string_view name,
                              std::size_t max_chars) {
  // A free name is returned as given, without the max_chars truncation that numbered candidates
  // get.
  if (!sheet_name_used(names, name)) return std::string(name);
  for (std::uint64_t n = 2;; ++n) {
    const std::string suffix = fmt::format(" ({})", n);
    // Example: max_chars 31 with suffix " (2)" leaves 27 characters of the name; if max_chars is
    // no larger than the suffix, the candidate is the suffix alone.
    const std::size_t room = max_chars > suffix.size() ? max_chars - suffix.size() : 0;
    std::string candidate = first_chars(name, room) + suffix;
    if (!sheet_name_used(names, candidate)) return candidate;
  }
}

std::string sheet_copy_name(std::span<const std::string> names, std::string_view source,
                            std::size_t max_chars) {
  constexpr std::string_view suffix = " copy";
  const std::size_t room = max_chars > suffix.size() ? max_chars - suffix.size() : 0;
  // Example: "Data" becomes "Data copy", or "Data copy (2)" when that is taken; the second
  // truncation can cut into " copy".
  return unused_sheet_name(names, first_chars(source, room) + std::string(suffix), max_chars);
}

}  // namespace tabrin::model
