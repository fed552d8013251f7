// Fill series: one table per rule (formulas, numbers, dates, names, counted texts, repetition),
// plus the number text and the trend helpers they share.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fill/fill_series.hpp"
#include "model/date_serial.hpp"

namespace tabrin::fill {
namespace {

using formula::Value;
using model::CellFormat;
using model::DateFormat;

// Builds a number source whose raw text is number_text(x), the same text the fill writes for
// numbers, so 0.1 starts as "0.1" and expected outputs can be written the same way.
FillSource num(double x, CellFormat format = CellFormat::general()) {
  return FillSource{number_text(x), Value::number(x), format};
}
FillSource text(const std::string& s, CellFormat format = CellFormat::general()) {
  return FillSource{s, Value::text(s), format};
}
// The value is always the number 0 whatever the formula says, so the formula cases depend on the
// raw text alone.
FillSource formula_source(const std::string& raw) {
  return FillSource{raw, Value::number(0), CellFormat::general()};
}
// The date format on the source is what sends it to the date rule; the value is the day serial
// from model::date_serial.
FillSource date(std::int64_t y, std::uint32_t m, std::uint32_t d, DateFormat style = DateFormat::Iso) {
  const double serial = model::date_serial(y, m, d);
  return FillSource{number_text(serial), Value::number(serial), CellFormat::date(style)};
}
// Dates come out as the text of their serial number, so expected dates are written with this
// helper rather than as date strings.
std::string date_raw(std::int64_t y, std::uint32_t m, std::uint32_t d) {
  return number_text(model::date_serial(y, m, d));
}

// Keeps only the raw texts, so the tables compare what is written and ignore output formats.
std::vector<std::string> raws(const std::vector<FillCell>& cells) {
  std::vector<std::string> out;
  for (const auto& c : cells) out.push_back(c.raw);
  return out;
}

// count is how many cells to fill after the sources; out lists the expected raw texts in fill
// order.
struct Case {
  const char* name;
  std::vector<FillSource> sources;
  std::size_t count;
  std::vector<std::string> out;
};

// dc and dr are the column and row offsets between neighbouring cells; the defaults 0 and 1 fill
// downward.
void run(const std::vector<Case>& cases, std::int64_t dc = 0, std::int64_t dr = 1) {
  for (const auto& c : cases) EXPECT_EQ(raws(fill_series(c.sources, c.count, dc, dr)), c.out) << c.name;
}

// A formula's relative parts move by the distance from its source. With a block of two, the first
// output is two rows below =A1, giving =A3, and the next copy of it four rows below, giving =A5.
// Parts marked with $ stay fixed.
TEST(FillSeries, Formulas) {
  run({
      {"block of two, down", {formula_source("=A1"), text("x")}, 4, {"=A3", "x", "=A5", "x"}},
      {"absolute parts stay", {formula_source("=$A$1+A$1+$A1")}, 2, {"=$A$1+A$1+$A2", "=$A$1+A$1+$A3"}},
      {"numbers beside a formula repeat", {num(1), formula_source("=B1*2"), num(5)}, 3, {"1", "=B4*2", "5"}},
      {"leading space still a formula", {formula_source(" =A1"), num(2)}, 2, {" =A1", "2"}},
  });
  // Filling right with dc 1 moves columns instead of rows: =A1+B2 one step on is =B1+C2.
  run({{"rightward", {formula_source("=A1+B2")}, 2, {"=B1+C2", "=C1+D2"}}}, 1, 0);
  // Moving up stops at row 1.
  run({{"upward", {formula_source("=A2")}, 3, {"=A1", "=A1", "=A1"}}}, 0, -1);
}

// The least squares case fits 2, 4, 7 at indices 0 to 2: the slope is 2.5 and the intercept 13/3 -
// 2.5 = 11/6, so index 3 gives 7.5 + 1.8333 = 9.3333333333.
TEST(FillSeries, Numbers) {
  run({
      {"constant step", {num(1), num(2), num(3)}, 3, {"4", "5", "6"}},
      {"least squares", {num(2), num(4), num(7)}, 3, {"9.3333333333", "11.8333333333", "14.3333333333"}},
      {"single number repeats", {num(5)}, 3, {"5", "5", "5"}},
      {"step zero", {num(1), num(1)}, 2, {"1", "1"}},
      {"fractions", {num(0.1), num(0.2)}, 2, {"0.3", "0.4"}},
      {"downward trend", {num(10), num(7)}, 2, {"4", "1"}},
      {"percent is still a number",
       {num(0.1, CellFormat::percent()), num(0.2, CellFormat::percent())},
       1,
       {"0.3"}},
  });
  // Formats cycle with the sources while the values follow the trend: output 0 takes the first
  // source's percent, output 1 the second's number format, and output 2 percent again.
  const std::vector<FillSource> mixed = {num(1, CellFormat::percent()), num(2, CellFormat::number())};
  const auto out = fill_series(mixed, 3, 0, 1);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].format, CellFormat::percent());
  EXPECT_EQ(out[1].format, CellFormat::number());
  EXPECT_EQ(out[2].format, CellFormat::percent());
}

