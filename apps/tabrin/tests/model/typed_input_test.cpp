#include "model/typed_input.hpp"

#include <cmath>
#include <limits>
#include <span>

#include <gtest/gtest.h>

#include "model/date_serial.hpp"
#include "model/number_format.hpp"

namespace tabrin::model {
namespace {

struct Case {
  const char* input;
  const char* raw;
  CellFormat format;
};

void expect_cases(std::span<const Case> cases, Currency default_currency) {
  for (const auto& c : cases) {
    const InterpretedInput got = interpret_input(c.input, default_currency);
    EXPECT_EQ(got.raw, c.raw) << "input [" << c.input << "]";
    EXPECT_EQ(CellFormat::to_text(got.format), CellFormat::to_text(c.format)) << "input [" << c.input << "]";
  }
}

const CellFormat general = CellFormat::general();
const CellFormat text = CellFormat::text();
const CellFormat iso_date = CellFormat::date(DateFormat::Iso);
const CellFormat h24 = CellFormat::time(TimeFormat::H24);

TEST(InterpretInput, FormulasForcedTextBooleansAndPercent) {
  const Case cases[] = {
      {"", "", general},
      {"   ", "   ", general},
      {" =a1+1 ", " =a1+1 ", general},
      {"=", "=", general},
      {" hello ", " hello ", text},
      {"'007", "007", text},
      {" '=1 ", "=1", text},  // the quote comes off the trimmed text
      {"'", "'", text},
      {"007", "7", general},
      {"true", "TRUE", CellFormat::boolean()},
      {" False ", "FALSE", CellFormat::boolean()},
      {"yes", "yes", text},
      {"12.5%", "0.125", CellFormat::percent()},
      {"50 %", "0.5", CellFormat::percent()},
      {"(5)%", "-0.05", CellFormat::percent()},
      {"%", "%", text},
      {"50%%", "50%%", text},
  };
  expect_cases(cases, Currency::USD);
}

TEST(InterpretInput, CurrencyCodesAndSymbols) {
  const Case cases[] = {
      {"$1,234.50", "1234.5", CellFormat::currency(Currency::USD)},
      {"1.234,50 €", "1234.5", CellFormat::currency(Currency::EUR)},
      {"EUR 5", "5", CellFormat::currency(Currency::EUR)},
      {"5EUR", "5", CellFormat::currency(Currency::EUR)},
      {"CHF 12.5", "12.5", CellFormat::currency(Currency::CHF)},
      {"INR5", "5", CellFormat::currency(Currency::INR)},
      {"AUD 7", "7", CellFormat::currency(Currency::AUD)},
      {"eur 5", "eur 5", text},
      {"$(12)", "-12", CellFormat::currency(Currency::USD)},
      {"-$5", "-5", CellFormat::currency(Currency::USD)},  // as a negative amount is shown
      {"-$-5", "-$-5", text},
      {"$-5", "-5", CellFormat::currency(Currency::USD)},
      {"£3", "3", CellFormat::currency(Currency::GBP)},
      {"¥1000", "1000", CellFormat::currency(Currency::JPY)},
      {"₹ 99", "99", CellFormat::currency(Currency::INR)},
      {"5 $", "5", CellFormat::currency(Currency::USD)},
      {"$", "$", text},
      {"$abc", "$abc", text},
      // A code that is found decides even when its amount does not read: no symbol is tried, so
      // the text falls through to the later rules.
      {"USD$5", "USD$5", text},
      {"EUR", "EUR", text},
  };
  expect_cases(cases, Currency::USD);
}

TEST(InterpretInput, SymbolsFollowTheDefaultCurrency) {
  const Case cad[] = {
      {"$1,234.50", "1234.5", CellFormat::currency(Currency::CAD)},
      {"€5", "5", CellFormat::currency(Currency::EUR)},
      {"USD 5", "5", CellFormat::currency(Currency::USD)},
  };
  expect_cases(cad, Currency::CAD);
  const Case cny[] = {
      {"¥5", "5", CellFormat::currency(Currency::CNY)},
      {"$5", "5", CellFormat::currency(Currency::USD)},
  };
  expect_cases(cny, Currency::CNY);
  EXPECT_EQ(currency_affix("$", Currency::AUD), Currency::AUD);
  EXPECT_EQ(currency_affix("¥", Currency::USD), Currency::JPY);
  EXPECT_EQ(currency_affix("CHF", Currency::CHF), Currency::CHF);
  EXPECT_EQ(currency_affix("?", Currency::GBP), Currency::GBP);
}

// A comma groups thousands only between groups of exactly three digits; an amount reads as its
// currency shows it (the euro with a decimal comma). Any other comma keeps the input a text, so
// that no comma ever turns into a silently different number.
TEST(InterpretInput, CommasReadOnlyWhereTheyAreUnambiguous) {
  const CellFormat number = CellFormat::number();
  const CellFormat eur = CellFormat::currency(Currency::EUR);
  const Case cases[] = {
      {"1,234", "1234", number},
      {"12,345,678.5", "12345678.5", number},
      {"-1,234", "-1234", number},
      {"(1,234)", "-1234", number},
      {"1,234e3", "1234000", number},
      {"1,234%", "12.34", CellFormat::percent()},
      {"3,5", "3,5", text},
      {"1,2,3", "1,2,3", text},
      {"1,5", "1,5", text},
      {",5", ",5", text},
      {"5,", "5,", text},
      {"1,2345", "1,2345", text},
      {"1234,567", "1234,567", text},
      {"1,234,5", "1,234,5", text},
      {"1,234.5,6", "1,234.5,6", text},
      {"1,5%", "1,5%", text},
      // The euro's own form: "." groups, "," is the decimal mark.
      {"3,00 €", "3", eur},
      {"12,50 €", "12.5", eur},
      {"1.234,50 €", "1234.5", eur},
      {"-1.234,50 €", "-1234.5", eur},
      {"12.345.678,9 €", "12345678.9", eur},
      {"EUR 3,5", "3.5", eur},
      {"€3,5", "3.5", eur},
      {"€5", "5", eur},
      {"1.234,5.6 €", "1.234,5.6 €", text},
      {"12.34,5 €", "12.34,5 €", text},
      {"1,234.50 €", "1,234.50 €", text},
      // Every other currency groups with "," and has a decimal point.
      {"$1,234.50", "1234.5", CellFormat::currency(Currency::USD)},
      {"-$1,234.50", "-1234.5", CellFormat::currency(Currency::USD)},
      {"1,234.50 CHF", "1234.5", CellFormat::currency(Currency::CHF)},
      {"$3,5", "$3,5", text},
      {"12,50 $", "12,50 $", text},
      {"3,00 CHF", "3,00 CHF", text},
  };
  expect_cases(cases, Currency::USD);
  expect_cases(cases, Currency::EUR);
}

// Every amount as value display shows it in a currency reads back as the amount shown, with that
// currency, when that currency is the workbook's: a copied cell pastes as what it showed.
TEST(InterpretInput, ShownAmountsReadBack) {
  struct Amount {
    double x;
    double shown;  // the amount rounded as displayed (whole yen)
  };
  const Amount amounts[] = {{0, 0},           {3, 3},      {3.5, 3.5},         {12.5, 12.5},
                            {1234.5, 1234.5}, {-5, -5},    {-1234.5, -1234.5}, {1234567.25, 1234567.25},
                            {999.5, 999.5},   {1e12, 1e12}};
  for (std::uint8_t byte = 0; byte < Currency::count; ++byte) {
    const Currency currency = *Currency::from_byte(byte);
    for (const Amount& a : amounts) {
      const std::string shown = format_currency(a.x, currency);
      const double expected =
          currency == Currency::JPY ? std::floor(std::fabs(a.x) + 0.5) * (a.x < 0 ? -1 : 1) : a.shown;
      const InterpretedInput got = interpret_input(shown, currency);
      EXPECT_EQ(got.format, CellFormat::currency(currency)) << shown;
      EXPECT_EQ(parse_number_text(got.raw), expected) << shown;
    }
  }
  // The other displayed forms of numbers read back too.
  EXPECT_EQ(interpret_input(format_fixed(-1234567.5, 2), Currency::EUR),
            (InterpretedInput{"-1234567.5", CellFormat::number()}));
  EXPECT_EQ(interpret_input(format_percent(0.125), Currency::EUR),
            (InterpretedInput{"0.125", CellFormat::percent()}));
}

TEST(InterpretInput, Dates) {
  const Case cases[] = {
      {"2024-03-05", "45356", iso_date},      {" 2024 - 3 - 5 ", "45356", iso_date},
      {"2024-02-31", "45353", iso_date},  // 2 March 2024
      {"+2024-03-05", "45356", iso_date},     {"2024-13-05", "2024-13-05", text},
      {"0-03-05", "0-03-05", text},           {"2024-03", "2024-03", text},
      {"2024-03-05-1", "2024-03-05-1", text}, {"03/04/2024", "45355", iso_date},  // 4 March 2024
      {"13/04/2024", "45395", iso_date},                                          // 13 April 2024
      {"13/13/2024", "13/13/2024", text},     {"1/2/3/4", "1/2/3/4", text},
      {"12/31/9999", "2958465", iso_date},    {"1/1/10000", "1/1/10000", text},
  };
  expect_cases(cases, Currency::USD);
  EXPECT_EQ(date_serial(2024, 3, 2), 45353);
  EXPECT_EQ(date_serial(2024, 4, 13), 45395);
}

TEST(InterpretInput, Times) {
  const Case cases[] = {
      {"12:30", "0.5208333333333334", h24},
      {"12:30 AM", "0.020833333333333332", h24},
      {"12:30 PM", "0.5208333333333334", h24},
      {"9:05pm", "0.8784722222222222", h24},
      {"0:00", "0", h24},
      {"23:59:59", "0.999988425925926", h24},
      {"1:02:03 am", "0.043090277777777776", h24},
      {"24:00", "24:00", text},
      {"13:00 PM", "13:00 PM", text},
      {"0:30 AM", "0:30 AM", text},
      {"12:60", "12:60", text},
      {"12:30 Pm", "12:30 Pm", text},
      {"1:2:3:4", "1:2:3:4", text},
      {"12:", "12:", text},
  };
  expect_cases(cases, Currency::USD);
}

TEST(InterpretInput, Numbers) {
  const Case cases[] = {
      {"1,234.5", "1234.5", CellFormat::number()},
      {"1e3", "1000", general},
      {"(7)", "-7", general},
      {" 42 ", "42", general},
      {"0.1", "0.1", general},
      {"1e15", "1000000000000000", general},
      {"123456789012345.6", "123456789012345.6", general},
      {"0x10", "0x10", text},
      {"nan(1)", "nan(1)", text},
      {"1,2,3a", "1,2,3a", text},
      {"12abc", "12abc", text},
  };
  expect_cases(cases, Currency::USD);
}

// A typed number is stored with every digit it has: the raw text reads back to the very double
// the typed text reads as.
TEST(InterpretInput, NumbersKeepEveryDigit) {
  const Case cases[] = {
      {"3.14159265358979", "3.14159265358979", general},
      {"0.000000000012", "1.2e-11", general},
      {"123456789.123456789", "123456789.12345679", general},  // the nearest double's shortest digits
      {"1e-12", "1e-12", general},
      {"-1e-11", "-1e-11", general},
      {"1e308", "1e+308", general},
      {"1E+308", "1e+308", general},
      {"0.30000000000000004", "0.30000000000000004", general},  // what 0.1+0.2 gives
      {"0.0001", "0.0001", general},
      {"1e20", "100000000000000000000", general},
      {"1e21", "1e+21", general},
      {"5e-324", "5e-324", general},
      // Zero has no sign once stored; integral values below 10^15 keep their plain digits.
      {"-0", "0", general},
      {"-0.0", "0", general},
      {"-1e-400", "0", general},
      {"999999999999999", "999999999999999", general},
      // Beyond the double range a number cannot be kept: it stays the text that was typed.
      {"1e309", "1e309", text},
      {"-1e999", "-1e999", text},
      // Formats that store a number keep its digits too.
      {"0.1234567891234%", "0.001234567891234", CellFormat::percent()},
      {"$1,234.56789012345", "1234.56789012345", CellFormat::currency(Currency::USD)},
      {"1,234.5678901234567", "1234.5678901234567", CellFormat::number()},
  };
  expect_cases(cases, Currency::USD);
  const double sum = 0.1 + 0.2;
  EXPECT_EQ(parse_number_text(interpret_input(number_input_text(sum), Currency::USD).raw), sum);
}

// The words inf, infinity and nan are texts in any case: a name such as Nan is never a number.
TEST(InterpretInput, InfinityAndNanWordsAreTexts) {
  const Case cases[] = {
      {"inf", "inf", text},      {"-Infinity", "-Infinity", text}, {"INFINITY", "INFINITY", text},
      {"nan", "nan", text},      {"Nan", "Nan", text},             {"NaN", "NaN", text},
      {"+inf", "+inf", text},    {"inf%", "inf%", text},           {"$nan", "$nan", text},
      {"(inf)", "(inf)", text},  {"EUR inf", "EUR inf", text},
  };
  expect_cases(cases, Currency::USD);
}

TEST(ParseNumberText, GroupingParenthesesAndSpecials) {
  EXPECT_EQ(parse_number_text(" (1,234.5) "), -1234.5);
  EXPECT_EQ(parse_number_text("( 5 )"), -5);
  EXPECT_FALSE(parse_number_text(",,,1,,").has_value());
  EXPECT_EQ(parse_number_text("+.5"), 0.5);
  EXPECT_FALSE(parse_number_text("").has_value());
  EXPECT_FALSE(parse_number_text("()").has_value());
  EXPECT_FALSE(parse_number_text("(").has_value());
  EXPECT_FALSE(parse_number_text(",").has_value());
  EXPECT_FALSE(parse_number_text("1 000").has_value());
  EXPECT_FALSE(parse_number_text("((1))").has_value());
  for (const char* word : {"INFINITY", "inf", "-nan", "Nan", "1e999", "-1e999"}) {
    EXPECT_FALSE(parse_number_text(word).has_value()) << word;
  }
}

TEST(NumberInputText, CanonicalTexts) {
  struct NumberCase {
    double x;
    const char* text;
  };
  const NumberCase cases[] = {
      {42, "42"},
      {-7, "-7"},
      {-0.0, "0"},
      {0.125, "0.125"},
      {1e15, "1000000000000000"},
      {45000.0 / 86400.0, "0.5208333333333334"},
      {4e-11, "4e-11"},
      {-4e-11, "-4e-11"},
      {999999999999999, "999999999999999"},
      {1e20, "100000000000000000000"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e308, "1e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_input_text(c.x), c.text) << c.x;
}

TEST(TypedInput, Helpers) {
  EXPECT_TRUE(valid_date_parts(1, 1, 1));
  EXPECT_TRUE(valid_date_parts(9999, 12, 31));
  EXPECT_FALSE(valid_date_parts(0, 1, 1));
  EXPECT_FALSE(valid_date_parts(10000, 1, 1));
  EXPECT_FALSE(valid_date_parts(2024, 0, 1));
  EXPECT_FALSE(valid_date_parts(2024, 13, 1));
  EXPECT_FALSE(valid_date_parts(2024, 1, 32));
  EXPECT_FALSE(valid_date_parts(2024, 1, 0));
  EXPECT_EQ(collect_split_parts("a,,b", ','), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(collect_split_parts("", ','), (std::vector<std::string_view>{""}));
  EXPECT_EQ(collect_split_parts(",", ','), (std::vector<std::string_view>{"", ""}));
}

// Whatever is typed, the stored raw text of a recognised number reads back by its format as the
// same kind of value: the round trip a user relies on when editing a cell again.
TEST(InterpretInput, StoredNumbersReadBackAsNumbers) {
  const char* inputs[] = {"$1,234.50", "12.5%", "2024-03-05", "12:30 PM",   "1,234",
                          "1e3",       "EUR 5", "03/04/2024", "1.234,50 €", "-$5.00"};
  for (const char* input : inputs) {
    const auto first = interpret_input(input, Currency::USD);
    ASSERT_NE(first.format, CellFormat::text()) << input;
    const auto again = interpret_input(first.raw, Currency::USD);
    EXPECT_EQ(again.raw, first.raw) << input;
    EXPECT_EQ(again.format, CellFormat::general()) << input;
  }
  EXPECT_EQ(
      format_date(*parse_number_text(interpret_input("2024-03-05", Currency::USD).raw), DateFormat::Long),
      "05 Mar 2024");
}

}  // namespace
}  // namespace tabrin::model
