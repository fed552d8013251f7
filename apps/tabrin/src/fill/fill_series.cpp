/*
 * Works out how a line of source cells continues when filled past its end. fill_series tries its
 * rules in a fixed order: formula repetition, numeric trend, date steps, month and weekday names,
 * then texts with trailing digits. If none of these applies, it repeats the sources. Each rule
 * helper returns nullopt unless its condition holds for the sources, so the first rule that
 * accepts wins. Numbers and counted texts share extrapolate_linear and extrapolate_number, while
 * dates either step by whole calendar months or extrapolate their day serials. Saturating int64
 * arithmetic keeps month indices and formula distances from wrapping.
 */
#include "fill/fill_series.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "formula/references.hpp"
#include "model/date_serial.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::fill {

namespace {

using model::FormatKind;

// Positions and sample counts are clamped to this value before becoming doubles, so a huge target
// index gets the trend value at 2^32-1.
constexpr std::uint64_t kCountLimit = std::numeric_limits<std::uint32_t>::max();

// On overflow the true product is positive when the signs agree, so it clamps to max, and
// otherwise to min: 2^62 * 4 gives INT64_MAX and 2^62 * -4 gives INT64_MIN.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  return (a < 0) == (b < 0) ? std::numeric_limits<std::int64_t>::max()
                            : std::numeric_limits<std::int64_t>::min();
}

// An addition can only overflow upward when b is positive, so the sign of b picks the bound.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// A subtraction overflows upward only when b is negative.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Sizes above INT64_MAX clamp rather than wrap negative.
std::int64_t saturating_from(std::size_t n) {
  return n > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(n);
}

// Halves away from zero, and never a negative zero.
double round_whole(double x) {
  const double r = std::round(x);
  return r == 0 ? 0.0 : r;
}

