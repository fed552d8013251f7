// TEXT patterns: date and time tokens, number patterns, and the time of day they share.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "formula/text_format.hpp"

namespace tabrin::formula {
namespace {

struct PatternCase {
  double number;
  const char* pattern;
  const char* expected;
};

TEST(FormatText, PatternTable) {
  const PatternCase cases[] = {
      // Dates.
      {45356, "yyyy-mm-dd", "2024-03-05"},
      {45356, "dd/mm/yy", "05/03/24"},
      {45356, "d mmm yyyy", "5 Mar 2024"},
      {45356, "mmmm", "March"},
      {45356, "MMMM D, YYYY", "March 5, 2024"},
      {45356.75, "yyyy-mm-dd hh:mm:ss", "2024-03-05 18:00:00"},
      // Times and the minute flag.
      {45356.75, "hh:mm", "18:00"},
      {45356.75, "h:mm am/pm", "6:00 PM"},
      {45356, "h am/pm", "12 AM"},
      {0.5 + 61.0 / 86400, "hh mm ss", "12 01 01"},
      {45356 + 5.0 / 1440, "d:m", "5:5"},
      {0.5 + 1.0 / 1440, "h:m", "12:1"},
      // Literal letters come out lower-cased; token letters inside words are tokens.
      {45356, "yyyy Q", "2024 q"},
      {45356, "dd day", "05 5ay"},
      // mm:ss alone is a number pattern.
      {0.75, "mm:ss", "1"},
      // Number patterns.
      {1234.567, "#,##0.00", "1,234.57"},
      {1234.567, "0.0", "1234.6"},
      {1234.567, "$#,##0", "$1,235"},
      {0.256, "0.0%", "25.6%"},
      {0.5, "0%", "50%"},
      {-5, "$0.00", "$-5.00"},
      {-5, "  $0.00", "$-5.00"},
      {3.7, "General", "4"},
      {-1234567.891, "#,##0.0", "-1,234,567.9"},
      // Ties of the exact binary value go to the even digit; 1.005 lies below its tie.
      {2.5, "0", "2"},
      {3.5, "0", "4"},
      {0.125, "0.00", "0.12"},
      {1.005, "0.00", "1.00"},
      {0, "0.00", "0.00"},
      {1, "0.0.0", "1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_text(c.number, c.pattern), c.expected) << c.pattern << " " << c.number;
}

TEST(FormatText, HugeDecimalCountStaysExact) {
  const std::string pattern = "0." + std::string(2000, '0');
  const std::string text = format_text(0.5, pattern);
  ASSERT_EQ(text.size(), 2002u);
  EXPECT_EQ(text.substr(0, 4), "0.50");
  EXPECT_EQ(text.find_first_not_of('0', 3), std::string::npos);
}

TEST(FormatText, NonFiniteNumbersDoNotFail) {
  EXPECT_EQ(format_text(std::nan(""), "yyyy-mm-dd"), "1899-12-30");
  EXPECT_EQ(format_text(INFINITY, "0.00"), "inf");
  EXPECT_EQ(format_text(-INFINITY, "hh:mm"), "00:00");
}

TEST(TimeOfDay, RoundsToWholeSeconds) {
  struct Case {
    double serial;
    std::int64_t h, m, s;
  } const cases[] = {
      {0.75, 18, 0, 0},
      {0.5 + 1.0 / 1440, 12, 1, 0},
      {1.0 / 86400 - 1e-12, 0, 0, 1},
      {-0.25, 6, 0, 0},
      {45356.99999999, 0, 0, 0},  // within half a second of midnight
      {std::nan(""), 0, 0, 0},
  };
  for (const auto& c : cases) {
    const TimeOfDay t = time_of_day(c.serial);
    EXPECT_EQ(t.hours, c.h) << c.serial;
    EXPECT_EQ(t.minutes, c.m) << c.serial;
    EXPECT_EQ(t.seconds, c.s) << c.serial;
  }
}

TEST(PatternStartsWith, StopsAtTheEnd) {
  const std::u32string chars = U"hh:mm";
  EXPECT_TRUE(pattern_starts_with(chars, 0, U"hh"));
  EXPECT_TRUE(pattern_starts_with(chars, 3, U"mm"));
  EXPECT_FALSE(pattern_starts_with(chars, 4, U"mm"));
  EXPECT_FALSE(pattern_starts_with(chars, 9, U"m"));
  EXPECT_TRUE(pattern_starts_with(chars, 5, U""));
}

}  // namespace
}  // namespace tabrin::formula
