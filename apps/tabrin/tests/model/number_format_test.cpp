/*
 * Tests the number formatting functions: general, fixed, grouped, currency, percent, date and
 * time. General rounds to ten decimals below 10^15 and switches to scientific notation with the
 * shortest exact digits from 10^15 on. Fixed and currency round half away from zero and group
 * digits in threes. Non-finite input is written differently by each: general gives "#NUM!" and
 * "∞", fixed gives "NaN" and "inf", date treats NaN as serial 0, and time gives midnight. Dates
 * and times reuse the serial rules from date_serial.
 */
#include "model/number_format.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/date_serial.hpp"
#include "model/numeric.hpp"

namespace tabrin::model {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(FormatGeneralNumber, Table) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {nan, "#NUM!"},
      {inf, "∞"},
      {-inf, "-∞"},
      {42, "42"},
      {-7, "-7"},
      {0.5, "0.5"},
      {1.0 / 3.0, "0.3333333333"},
      {0.1 + 0.2, "0.3"},
      {123456789012345.6, "123456789012345.6"},
      {999999999999999, "999999999999999"},
      {-2.5e-11, "-0"},
      {1e-11, "0"},
      {2.00000000004, "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_general_number(c.x), c.text) << c.x;
}

// From 10^15 on a double no longer holds every integer digit, so general shows the shortest digits
// that read back as the number, in scientific notation: never digits nobody typed.
TEST(FormatGeneralNumber, LargeNumbersShowTheirShortestExactDigits) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {999999999999999, "999999999999999"},
      {-999999999999999, "-999999999999999"},
      {999999999999999.9, "999999999999999.9"},
      {1e15, "1E+15"},
      {-1e15, "-1E+15"},
      {1e15 + 2, "1.000000000000002E+15"},
      {1234567890123456, "1.234567890123456E+15"},
      {12345678901234567890.0, "1.2345678901234567E+19"},
      {-12345678901234567890.0, "-1.2345678901234567E+19"},
      {1.23456789012346e19, "1.23456789012346E+19"},
      {1e21, "1E+21"},
      {2.5e100, "2.5E+100"},
      {1.7976931348623157e308, "1.7976931348623157E+308"},
  };
  for (const auto& c : cases) {
    const std::string shown = format_general_number(c.x);
    EXPECT_EQ(shown, c.text) << c.x;
    // parse_decimal must read the shown text back to the same double, which proves the digits are
    // exact.
    EXPECT_EQ(parse_decimal(shown), c.x) << shown << " reads back as the number shown";
  }
}

