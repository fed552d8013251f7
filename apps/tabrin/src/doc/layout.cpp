/*
 * Converts between cell coordinates and the "col,row" keys of a sheet's cells map, and reads
 * integer-like stored scalars as integers, coordinates and colours. Every numeric kind goes
 * through scalar_integer first and is then narrowed, so a coordinate outside the 32-bit range
 * reads as absent rather than wrapping; colours are truncated instead.
 */
#include "doc/layout.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "model/numeric.hpp"

namespace tabrin::doc {

namespace {

// Only plain decimal digits pass the loop, so a sign, a space or an empty part is refused.
// from_chars then refuses overflow such as "4294967296". Leading zeros are accepted: "007" reads
// as 7.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string cell_key(std::uint32_t col, std::uint32_t row) {
  return fmt::format("{},{}", col, row);
}

// Splits at the first comma, so "3,4,5" fails on the comma left in "4,5".
std::optional<CellCoord> parse_cell_key(std::string_view key) {
  const auto comma = key.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto col = parse_u32(key.substr(0, comma));
  const auto row = parse_u32(key.substr(comma + 1));
  if (!col || !row) return std::nullopt;
  return CellCoord{*col, *row};
}

// A Uint above the int64 maximum is clamped to that maximum. Booleans, strings and other
// non-numeric scalars give none.
std::optional<std::int64_t> scalar_integer(const automerge::ScalarValue& value) {
  using namespace automerge;
  if (const auto* i = std::get_if<Int>(&value)) return i->value;
  if (const auto* u = std::get_if<Uint>(&value)) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(u->value > max ? max : u->value);
  }
  if (const auto* c = std::get_if<Counter>(&value)) return c->value;
  if (const auto* t = std::get_if<Timestamp>(&value)) return t->value;
  if (const auto* d = std::get_if<F64>(&value)) return model::saturating_cast<std::int64_t>(d->value);
  return std::nullopt;
}

std::optional<std::uint32_t> scalar_coordinate(const automerge::ScalarValue& value) {
  const auto i = scalar_integer(value);
  if (!i || *i < 0 || *i > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*i);
}

// Keeps the low 32 bits of the two's-complement value: -1 gives 0xFFFFFFFF.
std::optional<std::uint32_t> scalar_color(const automerge::ScalarValue& value) {
  const auto i = scalar_integer(value);
  if (!i) return std::nullopt;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*i) & 0xFFFF'FFFFu);
}

}  // namespace tabrin::doc