// Sources on the same day of the month step by whole months. From Oct 31 to Dec 31 the step is 2
// months: Feb has no 31st, so 2024-02-29 is used, and the next cell is Apr 30, still counted from
// day 31. Jan 31 to Feb 29 has different days, so the step is 29 days.
TEST(FillSeries, Dates) {
  run({
      {"different days go by days",
       {date(2024, 1, 31), date(2024, 2, 29)},
       2,
       {date_raw(2024, 3, 29), date_raw(2024, 4, 27)}},
      {"monthly step 2",
       {date(2024, 1, 31), date(2024, 3, 31)},
       2,
       {date_raw(2024, 5, 31), date_raw(2024, 7, 31)}},
      {"yearly", {date(2024, 1, 15), date(2025, 1, 15)}, 2, {date_raw(2026, 1, 15), date_raw(2027, 1, 15)}},
      {"day clamped to a leap February",
       {date(2023, 10, 31), date(2023, 12, 31)},
       2,
       {date_raw(2024, 2, 29), date_raw(2024, 4, 30)}},
      {"day clamped to a plain February",
       {date(2022, 12, 30), date(2023, 1, 30)},
       2,
       {date_raw(2023, 2, 28), date_raw(2023, 3, 30)}},
      {"backwards by months", {date(2024, 3, 31), date(2024, 2, 29)}, 1, {date_raw(2024, 1, 29)}},
      {"single date goes by days", {date(2024, 12, 31)}, 2, {date_raw(2025, 1, 1), date_raw(2025, 1, 2)}},
      {"unequal month steps go by days",
       {date(2024, 1, 1), date(2024, 2, 1), date(2024, 4, 1)},
       1,
       {date_raw(2024, 5, 12)}},  // least squares: 131.67 days after the first, rounded
  });
  // The time of day is dropped, and the last source's style is the output's.
  std::vector<FillSource> timed = {date(2024, 5, 1, DateFormat::Us), date(2024, 5, 2, DateFormat::Long)};
  // Adding 0.75 gives the first date a time of day; the output is still the whole day 2024-05-03.
  timed[0].value = Value::number(timed[0].value.as_number() + 0.75);
  const auto out = fill_series(timed, 1, 0, 1);
  ASSERT_EQ(out.size(), 1u);
  // The output takes the Long style of the last source, not the Us style of the first.
  EXPECT_EQ(out[0], (FillCell{date_raw(2024, 5, 3), CellFormat::date(DateFormat::Long)}));
}

TEST(FillSeries, TimesAreNotNumbersNorDates) {
  // A time-formatted number falls through to the text rules: its text "0.5" counts on as 0.6.
  const FillSource half{"0.5", Value::number(0.5), CellFormat::time(model::TimeFormat::H24)};
  EXPECT_EQ(raws(fill_series(std::vector{half}, 2, 0, 1)), (std::vector<std::string>{"0.6", "0.7"}));
}

// The step comes from the first two names, and the results wrap round the table in its own
// spelling: Mon to Wed is +2, so the fill gives Fri, Sun, and then Tue.
TEST(FillSeries, NameTables) {
  run({
      {"weekdays by two", {text("Mon"), text("Wed")}, 3, {"Fri", "Sun", "Tue"}},
      {"table spelling", {text("mon")}, 1, {"Tue"}},
      {"wraps round", {text("Dec")}, 2, {"Jan", "Feb"}},
      {"step 0 becomes 1", {text("Friday"), text("Friday")}, 1, {"Saturday"}},
      {"May is a short month", {text(" MAY ")}, 1, {"Jun"}},
      {"long months", {text("January"), text("March")}, 2, {"May", "July"}},
      {"backwards", {text("Wed"), text("Tue")}, 2, {"Mon", "Sun"}},
      {"uneven steps count by one", {text("Jan"), text("Feb"), text("Apr")}, 1, {"May"}},
      {"mixed tables repeat", {text("Jan"), text("Monday")}, 3, {"Jan", "Monday", "Jan"}},
      {"empty value uses the raw input", {FillSource{" tue ", Value(), CellFormat::general()}}, 1, {"Wed"}},
  });
}

