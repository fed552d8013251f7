#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "interchange/sheet.hpp"

namespace tabrin::interchange {
namespace {

using model::CellFormat;

TEST(CellFromData, Table) {
  struct Case {
    CellData value;
    std::optional<std::string> text;
    CellFormat format;
  };
  const Case cases[] = {
      {CellData::of_integer(42), "42", CellFormat::general()},
      {CellData::of_integer(-7), "-7", CellFormat::general()},
      {CellData::of_float(2.5), "2.5", CellFormat::general()},
      {CellData::of_float(1.0 / 3), "0.3333333333333333", CellFormat::general()},
      {CellData::of_text("007"), "007", CellFormat::text()},
      {CellData::of_bool(true), "TRUE", CellFormat::boolean()},
      {CellData::of_bool(false), "FALSE", CellFormat::boolean()},
      {CellData::of_serial(45356), "45356", CellFormat::date(model::DateFormat::Iso)},
      {CellData::of_duration(0.5), "0.5", CellFormat::time(model::TimeFormat::H24)},
      {CellData::of_duration(0.75, model::TimeFormat::H12), "0.75", CellFormat::time(model::TimeFormat::H12)},
      {CellData::of_percentage(0.125), "0.125", CellFormat::percent()},
      {CellData::of_iso_date("2024-03-05T10:00:00"), "2024-03-05T10:00:00", CellFormat::text()},
      {CellData::of_iso_duration("PT10H30M00S"), "PT10H30M00S", CellFormat::text()},
      {CellData::of_error(FileErrorKind::DivZero), "#Div0", CellFormat::text()},
      {CellData::of_error(FileErrorKind::NotAvailable), "#NA", CellFormat::text()},
      {CellData::of_error(FileErrorKind::BadName), "#Name", CellFormat::text()},
      {CellData::of_error(FileErrorKind::Null), "#Null", CellFormat::text()},
      {CellData::of_error(FileErrorKind::BadNumber), "#Num", CellFormat::text()},
      {CellData::of_error(FileErrorKind::BadReference), "#Ref", CellFormat::text()},
      {CellData::of_error(FileErrorKind::BadValue), "#Value", CellFormat::text()},
      {CellData::of_error(FileErrorKind::GettingData), "#GettingData", CellFormat::text()},
      {CellData::empty(), std::nullopt, CellFormat::general()},
  };
  for (const auto& c : cases) {
    const CellText got = cell_from_data(c.value);
    EXPECT_EQ(got.text, c.text) << c.text.value_or("(none)");
    EXPECT_EQ(got.format, c.format) << c.text.value_or("(none)");
  }
  EXPECT_EQ(file_error_from_label("#DIV/0!"), FileErrorKind::DivZero);
  EXPECT_EQ(file_error_from_label("#N/A"), FileErrorKind::NotAvailable);
  EXPECT_EQ(file_error_from_label("#CYCLE!"), std::nullopt);
}

TEST(XmlSafeText, DropsWhatXmlCannotCarry) {
  EXPECT_EQ(xml_safe_text("a\tb\nc\rd"), "a\tb\nc\rd");
  EXPECT_EQ(xml_safe_text(std::string("a\x01" "b\x1F" "c\0d", 7)), "abcd");
  EXPECT_EQ(xml_safe_text("x\xEF\xBF\xBEy\xEF\xBF\xBFz"), "xyz");  // U+FFFE, U+FFFF
  EXPECT_EQ(xml_safe_text("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(xml_safe_text("bad\xFF"), "bad\xEF\xBF\xBD");
}

TEST(CellNumber, FiniteStandardDecimalsOnly) {
  const auto number = [](std::optional<std::string> text, std::optional<double> exact = std::nullopt) {
    InterchangeCell cell;
    cell.text = std::move(text);
    cell.number = exact;
    return cell_number(cell);
  };
  EXPECT_EQ(number("42"), 42.0);
  EXPECT_EQ(number("-1.5e3"), -1500.0);
  EXPECT_EQ(number(".5"), 0.5);
  EXPECT_EQ(number("0", 1e-12), 1e-12);  // the exact value wins over the display text
  for (const char* text : {"inf", "-inf", "nan", "NaN", "1e999", "#NUM!", "∞", "", "1,000", " 1", "abc"}) {
    EXPECT_EQ(number(std::string(text)), std::nullopt) << text;
  }
  EXPECT_EQ(number(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tabrin::interchange
