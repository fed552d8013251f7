// The workbook tree inside the document: its keys, the cell-key text, and the coercions that
// turn stored scalars into the values the readers hand out. Nothing else in the program spells
// these keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automerge/value.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::doc::key {

inline constexpr std::string_view workbook = "wb";
inline constexpr std::string_view sheets = "sheets";
inline constexpr std::string_view settings = "settings";
inline constexpr std::string_view active = "active";

inline constexpr std::string_view resource_id = "resource_id";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view color = "color";
inline constexpr std::string_view cells = "cells";
inline constexpr std::string_view charts = "charts";
inline constexpr std::string_view comments = "comments";
inline constexpr std::string_view comment_replies = "comment_replies";

inline constexpr std::string_view raw = "raw";
inline constexpr std::string_view fmt = "fmt";

inline constexpr std::string_view title = "title";
inline constexpr std::string_view kind = "kind";
inline constexpr std::string_view c0 = "c0";
inline constexpr std::string_view r0 = "r0";
inline constexpr std::string_view c1 = "c1";
inline constexpr std::string_view r1 = "r1";

inline constexpr std::string_view author = "author";
inline constexpr std::string_view body = "body";
inline constexpr std::string_view resolved = "resolved";
inline constexpr std::string_view replies = "replies";
inline constexpr std::string_view parent_id = "parent_id";

inline constexpr std::string_view currency = "currency";
inline constexpr std::string_view date_format = "date_format";
inline constexpr std::string_view time_format = "time_format";

}  // namespace tabrin::doc::key

namespace tabrin::doc {

// "{col},{row}" in decimal without padding: A1 is "0,0", C10 is "2,9".
std::string cell_key(std::uint32_t col, std::uint32_t row);

using CellCoord = model::CellPos;

// Splits at the first ','; both parts must be unsigned 32-bit decimal numbers (leading zeros
// allowed, no sign, no blanks). Grid bounds are not checked.
std::optional<CellCoord> parse_cell_key(std::string_view key);

// Any numeric scalar as a signed 64-bit integer: integers, counters and timestamps as they are
// (an unsigned value above the signed range saturates), a float truncated toward zero and
// saturated, NaN as 0. Anything else is absent.
std::optional<std::int64_t> scalar_integer(const automerge::ScalarValue& value);

// A rectangle coordinate: the integer coercion, then 0 to 4,294,967,295 or absent.
std::optional<std::uint32_t> scalar_coordinate(const automerge::ScalarValue& value);

// A tab colour: the integer coercion cut to its low 32 bits, without a range check.
std::optional<std::uint32_t> scalar_color(const automerge::ScalarValue& value);

}  // namespace tabrin::doc
