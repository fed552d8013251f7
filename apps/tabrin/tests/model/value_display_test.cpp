/*
 * Tests format_value. A number is shown according to its cell format's kind, while empty, text,
 * boolean and error values print the same under every format.
 */
#include "model/value_display.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tabrin::model {
namespace {

using model::ErrorKind;
using model::Value;

TEST(FormatValue, NumbersByFormatKind) {
  struct Case {
    double x;
    CellFormat format;
    const char* text;
  };
  // The boolean format shows FALSE only for zero of either sign; any other number, NaN included,
  // shows TRUE.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Date formats show only the whole day, taking serial 0 as 1899-12-30. So 45356.75 shows as
  // 2024-03-05 as a date and 18:00 as a time, three quarters of a day. General shows up to ten
  // decimals and switches to an E form at 1e15.
  const Case cases[] = {
      {0.5, CellFormat::general(), "0.5"},
      {0.5, CellFormat::number(), "0.50"},
      {0.5, CellFormat::percent(), "50.00%"},
      {0.5, CellFormat::date(DateFormat::Iso), "1899-12-30"},
      {0.5, CellFormat::time(TimeFormat::H24), "12:00"},
      {0.5, CellFormat::text(), "0.5"},
      {1234.5, CellFormat::currency(Currency::USD), "$1,234.50"},
      {-5, CellFormat::currency(Currency::EUR), "-5,00 €"},
      {45356, CellFormat::date(DateFormat::Long), "05 Mar 2024"},
      {45356.75, CellFormat::date(DateFormat::Iso), "2024-03-05"},
      {45356.75, CellFormat::time(TimeFormat::H24), "18:00"},
      {(9 * 60 + 5) / 1440.0, CellFormat::time(TimeFormat::H12), "9:05 AM"},
      {inf, CellFormat::general(), "∞"},
      {-inf, CellFormat::general(), "-∞"},
      {nan, CellFormat::general(), "#NUM!"},
      {-0.0, CellFormat::general(), "0"},
      {-0.0, CellFormat::number(), "0.00"},
      {-0.25, CellFormat::percent(), "-25.00%"},
      {0, CellFormat::boolean(), "FALSE"},
      {-0.0, CellFormat::boolean(), "FALSE"},
      {2, CellFormat::boolean(), "TRUE"},
      {nan, CellFormat::boolean(), "TRUE"},
      {1e15, CellFormat::general(), "1E+15"},
      {12345678901234567890.0, CellFormat::text(), "1.2345678901234567E+19"},
      {1.0 / 3.0, CellFormat::general(), "0.3333333333"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_value(Value::number(c.x), c.format), c.text)
        << c.x << " " << CellFormat::to_text(c.format);
  }
}

TEST(FormatValue, NonNumbersIgnoreTheFormat) {
  const CellFormat formats[] = {CellFormat::general(), CellFormat::currency(Currency::EUR),
                                CellFormat::date(DateFormat::Us), CellFormat::boolean(),
                                CellFormat::percent()};
  // Under every format, currency and date included, a text stays exactly as stored, blanks and
  // digits included. Errors show their codes.
  for (const CellFormat f : formats) {
    EXPECT_EQ(format_value(Value::empty(), f), "");
    EXPECT_EQ(format_value(Value::text("abc"), f), "abc");
    EXPECT_EQ(format_value(Value::text(" 12 "), f), " 12 ");
    EXPECT_EQ(format_value(Value::boolean(true), f), "TRUE");
    EXPECT_EQ(format_value(Value::boolean(false), f), "FALSE");
    EXPECT_EQ(format_value(Value::error(ErrorKind::Num), f), "#NUM!");
    EXPECT_EQ(format_value(Value::error(ErrorKind::DivZero), f), "#DIV/0!");
    EXPECT_EQ(format_value(Value::error(ErrorKind::Error), f), "#ERROR!");
  }
}

}  // namespace
}  // namespace tabrin::model
