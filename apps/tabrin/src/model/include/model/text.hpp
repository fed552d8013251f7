// UTF-8 text helpers: code-point decoding and Unicode white space. Every unit that counts or
// trims characters goes through these, so "a character" means the same thing everywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/utf8.hpp"

namespace tabrin::model {

// Decoding and encoding one code point: the byte-level helpers the runtime shares.
using common::append_utf8;
using common::decode_utf8;

// Whether `text` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The number of code points in `text`.
std::size_t code_point_count(std::string_view text);

// Whether `cp` has the Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// `text` without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);
// `text` without ASCII white space (space, tab, line feed, carriage return, form feed, vertical
// tab) at either end.
std::string_view trim_ascii_space(std::string_view text);

// `text` with ASCII letters upper-cased; every other byte unchanged.
std::string ascii_upper(std::string_view text);

// Whether `text` equals `lower_word` (already lower case) when ASCII letters are compared without case.
bool equals_ascii_nocase(std::string_view text, std::string_view lower_word);

// `text` with full Unicode case mapping (ICU, root locale). Invalid UTF-8 bytes pass through
// as U+FFFD.
std::string unicode_upper(std::string_view text);
std::string unicode_lower(std::string_view text);

}  // namespace tabrin::model
