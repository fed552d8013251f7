/*
 * Tests Currency lookups by byte, code, name and symbol, and the CellFormat text form. Parsing is
 * lenient: an unknown or missing currency takes the default, an unknown kind gives general, and
 * extra detail after a kind without styles is dropped. is_valid_text accepts only the canonical
 * text that to_text writes back. Equality compares both the kind and the detail byte.
 */
#include "model/cell_format.hpp"

#include <gtest/gtest.h>

namespace tabrin::model {
namespace {

TEST(Currency, CodesAndSymbols) {
  const char* codes[] = {"USD", "EUR", "GBP", "JPY", "CHF", "CAD", "AUD", "CNY", "INR"};
  // Same order as codes; the dollar is shared by USD, CAD and AUD, and the yen sign by JPY and
  // CNY.
  const char* symbols[] = {"$", "€", "£", "¥", "CHF", "$", "$", "¥", "₹"};
  for (std::uint8_t i = 0; i < Currency::count; ++i) {
    const Currency c = *Currency::from_byte(i);
    EXPECT_EQ(Currency::code(c), codes[i]);
    EXPECT_EQ(Currency::symbol(c), symbols[i]);
    EXPECT_EQ(Currency::from_code(codes[i]), c);
  }
  // 9 is one past the nine listed currencies.
  EXPECT_FALSE(Currency::from_byte(9).has_value());
  EXPECT_FALSE(Currency::from_byte(Currency::absent_byte).has_value());
}

TEST(Currency, FromCodeIgnoresAsciiCaseOnly) {
  // from_code folds ASCII case but does not trim, while from_name matches the exact enumeration
  // name only.
  EXPECT_EQ(Currency::from_code("eur"), Currency::EUR);
  EXPECT_EQ(Currency::from_code("Eur"), Currency::EUR);
  EXPECT_FALSE(Currency::from_code("XYZ").has_value());
  EXPECT_FALSE(Currency::from_code(" EUR").has_value());
  EXPECT_FALSE(Currency::from_code("").has_value());
  EXPECT_EQ(Currency::from_name("EUR"), Currency::EUR);
  EXPECT_FALSE(Currency::from_name("eur").has_value());
}

TEST(Currency, FromSymbolNeverGivesSharedSymbolOwners) {
  // A shared symbol maps to one currency only: the dollar to USD and the yen sign to JPY. Of the
  // codes, only "EUR" and "CHF" are read as symbols.
  EXPECT_EQ(Currency::from_symbol("$"), Currency::USD);
  EXPECT_EQ(Currency::from_symbol("€"), Currency::EUR);
  EXPECT_EQ(Currency::from_symbol("EUR"), Currency::EUR);
  EXPECT_EQ(Currency::from_symbol("£"), Currency::GBP);
  EXPECT_EQ(Currency::from_symbol("¥"), Currency::JPY);
  EXPECT_EQ(Currency::from_symbol("CHF"), Currency::CHF);
  EXPECT_EQ(Currency::from_symbol("₹"), Currency::INR);
  for (const char* none : {"CAD", "AUD", "CNY", "USD", "eur", "", "$ "}) {
    EXPECT_FALSE(Currency::from_symbol(none).has_value()) << none;
  }
}

TEST(CellFormat, CanonicalTextsRoundTrip) {
  std::vector<CellFormat> all = {CellFormat::general(), CellFormat::number(), CellFormat::percent(),
                                 CellFormat::boolean(), CellFormat::text()};
  for (std::uint8_t c = 0; c < Currency::count; ++c)
    all.push_back(CellFormat::currency(*Currency::from_byte(c)));
  // The four date styles and two time styles are made by casting their byte values.
  for (std::uint8_t s = 0; s < 4; ++s) all.push_back(CellFormat::date(static_cast<DateFormat>(s)));
  for (std::uint8_t s = 0; s < 2; ++s) all.push_back(CellFormat::time(static_cast<TimeFormat>(s)));
  for (const CellFormat f : all) {
    const std::string text = CellFormat::to_text(f);
    EXPECT_EQ(CellFormat::parse(text), f) << text;
    // The JPY default must not win, since every canonical currency text names its own code.
    EXPECT_EQ(CellFormat::parse_with_currency(text, Currency::JPY), f) << text;
    EXPECT_TRUE(CellFormat::is_valid_text(text)) << text;
  }
}

TEST(CellFormat, ParsesTextsAndLabels) {
  struct Case {
    const char* text;
    CellFormat format;
    const char* canonical;
    const char* label;
  };
  // Fallbacks traced: "currency", "currency:" and "currency:XYZ" all give USD; "time:H12:x" is not
  // exactly H12 and gives H24; detail on text and number is dropped; "Number" is not the lowercase
  // kind and gives general. Date and time labels omit the style.
  const Case cases[] = {
      {"general", CellFormat::general(), "general", "General"},
      {"number", CellFormat::number(), "number", "Number"},
      {"currency:EUR", CellFormat::currency(Currency::EUR), "currency:EUR", "Currency (EUR)"},
      {"currency:eur", CellFormat::currency(Currency::EUR), "currency:EUR", "Currency (EUR)"},
      {"currency", CellFormat::currency(Currency::USD), "currency:USD", "Currency (USD)"},
      {"currency:XYZ", CellFormat::currency(Currency::USD), "currency:USD", "Currency (USD)"},
      {"currency:", CellFormat::currency(Currency::USD), "currency:USD", "Currency (USD)"},
      {"percent", CellFormat::percent(), "percent", "Percent"},
      {"date:Long", CellFormat::date(DateFormat::Long), "date:Long", "Date"},
      {"date:iso", CellFormat::date(DateFormat::Iso), "date:ISO", "Date"},
      {"date", CellFormat::date(DateFormat::Iso), "date:ISO", "Date"},
      {"date:US", CellFormat::date(DateFormat::Us), "date:US", "Date"},
      {"date:EU", CellFormat::date(DateFormat::Eu), "date:EU", "Date"},
      {"time:H12", CellFormat::time(TimeFormat::H12), "time:H12", "Time"},
      {"time:H12:x", CellFormat::time(TimeFormat::H24), "time:H24", "Time"},
      {"boolean", CellFormat::boolean(), "boolean", "Boolean"},
      {"text:anything", CellFormat::text(), "text", "Text"},
      {"number:2", CellFormat::number(), "number", "Number"},
      {"Number", CellFormat::general(), "general", "General"},
      {"General", CellFormat::general(), "general", "General"},
      {"", CellFormat::general(), "general", "General"},
      {":number", CellFormat::general(), "general", "General"},
  };
  for (const auto& c : cases) {
    const CellFormat f = CellFormat::parse(c.text);
    EXPECT_EQ(f, c.format) << c.text;
    EXPECT_EQ(CellFormat::to_text(f), c.canonical) << c.text;
    EXPECT_EQ(CellFormat::label(f), c.label) << c.text;
    // Only the canonical spelling is valid text, so "currency:eur" parses to EUR but is not valid.
    EXPECT_EQ(CellFormat::is_valid_text(c.text), std::string_view(c.text) == c.canonical) << c.text;
  }
}

TEST(CellFormat, MissingCurrencyTakesTheDefault) {
  // The default applies only when the code is missing or unknown; a known code in any ASCII case
  // wins, as GBP does here.
  EXPECT_EQ(CellFormat::parse_with_currency("currency", Currency::CAD), CellFormat::currency(Currency::CAD));
  EXPECT_EQ(CellFormat::parse_with_currency("currency:bogus", Currency::INR),
            CellFormat::currency(Currency::INR));
  EXPECT_EQ(CellFormat::parse_with_currency("currency:gbp", Currency::INR),
            CellFormat::currency(Currency::GBP));
}

TEST(CellFormat, EqualityComparesBothBytes) {
  EXPECT_NE(CellFormat::date(DateFormat::Iso), CellFormat::date(DateFormat::Us));
  // Detail byte 1 makes a number format differ from the plain one, even though to_text would drop
  // it.
  EXPECT_NE((CellFormat{FormatKind::Number, 1}), CellFormat::number());
  // An out-of-range detail byte is written as the first style rather than read out of bounds.
  EXPECT_EQ(CellFormat::to_text(CellFormat{FormatKind::Currency, 200}), "currency:USD");
  EXPECT_EQ(CellFormat::to_text(CellFormat{FormatKind::Date, 9}), "date:ISO");
}

}  // namespace
}  // namespace tabrin::model