// The number at the end of the text counts on with its step. Padding follows the narrowest width
// among the sources: A001 and A02 pad to 2 digits, giving A03.
TEST(FillSeries, TextsEndingInANumber) {
  run({
      {"count on", {text("Item 9"), text("Item 10")}, 2, {"Item 11", "Item 12"}},
      {"zero padded", {text("Q007")}, 2, {"Q008", "Q009"}},
      {"narrowest width pads", {text("A001"), text("A02")}, 1, {"A03"}},
      {"different prefixes repeat", {text("Row 1"), text("Line 2")}, 3, {"Row 1", "Line 2", "Row 1"}},
      {"counting down below zero", {text("x 1"), text("x 0")}, 2, {"x -1", "x -2"}},
      {"no padding below zero", {text("v01"), text("v00")}, 1, {"v-1"}},
      {"digits only, as text", {text("007")}, 1, {"008"}},
      {"unicode prefix", {text("Größe 3")}, 1, {"Größe 4"}},
      {"no digits at the end repeat", {text("a1b")}, 2, {"a1b", "a1b"}},
  });
}

// Whatever no other rule takes repeats the sources in order; zero cells asked or no sources give
// an empty result.
TEST(FillSeries, EverythingElseRepeats) {
  run({
      {"texts", {text("a"), text("b")}, 3, {"a", "b", "a"}},
      {"booleans", {FillSource{"TRUE", Value::boolean(true), CellFormat::boolean()}}, 2, {"TRUE", "TRUE"}},
      {"number and text", {num(1), text("b")}, 3, {"1", "b", "1"}},
      {"nothing asked", {num(1)}, 0, {}},
      {"no sources", {}, 3, {}},
  });
}

// At most ten decimal places are kept, so 1e-11 writes as "0", and -0.0 writes as "0" with no
// sign.
TEST(FillHelpers, NumberText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0"},         {-0.0, "0"},
      {42, "42"},         {-3, "-3"},
      {2.5, "2.5"},       {1e15, "1000000000000000"},
      {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.3333333333"},
      {1e-11, "0"},       {nan, "NaN"},
      {inf, "inf"},       {-inf, "-inf"},
  };
  for (const auto& [x, s] : cases) EXPECT_EQ(number_text(x), s) << x;
}

// The sums run over indices 0 to n-1: sum_indices(4) = 0+1+2+3 = 6, sum_index_squares(4) = 0+1+4+9
// = 14, and for 2, 4, 7 the index-times-value sum is 0*2 + 1*4 + 2*7 = 18.
TEST(FillHelpers, TrendAndSteps) {
  const std::vector<double> three = {2, 4, 7};
  EXPECT_DOUBLE_EQ(extrapolate_linear(three, 3), 2.5 * 3 + 11.0 / 6);
  EXPECT_EQ(extrapolate_linear(std::vector<double>{}, 5), 0);
  EXPECT_EQ(extrapolate_number(std::vector<double>{7}, 3), 10);
  EXPECT_EQ(extrapolate_linear(std::vector<double>{1, 2}, std::numeric_limits<std::uint64_t>::max()),
            4294967296.0);
  EXPECT_EQ(sum_indices(4), 6);
  EXPECT_EQ(sum_index_squares(4), 14);
  EXPECT_EQ(sum_index_times_value(three), 18);
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(any_step_differs(std::vector<std::int64_t>{1, 3, 5}, 2));
  EXPECT_TRUE(any_step_differs(std::vector<std::int64_t>{1, 3, 6}, 2));
  EXPECT_FALSE(any_step_differs(std::vector<std::int64_t>{lo, hi}, hi));  // the difference saturates
  // Counts the run of digits at the front of a UTF-32 string: "321abc" gives 3, and "x1" gives 0
  // because it starts with a letter.
  EXPECT_EQ(count_digit_run(U"321abc"), 3u);
  EXPECT_EQ(count_digit_run(U"x1"), 0u);
  // Spaces and tabs before "=" still make a formula; a leading apostrophe makes the text not a
  // formula.
  EXPECT_TRUE(is_formula_text(" \t=1"));
  EXPECT_FALSE(is_formula_text("'=1"));
}

}  // namespace
}  // namespace tabrin::fill
