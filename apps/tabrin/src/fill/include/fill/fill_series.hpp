// Fill series: how a line of source cells continues when the fill handle is dragged past it.
// Formulas repeat with their references moved, numbers follow their linear trend, dates go on by
// months or days, month and weekday names go on through their table, texts ending in a number
// count on, and anything else repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formula/value.hpp"
#include "model/cell_format.hpp"

namespace tabrin::fill {

// One source cell, in fill order (top to bottom, or left to right).
struct FillSource {
  std::string raw;
  formula::Value value;
  model::CellFormat format;
};

// One result: the input to write into the j-th target after the sources, and its format.
struct FillCell {
  std::string raw;
  model::CellFormat format;
  friend bool operator==(const FillCell&, const FillCell&) = default;
};

// `target_count` results continuing the sources in the direction (col_step, row_step): (0, 1)
// downward, (1, 0) rightward.
std::vector<FillCell> fill_series(std::span<const FillSource> sources, std::size_t target_count,
                                  std::int64_t col_step, std::int64_t row_step);

// Target j takes source j mod n, a formula with its relative references moved by the repetition's
// distance, anything else unchanged.
std::vector<FillCell> repeat_pattern(std::span<const FillSource> sources, std::size_t target_count,
                                     std::int64_t col_step, std::int64_t row_step);

// The text a source continues from: its value's text, or its trimmed input when the value is empty.
std::string seed_text(const FillSource& source);

// The trend value at `position`: a constant step when the steps agree, else the least-squares line.
double extrapolate_linear(std::span<const double> values, std::uint64_t position);
// One value a gives a + position; more follow extrapolate_linear.
double extrapolate_number(std::span<const double> values, std::uint64_t position);

// The raw text of a filled number: integers below 10^15 as digits, else up to 10 decimals.
std::string number_text(double x);

// Whether the text, after leading white space, begins with "=".
bool is_formula_text(std::string_view text);

// Whether some consecutive pair (a, b) has b - a (saturating) other than `step`.
bool any_step_differs(std::span<const std::int64_t> values, std::int64_t step);

// The number of ASCII digits at the front of a character sequence.
std::size_t count_digit_run(std::u32string_view chars);

// Sums over the indices 0 ... n-1 of a least-squares fit: of i, of i squared, of i * v(i).
double sum_indices(std::uint64_t n);
double sum_index_squares(std::uint64_t n);
double sum_index_times_value(std::span<const double> values);

}  // namespace tabrin::fill
