/*
 * Tests reading the locale from a settings JSON text and merging it with per-workbook settings.
 * parse_locale looks only at the top-level "locale" member, which can be an object with the four
 * named fields in any order or an array of them in the order currency, date, time, measurement.
 * Enumeration names are case-sensitive and may be a string or a one-member object with a null
 * value. Any fault anywhere, including a missing field, gives the whole default rather than a
 * partial merge. Locale::deserialize reports the error text that parse_locale hides.
 */
#include "model/locale.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tabrin::model {
namespace {

// Shared by the object and the array forms below, which must read the same.
const Locale euro{Currency::EUR, DateFormat::Eu, TimeFormat::H24, Measurement::Metric};

TEST(Locale, DefaultIsUsdIsoH24Metric) {
  const Locale d;
  EXPECT_EQ(d.currency, Currency::USD);
  EXPECT_EQ(d.date_format, DateFormat::Iso);
  EXPECT_EQ(d.time_format, TimeFormat::H24);
  EXPECT_EQ(d.measurement, Measurement::Metric);
}

TEST(Locale, ReadsGoodSettingsFiles) {
  struct Case {
    const char* text;
    Locale locale;
  };
  const Case cases[] = {
      {R"({"locale":{"currency":"EUR","date_format":"EU","time_format":"H24","measurement":"Metric"}})",
       euro},
      {R"({"theme":"dark","locale":["EUR","EU","H24","Metric"]})", euro},
      // Members in any order, unknown members skipped, enumeration names as one-member objects.
      {R"({"locale":{"measurement":{"Imperial":null},"extra":[1,{}],"time_format":"H12",
          "date_format":"Long","currency":{"INR":null}}})",
       Locale{Currency::INR, DateFormat::Long, TimeFormat::H12, Measurement::Imperial}},
      // Nothing else in the file matters.
      {" \n{\"a\":{\"b\":[true,null,1.5e3]},\"locale\":[\"JPY\",\"US\",\"H12\",\"Imperial\"]}\n",
       Locale{Currency::JPY, DateFormat::Us, TimeFormat::H12, Measurement::Imperial}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_locale(c.text), c.locale) << c.text;
}

TEST(Locale, AnyFaultGivesTheWholeDefault) {
  const char* faulty[] = {
      "",                                                    // missing or empty file
      "not json",                                            // malformed
      R"({"locale":{"currency":"EUR")",                      // truncated
      R"({"locale":["EUR","EU","H24","Metric"]} trailing)",  // text after the value
      R"({"theme":"dark"})",                                 // no locale member
      R"(["EUR","EU","H24","Metric"])",                      // top level not an object
      R"({"locale":{"currency":"EUR"}})",                    // partial
      R"({"locale":["EUR","EU","H24"]})",                    // short array
      R"({"locale":["EUR","EU","H24","Metric","x"]})",       // long array
      R"({"locale":{"currency":"XYZ","date_format":"EU","time_format":"H24","measurement":"Metric"}})",
      R"({"locale":{"currency":"eur","date_format":"EU","time_format":"H24","measurement":"Metric"}})",
      R"({"locale":{"currency":"EUR","date_format":"Iso","time_format":"H24","measurement":"Metric"}})",
      R"({"locale":{"currency":"EUR","date_format":"EU","time_format":1,"measurement":"Metric"}})",
      R"({"locale":{"currency":{"EUR":1},"date_format":"EU","time_format":"H24","measurement":"Metric"}})",
      R"({"locale":{"currency":{"EUR":null,"GBP":null},"date_format":"EU","time_format":"H24","measurement":"Metric"}})",
      R"({"locale":"EUR"})",
      R"({"locale":null})",
      "{\"locale\":[\"EUR\",\"EU\",\"H24\",\"Metric\xff\"]}",  // invalid UTF-8
  };
  for (const char* text : faulty) EXPECT_EQ(parse_locale(text), Locale{}) << text;
}

TEST(Locale, DeserializeReportsTheReadersErrors) {
  using nlohmann::json;
  EXPECT_EQ(Locale::deserialize(json::parse(R"({"currency":"EUR"})")).error().message, "missing field `date_format`");
  EXPECT_EQ(Locale::deserialize(json::parse(R"(["EUR"])")).error().message,
            "invalid length 1, expected struct Locale with 4 elements");
  // Only the prefix is checked, because the list of expected names follows it.
  const auto unknown = Locale::deserialize(json::parse(R"(["XYZ","EU","H24","Metric"])"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().message.starts_with("unknown variant `XYZ`, expected ")) << unknown.error().message;
  EXPECT_EQ(Locale::deserialize(json::parse("true")).error().message,
            "invalid type: boolean `true`, expected struct Locale");
}

TEST(EffectiveSettings, WorkbookSettingsOverrideTheLocale) {
  const Locale locale{Currency::GBP, DateFormat::Long, TimeFormat::H12, Measurement::Imperial};
  // With no workbook overrides every field comes from the locale; measurement has no place in
  // EffectiveSettings.
  EXPECT_EQ(effective_settings(locale, {}),
            (EffectiveSettings{Currency::GBP, DateFormat::Long, TimeFormat::H12}));
  WorkbookSettings only_currency;
  only_currency.currency = Currency::CHF;
  EXPECT_EQ(effective_settings(locale, only_currency),
            (EffectiveSettings{Currency::CHF, DateFormat::Long, TimeFormat::H12}));
  // WorkbookSettings lists its fields as time, date and currency, the reverse of
  // EffectiveSettings, so aggregate order matters here.
  const WorkbookSettings all{TimeFormat::H24, DateFormat::Us, Currency::JPY};
  EXPECT_EQ(effective_settings(locale, all),
            (EffectiveSettings{Currency::JPY, DateFormat::Us, TimeFormat::H24}));
}

}  // namespace
}  // namespace tabrin::model
