// Code-point text operations behind the text functions. Positions and counts are in code
// points; every operation that can grow a text checks the result length before building it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabrin::formula {

// The longest text a formula may produce, in code points; longer results are "#VALUE!".
inline constexpr std::size_t max_text_length = 32767;

// The byte offset of code point `index` in `text` (its size when `index` is at or past the end).
std::size_t code_point_offset(std::string_view text, std::size_t index);

// The first `count` code points (all of them when `count` exceeds the length).
std::string_view text_left(std::string_view text, std::size_t count);
// The last `count` code points.
std::string_view text_right(std::string_view text, std::size_t count);
// `count` code points after skipping `skip` (empty when `skip` reaches the end).
std::string_view text_mid(std::string_view text, std::size_t skip, std::size_t count);

// `text` with `count` code points from `skip` on replaced by `insert`; a skip past the end appends.
// Absent when the result would exceed max_text_length.
std::optional<std::string> text_replace(std::string_view text, std::size_t skip, std::size_t count,
                                        std::string_view insert);

// Every occurrence of `old` (left to right, not overlapping) replaced by `replacement`, or only the
// `instance`-th one when given (instance >= 1). An empty `old` leaves the text unchanged. Absent
// when the result would exceed max_text_length.
std::optional<std::string> text_substitute(std::string_view text, std::string_view old,
                                           std::string_view replacement, std::optional<std::uint64_t> instance);

// `a` followed by `b` (the "&" operator); absent when the result would exceed max_text_length.
std::optional<std::string> text_concat(std::string_view a, std::string_view b);

// `text` repeated `count` times; absent when the result would exceed max_text_length.
std::optional<std::string> text_repeat(std::string_view text, std::uint64_t count);

// The zero-based code-point position of the first `needle` in `haystack` at or after code point
// `from`; absent when there is none or `from` lies past the end. An empty needle is found at `from`.
std::optional<std::size_t> text_find(std::string_view needle, std::string_view haystack, std::size_t from);

// Letters that follow a letter lower-cased, other letters upper-cased (full Unicode mapping);
// every non-letter ends a word.
std::string text_proper(std::string_view text);

// The number a text shows with spaces, "$" and "," removed and trailing "%" dividing by 100
// once; absent when the rest is no number.
std::optional<double> text_value(std::string_view text);

}  // namespace tabrin::formula
