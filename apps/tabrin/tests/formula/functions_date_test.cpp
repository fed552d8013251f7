// Date and time functions.
#include <gtest/gtest.h>

#include <cmath>

#include "functions_table_support.hpp"
#include "model/date_serial.hpp"

namespace tabrin::formula {
namespace {

using namespace testing;
using enum ErrorKind;

TEST(DateFunctions, Table) {
  // A1 is the serial 45356 for 2024-03-05 plus three quarters of a day, that is 18:00. So YEAR,
  // MONTH and DAY give 2024, 3 and 5, and HOUR gives 18. A2 is text, so the part functions return
  // a Value error.
  const Cells cells = {{"A1", "45356.75"}, {"A2", "x"}};
  // DATE carries months and days out of range into the neighbouring years and months. Month -13
  // steps back past December 2022 (month -12) to November 2022, and day 0 of March 2024 is 29
  // February. TIME wraps within one day: 90 minutes is 1.5/24 = 0.0625, and -1 hour becomes 23/24.
  expect_rows({
      {{}, "=DATE(2024, 3, 5)", N(45356)},
      {{}, "=DATE(2024, 13, 1)", N(model::date_serial(2025, 1, 1))},
      {{}, "=DATE(2024, 14, 1)", N(model::date_serial(2025, 2, 1))},
      {{}, "=DATE(2024, 0, 1)", N(model::date_serial(2023, 12, 1))},
      {{}, "=DATE(2024, -13, 1)", N(model::date_serial(2022, 11, 1))},
      {{}, "=DATE(2024, 1, 0)", N(model::date_serial(2023, 12, 31))},
      {{}, "=DATE(2024, 3, 0)", N(model::date_serial(2024, 2, 29))},
      {{}, "=DATE(2024, 1, 400)", N(model::date_serial(2025, 2, 3))},
      {{}, "=DATE(2024.9, 3.9, 5.9)", N(45356)},  // truncated
      {{}, "=DATE(\"x\", 1, 1)", E(Value)},
      {{}, "=DATE(1/0, 1, 1)", E(Value)},  // not "#DIV/0!"
      {{}, "=DATE(2024, 1)", E(Error)},
      {{}, "=DATE(1E300, 1E300, 1E300)", N(2147483647.0 + 2147483647.0)},  // saturates, never overflows
      {{}, "=DATE(-1E300, -1E300, -1E300)", N(-2147483648.0 - 2147483648.0)},
      {{}, "=TIME(12, 0, 0)", N(0.5)},
      {{}, "=TIME(0, 90, 0)", N(0.0625)},
      {{}, "=TIME(1.5)", N(0.0625)},
      {{}, "=TIME(24, 0, 0)", N(0)},
      {{}, "=TIME(25, 0, 0)", N(1.0 / 24)},
      {{}, "=TIME(-1, 0, 0)", N(23.0 / 24)},
      {{}, "=TIME(\"x\", 60)", N(1.0 / 24)},
      {{}, "=TIME(0, 0, -1E-12)", N(0)},
      {{}, "=TIME()", E(Error)},
      {cells, "=YEAR(A1)", N(2024)},
      {cells, "=MONTH(A1)", N(3)},
      {cells, "=DAY(A1)", N(5)},
      {cells, "=YEAR(A2)", E(Value)},
      {cells, "=MONTH(1/0)", E(DivZero)},
      {cells, "=DAY()", E(Error)},
      {cells, "=HOUR(A1)", N(18)},
      {{}, "=HOUR(0.75)", N(18)},
      {{}, "=MINUTE(0.5 + 1/1440)", N(1)},
      {{}, "=SECOND(1/86400 - 1E-12)", N(1)},
      {{}, "=HOUR(-0.25)", N(6)},
      {{}, "=HOUR(0.999999)", N(0)},  // within half a second of a whole day
      {{}, "=SECOND(\"x\")", E(Value)},
      {{}, "=HOUR()", E(Error)},
      {{}, "=WEEKDAY(45356)", N(3)},
      {{}, "=WEEKDAY(45356, 2)", N(2)},
      {{}, "=WEEKDAY(45356, 3)", N(1)},
      {{}, "=WEEKDAY(45361, 2)", N(7)},  // Sunday
      {{}, "=WEEKDAY(45361, 3)", N(6)},
      {{}, "=WEEKDAY(45356, 7)", N(3)},
      {{}, "=WEEKDAY(45356, \"x\")", N(3)},
      {{}, "=WEEKDAY()", N(7)},
      {{}, "=WEEKDAY(1/0)", E(DivZero)},
      {{}, "=WEEKDAY(\"x\")", E(Value)},
  });
}

// NOW must fall between two clock readings taken around it. TODAY still returns a number when
// given an error argument such as 1/0.
TEST(DateFunctions, TodayAndNowReadTheClock) {
  const double before = model::now_serial();
  const formula::Value now = evaluate({}, "=NOW()");
  const formula::Value today = evaluate({}, "=TODAY(1/0)");
  const double after = model::now_serial();
  ASSERT_TRUE(now.is_number());
  EXPECT_GE(now.as_number(), before);
  EXPECT_LE(now.as_number(), after);
  ASSERT_TRUE(today.is_number());
  // TODAY has no fraction of a day.
  EXPECT_EQ(today.as_number(), std::floor(today.as_number()));
  EXPECT_LE(today.as_number(), after);
  // The lower bound allows TODAY to be the floor of the earlier reading, up to one day below it.
  EXPECT_GT(today.as_number(), before - 1);
}

}  // namespace
}  // namespace tabrin::formula
