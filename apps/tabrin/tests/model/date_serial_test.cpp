/*
 * Tests conversion between civil dates and serial day numbers, where serial 0 is 1899-12-30 and
 * the calendar is proleptic Gregorian with no 1900 leap day. Tracing 1900-03-01: January 1 is 2,
 * February 1 is 33, and 28 February days give 61. date_serial carries out-of-range months and days
 * into the next unit, clamps years to ±10,000,000 and saturates to the 32-bit range.
 * serial_to_date floors fractions, treats NaN as 0 and clamps to ±4,000,000. weekday numbers
 * Sunday as 1 and Saturday as 7.
 */
#include "model/date_serial.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tabrin::model {
namespace {

TEST(DateSerial, KnownDates) {
  struct Case {
    std::int64_t y;
    std::uint32_t m, d;
    double serial;
  };
  const Case cases[] = {
      {1899, 12, 30, 0},   {1899, 12, 31, 1},       {1900, 1, 1, 2},      {1900, 3, 1, 61},
      {1970, 1, 1, 25569}, {2024, 3, 5, 45356},     {2024, 2, 29, 45351}, {2000, 2, 29, 36585},
      {1, 1, 1, -693593},  {9999, 12, 31, 2958465}, {0, 3, 1, -693899},   {-1, 12, 31, -693960},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_serial(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    if (c.y >= -1) {
      const CivilDate back = serial_to_date(c.serial);
      EXPECT_EQ(back, (CivilDate{c.y, c.m, c.d})) << c.serial;
    }
  }
}

TEST(DateSerial, DaysAndMonthsRollOver) {
  // 2024 is a leap year, so February 31 runs two days past February 29 into March 2.
  EXPECT_EQ(date_serial(2024, 2, 31), date_serial(2024, 3, 2));
  // Month 0 is the December before, month 13 the next January, and day 0 the last day of the month
  // before.
  EXPECT_EQ(date_serial(2024, 0, 1), date_serial(2023, 12, 1));
  EXPECT_EQ(date_serial(2024, 13, 1), date_serial(2025, 1, 1));
  EXPECT_EQ(date_serial(2024, 14, 1), date_serial(2025, 2, 1));
  EXPECT_EQ(date_serial(2024, 1, 0), date_serial(2023, 12, 31));
}

TEST(DateSerial, ClampsYearsAndSaturatesTheResult) {
  EXPECT_EQ(date_serial(10'000'001, 1, 1), date_serial(10'000'000, 1, 1));
  EXPECT_EQ(date_serial(10'000'000, 1, 1), 2147483647.0);
  // The year is clamped before any arithmetic, so INT64_MAX cannot overflow and gives the 32-bit
  // maximum.
  EXPECT_EQ(date_serial(INT64_MAX, 1, 1), 2147483647.0);
  EXPECT_EQ(date_serial(INT64_MIN, 1, 1), -2147483648.0);
  EXPECT_EQ(date_serial(-10'000'001, 1, 1), date_serial(-10'000'000, 1, 1));
  // Huge months and days stay in 64-bit arithmetic and saturate instead of wrapping.
  EXPECT_EQ(date_serial(2024, UINT32_MAX, UINT32_MAX), 2147483647.0);
}

TEST(SerialToDate, RoundsDownAndClamps) {
  // Flooring takes -0.5 to day -1, one day before the epoch.
  EXPECT_EQ(serial_to_date(-0.5), (CivilDate{1899, 12, 29}));
  EXPECT_EQ(serial_to_date(0.99), (CivilDate{1899, 12, 30}));
  EXPECT_EQ(serial_to_date(45356.75), (CivilDate{2024, 3, 5}));
  EXPECT_EQ(serial_to_date(std::numeric_limits<double>::quiet_NaN()), (CivilDate{1899, 12, 30}));
  EXPECT_EQ(serial_to_date(4'000'000), serial_to_date(1e300));
  EXPECT_EQ(serial_to_date(std::numeric_limits<double>::infinity()), serial_to_date(4'000'000));
  EXPECT_EQ(serial_to_date(-std::numeric_limits<double>::infinity()), serial_to_date(-4'000'000));
  // The clamp limit of 4,000,000 serial days lands on 12851-08-16.
  EXPECT_EQ(serial_to_date(4'000'000), (CivilDate{12851, 8, 16}));

  // civil_from_days counts days from 1970-01-01, not from the serial epoch, and clamps the same
  // way.
  EXPECT_EQ(civil_from_days(0), (CivilDate{1970, 1, 1}));
  EXPECT_EQ(civil_from_days(INT64_MIN), civil_from_days(-4'000'000));
}

TEST(SerialToDate, RoundTripsEveryDayOverFourCenturies) {
  // Checks all of about 147,000 days from 1899 to 2300, which covers the century leap rules in
  // both directions.
  for (double s = date_serial(1899, 1, 1); s < date_serial(2301, 1, 1); s += 1) {
    const CivilDate d = serial_to_date(s);
    ASSERT_EQ(date_serial(d.year, d.month, d.day), s);
    ASSERT_GE(d.day, 1u);
    ASSERT_LE(d.day, 31u);
  }
}

TEST(Weekday, SundayIsOne) {
  EXPECT_EQ(weekday(25569), 5);  // Thursday 1 January 1970
  EXPECT_EQ(weekday(45356), 3);  // Tuesday 5 March 2024
  EXPECT_EQ(weekday(45356.9), 3);
  // Serial 0 and NaN, which is read as 0, are both Saturday, the last day of the week.
  EXPECT_EQ(weekday(0), 7);  // Saturday 30 December 1899
  EXPECT_EQ(weekday(-1), 6);
  EXPECT_EQ(weekday(-0.5), 6);
  EXPECT_EQ(weekday(std::numeric_limits<double>::quiet_NaN()), 7);
  EXPECT_EQ(weekday(-1e300), weekday(-4'000'000));
}

TEST(NowSerial, IsAfterThisCodeWasWritten) {
  const double now = now_serial();
  EXPECT_GT(now, date_serial(2024, 1, 1));
  EXPECT_LT(now, date_serial(3000, 1, 1));
}

}  // namespace
}  // namespace tabrin::model