TEST(FormatFixed, GroupsAndRoundsHalfUp) {
  struct Case {
    double x;
    unsigned decimals;
    const char* text;
  };
  const Case cases[] = {
      {1234.5, 2, "1,234.50"},
      {-0.004, 2, "-0.00"},
      {999.996, 2, "1,000.00"},
      {-0.0, 2, "0.00"},
      {0.5, 2, "0.50"},
      {0.5, 0, "1"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {123, 0, "123"},
      {1234, 0, "1,234"},
      {123456, 1, "123,456.0"},
      {1234567.891, 2, "1,234,567.89"},
      {1e20, 0, "100,000,000,000,000,000,000"},
      {0.1, 30, "0.10000000000000001"},  // decimals above 17 count as 17
      {nan, 2, "NaN"},
      {inf, 2, "inf"},
      {-inf, 2, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_fixed(c.x, c.decimals), c.text) << c.x;
  // A finite value too large to scale by 10^decimals keeps all of its digits rather than
  // turning into "inf".
  const std::string huge = format_fixed(1e300, 17);
  EXPECT_TRUE(huge.starts_with("1,000,000,000,000,000,052,504,")) << huge;
  // 1e300 has 301 integer digits, which make 100 full groups of three plus one leading digit, so
  // the text has 100 commas, a point and 17 decimals.
  EXPECT_EQ(huge.size(), 301 + 100 + 1 + 17u);
  EXPECT_EQ(format_fixed(-1.7976931348623157e308, 2).substr(0, 8), "-179,769");
}

TEST(FormatGrouped, SplitsIntegerAndFraction) {
  // The separator argument is used for grouping, and the fraction is returned apart with no
  // decimal mark.
  const GroupedNumber g = format_grouped(1234567.5, 2, '.');
  EXPECT_EQ(g.integer, "1.234.567");
  EXPECT_EQ(g.fraction, "50");
  const GroupedNumber whole = format_grouped(999, 0, ',');
  EXPECT_EQ(whole.integer, "999");
  EXPECT_EQ(whole.fraction, "");
}

TEST(FormatCurrency, EveryCurrency) {
  struct Case {
    double x;
    Currency currency;
    const char* text;
  };
  const Case cases[] = {
      {1234.5, Currency::USD, "$1,234.50"},
      {1234.5, Currency::EUR, "1.234,50 €"},
      {1234.5, Currency::CHF, "1,234.50 CHF"},
      {1234.5, Currency::JPY, "¥1,235"},
      {1234.5, Currency::INR, "₹1,234.50"},
      {1234.5, Currency::GBP, "£1,234.50"},
      {1234.5, Currency::CAD, "$1,234.50"},
      {1234.5, Currency::AUD, "$1,234.50"},
      {1234.5, Currency::CNY, "¥1,234.50"},
      {-5, Currency::USD, "-$5.00"},
      {-5, Currency::EUR, "-5,00 €"},
      {-5, Currency::CHF, "-5.00 CHF"},
      {0.5, Currency::JPY, "¥1"},
      {2.5, Currency::JPY, "¥3"},
      {-0.0, Currency::USD, "$0.00"},
      {1234567.891, Currency::EUR, "1.234.567,89 €"},
      {inf, Currency::USD, "$inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_currency(c.x, c.currency), c.text) << c.x;
}

TEST(FormatPercent, TwoDecimalsCorrectlyRounded) {
  EXPECT_EQ(format_percent(0.5), "50.00%");
  EXPECT_EQ(format_percent(-0.125), "-12.50%");
  EXPECT_EQ(format_percent(123.456789), "12345.68%");
  EXPECT_EQ(format_percent(-0.0), "0.00%");
  // As with fixed, a tiny negative keeps its minus sign after rounding to zero.
  EXPECT_EQ(format_percent(-0.00001), "-0.00%");
  EXPECT_EQ(format_percent(nan), "NaN%");
}

TEST(FormatDate, EveryStyle) {
  EXPECT_EQ(format_date(45356, DateFormat::Iso), "2024-03-05");
  EXPECT_EQ(format_date(45356, DateFormat::Us), "03/05/2024");
  EXPECT_EQ(format_date(45356, DateFormat::Eu), "05/03/2024");
  EXPECT_EQ(format_date(45356, DateFormat::Long), "05 Mar 2024");
  EXPECT_EQ(format_date(45356.75, DateFormat::Iso), "2024-03-05");
  EXPECT_EQ(format_date(0.5, DateFormat::Iso), "1899-12-30");
  // Negative years are zero-padded to three digits after the sign, while year 33 is padded to four
  // digits.
  EXPECT_EQ(format_date(date_serial(-5, 12, 1), DateFormat::Iso), "-005-12-01");
  EXPECT_EQ(format_date(date_serial(-5, 12, 1), DateFormat::Long), "01 Dec -005");
  EXPECT_EQ(format_date(date_serial(33, 7, 9), DateFormat::Us), "07/09/0033");
  EXPECT_EQ(format_date(nan, DateFormat::Iso), "1899-12-30");
  EXPECT_EQ(format_date(1e300, DateFormat::Iso), "12851-08-16");
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::uint32_t m = 1; m <= 12; ++m) {
    EXPECT_EQ(format_date(date_serial(2024, m, 15), DateFormat::Long),
              fmt::format("15 {} 2024", months[m - 1]));
  }
}

TEST(FormatTime, BothStylesAndRounding) {
  struct Case {
    double x;
    const char* h24;
    const char* h12;
  };
  // Nine hours five minutes as a fraction of a day: 32700 / 86400.
  const double nine_oh_five = (9 * 3600 + 5 * 60) / 86400.0;
  const Case cases[] = {
      {0.5, "12:00", "12:00 PM"},
      {0, "00:00", "12:00 AM"},
      {nine_oh_five, "09:05", "9:05 AM"},
      {45356 + nine_oh_five, "09:05", "9:05 AM"},
      {45356.75, "18:00", "6:00 PM"},
      {(30 * 60) / 86400.0, "00:30", "12:30 AM"},
      {(12 * 3600 + 30 * 60) / 86400.0, "12:30", "12:30 PM"},
      {(23 * 3600 + 59 * 60 + 59) / 86400.0, "23:59", "11:59 PM"},
      {(23 * 3600 + 59 * 60 + 59.6) / 86400.0, "00:00", "12:00 AM"},  // rounds to a whole day
      {59.6 / 86400.0, "00:01", "12:01 AM"},                          // seconds round to nearest
      {-0.25, "06:00", "6:00 AM"},                                    // magnitude of the fraction
      {nan, "00:00", "12:00 AM"},
      {inf, "00:00", "12:00 AM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_time(c.x, TimeFormat::H24), c.h24) << c.x;
    EXPECT_EQ(format_time(c.x, TimeFormat::H12), c.h12) << c.x;
  }
}

}  // namespace
}  // namespace tabrin::model