bool is_leap(std::int64_t year) {
  // Gregorian rule: 1900 is not leap and 2000 is. The % tests hold for negative years too, because
  // a multiple leaves remainder 0 whatever its sign.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Expects month in 1..12; any other value, including 0 or 13, falls to the default of 31.
std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
  switch (month) {
    case 2:
      return is_leap(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

// C++ division truncates toward zero, so a nonzero remainder with mixed signs steps one lower: -1
// / 12 gives q = 0, adjusted to -1. The divisor b must be nonzero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The result takes the sign of b: floor_mod(-1, 12) = -1 - (-1 * 12) = 11.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  return a - floor_div(a, b) * b;
}

bool is_number_value(const FillSource& s) {
  return s.value.is_number();
}

// Rule: every value a number and no date or time format.
std::optional<std::vector<FillCell>> fill_numbers(std::span<const FillSource> sources, std::size_t m) {
  for (const auto& s : sources) {
    if (!is_number_value(s) || s.format.kind == FormatKind::Date || s.format.kind == FormatKind::Time) {
      return std::nullopt;
    }
  }
  std::vector<double> v;
  v.reserve(sources.size());
  for (const auto& s : sources) v.push_back(s.value.as_number());
  const std::size_t n = sources.size();
  std::vector<FillCell> out(m);
  for (std::size_t j = 0; j < m; ++j) {
    // With one source every target repeats it. With two or more, target j is trend position n + j,
    // the first index after the sources: {1, 3} at position 2 gives 1 + 2 * 2 = 5.
    const double x = n >= 2 ? extrapolate_linear(v, std::uint64_t{n} + j) : v[0];
    // Formats cycle through the sources' formats in order.
    out[j] = FillCell{number_text(x), sources[j % n].format};
  }
  return out;
}

// Rule: every format a date and every value a number; monthly steps when the days agree.
std::optional<std::vector<FillCell>> fill_dates(std::span<const FillSource> sources, std::size_t m) {
  for (const auto& s : sources) {
    if (s.format.kind != FormatKind::Date || !is_number_value(s)) return std::nullopt;
  }
  const std::size_t n = sources.size();
  std::vector<double> serials;
  std::vector<model::CivilDate> dates;
  std::vector<std::int64_t> months;
  for (const auto& s : sources) {
    // The floor drops any time-of-day fraction, so stepping works on whole days.
    const double serial = std::floor(s.value.as_number());
    serials.push_back(serial);
    dates.push_back(model::serial_to_date(serial));
    // year * 12 + month is a linear month count whose differences give the step: January and March
    // of one year differ by 2.
    months.push_back(saturating_add(saturating_mul(dates.back().year, 12), dates.back().month));
  }
  // Every output uses a date format with the last source's detail, whatever the other sources
  // carry.
  const model::CellFormat format = model::CellFormat::date(sources.back().format.date_detail());
  std::vector<FillCell> out(m);
  bool monthly = false;
  std::int64_t step = 0;
  if (n >= 2) {
    const bool same_day = std::all_of(dates.begin(), dates.end(),
                                      [&](const model::CivilDate& d) { return d.day == dates[0].day; });
    step = saturating_sub(months[1], months[0]);
    // Monthly stepping needs the same day of month in every date, a nonzero step, and every
    // consecutive month difference equal to the first. Otherwise the serials are extrapolated by
    // days.
    monthly = same_day && step != 0 && !any_step_differs(months, step);
  }
  const model::CivilDate last = dates.back();
  for (std::size_t j = 0; j < m; ++j) {
    double value = 0;
    if (monthly) {
      // Target j lies j + 1 steps after the last date.
      const std::int64_t ahead = saturating_mul(saturating_from(j) + 1, step);
      // Uses month - 1 so the index is zero-based, letting floor_div and floor_mod recover a year
      // and a month in 1..12 even for negative steps.
      const std::int64_t index =
          saturating_add(saturating_add(saturating_mul(last.year, 12), last.month - 1), ahead);
      const std::int64_t year = floor_div(index, 12);
      const auto month = static_cast<std::uint32_t>(floor_mod(index, 12) + 1);
      // Clamps to the month's length: from the 31st one month ahead into April gives the 30th. The
      // next target still starts from last.day, so it returns to the 31st where that month allows
      // it.
      const std::uint32_t day = std::min(last.day, days_in_month(year, month));
      value = model::date_serial(year, month, day);
    } else {
      // A single date goes on one day per target, because extrapolate_number adds the position.
      // Several dates follow their trend, rounded to whole days.
      value = round_whole(extrapolate_number(serials, std::uint64_t{n} + j));
    }
    out[j] = FillCell{number_text(value), format};
  }
  return out;
}

// The tables are tried short months first, so "May" is always read as a short month name.
constexpr std::array<std::string_view, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kLongMonths = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

bool ascii_iequal(std::string_view a, std::string_view b) {
  // Compares ASCII letters only, case-insensitively; the size check rejects early.
  return a.size() == b.size() && model::ascii_upper(a) == model::ascii_upper(b);
}

// Rule: every seed text a name of one table, tried in order.
std::optional<std::vector<FillCell>> fill_names(std::span<const FillSource> sources, std::size_t m) {
  const std::array<std::span<const std::string_view>, 4> tables = {kShortMonths, kLongMonths, kShortDays,
                                                                   kLongDays};
  std::vector<std::string> seeds;
  for (const auto& s : sources) seeds.push_back(std::string(model::trim_unicode_space(seed_text(s))));
  const std::size_t n = sources.size();
  for (const auto table : tables) {
    const auto size = static_cast<std::int64_t>(table.size());
    std::vector<std::int64_t> idx;
    for (const auto& seed : seeds) {
      const auto it = std::find_if(table.begin(), table.end(),
                                   [&](std::string_view name) { return ascii_iequal(seed, name); });
      // An unmatched seed leaves idx shorter than n, which the check below rejects, and the next
      // table is tried.
      if (it == table.end()) break;
      idx.push_back(it - table.begin());
    }
    if (idx.size() != n) continue;
    std::int64_t step = 1;
    if (n >= 2) {
      // The step is the forward distance modulo the table size: Sat (6) then Mon (1) gives
      // floor_mod(-5, 7) = 2.
      const std::int64_t d = floor_mod(idx[1] - idx[0], size);
      bool same = true;
      for (std::size_t i = 1; i < n; ++i) same = same && floor_mod(idx[i] - idx[i - 1], size) == d;
      // Disagreeing steps, or a step of 0 from repeated names, keep the default step of 1.
      if (same && d != 0) step = d;
    }
    std::vector<FillCell> out(m);
    for (std::size_t j = 0; j < m; ++j) {
      // Reducing j + 1 modulo the size first keeps ahead * step small without changing the final
      // index modulo size. For example, Mon with step 1 at j = 0 gives Tue.
      const auto ahead = static_cast<std::int64_t>((static_cast<std::uint64_t>(j) + 1) % table.size());
      const std::int64_t at = floor_mod(idx.back() + ahead * step, size);
      out[j] = FillCell{std::string(table[static_cast<std::size_t>(at)]), sources[j % n].format};
    }
    return out;
  }
  return std::nullopt;
}

// Rule: every seed text the same prefix followed by a run of digits.
std::optional<std::vector<FillCell>> fill_counted_texts(std::span<const FillSource> sources, std::size_t m) {
  std::optional<std::string> prefix;
  std::vector<double> values;
  std::size_t width = std::numeric_limits<std::size_t>::max();
  for (const auto& s : sources) {
    const std::string seed = seed_text(s);
    std::u32string reversed;
    // Decoding to code points and reversing lets count_digit_run measure the trailing digits from
    // the front.
    for (std::size_t pos = 0; pos < seed.size();) reversed.push_back(model::decode_utf8(seed, pos));
    std::reverse(reversed.begin(), reversed.end());
    const std::size_t run = count_digit_run(reversed);
    if (run == 0) return std::nullopt;
    // Digits are single bytes, so the run is the last `run` bytes.
    const std::string digits = seed.substr(seed.size() - run);
    const auto number = model::parse_decimal(digits);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const std::string head = seed.substr(0, seed.size() - run);
    // Every seed must have the same head: "Item1" and "Item2" pass, while "A1" and "B2" decline.
    if (prefix && *prefix != head) return std::nullopt;
    prefix = head;
    values.push_back(*number);
    // The shortest digit run sets the pad width: "x007" then "x008" continue as "x009" and "x010".
    width = std::min(width, run);
  }
  const std::size_t n = sources.size();
  std::vector<FillCell> out(m);
  for (std::size_t j = 0; j < m; ++j) {
    const double x = round_whole(extrapolate_number(values, std::uint64_t{n} + j));
    std::string digits = model::fixed_text(x, 0);
    // Only non-negative results are padded, and a width of 1 needs no padding. Longer numbers keep
    // all their digits.
    if (x >= 0 && width > 1 && digits.size() < width) digits.insert(0, width - digits.size(), '0');
    out[j] = FillCell{*prefix + digits, sources[j % n].format};
  }
  return out;
}

}  // namespace

std::vector<FillCell> fill_series(std::span<const FillSource> sources, std::size_t target_count,
                                  std::int64_t col_step, std::int64_t row_step) {
  if (sources.empty() || target_count == 0) return {};
  const bool any_formula =
      std::any_of(sources.begin(), sources.end(), [](const FillSource& s) { return is_formula_text(s.raw); });
  // If any source is a formula the whole block repeats, including its non-formula cells.
  if (any_formula) return repeat_pattern(sources, target_count, col_step, row_step);
  // The order matters: fill_numbers rejects date and time formats, leaving those to fill_dates.
  // Name tables are tried before counted texts.
  if (auto out = fill_numbers(sources, target_count)) return std::move(*out);
  if (auto out = fill_dates(sources, target_count)) return std::move(*out);
  if (auto out = fill_names(sources, target_count)) return std::move(*out);
  if (auto out = fill_counted_texts(sources, target_count)) return std::move(*out);
  return repeat_pattern(sources, target_count, col_step, row_step);
}

std::vector<FillCell> repeat_pattern(std::span<const FillSource> sources, std::size_t target_count,
                                     std::int64_t col_step, std::int64_t row_step) {
  if (sources.empty()) return {};
  const std::size_t n = sources.size();
  std::vector<FillCell> out(target_count);
  for (std::size_t j = 0; j < target_count; ++j) {
    const FillSource& source = sources[j % n];
    if (is_formula_text(source.raw)) {
      // The distance is the repetition number times the block length: with n = 2 and j = 3 the
      // cell lies 2 * 2 = 4 cells past its source, and that is scaled by each axis step.
      const std::int64_t distance = saturating_mul(saturating_from(j / n + 1), saturating_from(n));
      out[j] = FillCell{formula::offset_references(source.raw, saturating_mul(distance, col_step),
                                                   saturating_mul(distance, row_step)),
                        source.format};
    } else {
      out[j] = FillCell{source.raw, source.format};
    }
  }
  return out;
}

std::string seed_text(const FillSource& source) {
  if (source.value.is_empty()) return std::string(model::trim_unicode_space(source.raw));
  return source.value.to_text();
}

double extrapolate_linear(std::span<const double> v, std::uint64_t position) {
  if (v.empty()) return 0;
  if (v.size() == 1) return v[0];
  const double x = static_cast<double>(std::min<std::uint64_t>(position, kCountLimit));
  const double d = v[1] - v[0];
  bool constant = true;
  // Each step must match the first step d within 1e-9 times (1 + the larger magnitude of the
  // pair). This lets {0.1, 0.2, 0.3} count as constant despite rounding error.
  for (std::size_t i = 1; i < v.size() && constant; ++i) {
    const double a = v[i - 1], b = v[i];
    const double scale = 1 + std::fmax(std::fabs(a), std::fabs(b));
    constant = std::fabs((b - a) - d) <= scale * 1e-9;
  }
  // Indices start at 0, so position n gives the value just after the sources.
  if (constant) return v[0] + x * d;
  // Otherwise a least-squares line is fitted over indices 0..count-1. For {1, 2, 4}: sx = 3, sxx =
  // 5, sy = 7, sxy = 10, denominator 6, slope 1.5, intercept 0.8333, so position 3 gives 5.3333.
  const auto count = std::min<std::uint64_t>(v.size(), kCountLimit);
  const double n = static_cast<double>(count);
  const double sx = sum_indices(count);
  const double sxx = sum_index_squares(count);
  double sy = 0;
  for (const double value : v.first(static_cast<std::size_t>(count))) sy += value;
  const double sxy = sum_index_times_value(v.first(static_cast<std::size_t>(count)));
  const double denominator = n * sxx - sx * sx;
  // A near-zero denominator falls back to the mean of the values.
  if (std::fabs(denominator) < 1e-12) return sy / n;
  const double slope = (n * sxy - sx * sy) / denominator;
  const double intercept = (sy - sx * slope) / n;
  return slope * x + intercept;
}

double extrapolate_number(std::span<const double> values, std::uint64_t position) {
  // Unlike extrapolate_linear, which repeats a lone value, this counts up from it: a at position 1
  // gives a + 1.
  if (values.size() == 1)
    return values[0] + static_cast<double>(std::min<std::uint64_t>(position, kCountLimit));
  return extrapolate_linear(values, position);
}

std::string number_text(double x) {
  // This also catches -0.0, which compares equal to 0.
  if (x == 0) return "0";
  if (model::is_small_integral(x)) return model::integer_text(x);
  std::string text = model::fixed_text(x, 10);
  // Without a decimal point, any trailing zeros belong to the integer part and must stay. With
  // one, 2.5000000000 trims to "2.5" and 3.0000000000 to "3".
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

bool is_formula_text(std::string_view text) {
  return model::trim_unicode_space(text).starts_with('=');
}

bool any_step_differs(std::span<const std::int64_t> values, std::int64_t step) {
  for (std::size_t i = 1; i < values.size(); ++i) {
    // Saturating keeps extreme month counts from wrapping while they are compared.
    if (saturating_sub(values[i], values[i - 1]) != step) return true;
  }
  return false;
}

std::size_t count_digit_run(std::u32string_view chars) {
  std::size_t n = 0;
  while (n < chars.size() && chars[n] >= U'0' && chars[n] <= U'9') ++n;
  return n;
}

double sum_indices(std::uint64_t n) {
  const double d = static_cast<double>(n);
  // The sum of 0..n-1 is n(n-1)/2; n = 3 gives 3.
  return d * (d - 1) / 2;
}

double sum_index_squares(std::uint64_t n) {
  const double d = static_cast<double>(n);
  // The sum of squares of 0..n-1; n = 3 gives 2 * 3 * 5 / 6 = 5 = 0 + 1 + 4.
  return (d - 1) * d * (2 * d - 1) / 6;
}

double sum_index_times_value(std::span<const double> values) {
  double sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) sum += static_cast<double>(i) * values[i];
  return sum;
}

}  // namespace tabrin::fill
