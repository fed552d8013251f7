/*
 * Tests the interchange helpers that turn a file's cell value into display text and a cell format,
 * map spreadsheet error labels to error kinds, filter and escape text for XML, and read a number
 * from a cell. Each test calls the free functions directly with no file I/O, mostly as tables of
 * input and expected output checked in a loop.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "interchange/sheet.hpp"

namespace tabrin::interchange {
namespace {

using model::CellFormat;

// Each value kind has its own text and format. Numbers keep general format with round-trip digits,
// so 1/3 gives sixteen threes. Serials and durations keep their raw number under a date or time
// format. ISO strings and errors become text. An empty value has no text at all rather than an
// empty string.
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
  // Only labels from the spreadsheet error set map to a kind; an unknown label such as #CYCLE!
  // gives nullopt rather than a default kind.
  EXPECT_EQ(file_error_from_label("#DIV/0!"), FileErrorKind::DivZero);
  EXPECT_EQ(file_error_from_label("#N/A"), FileErrorKind::NotAvailable);
  EXPECT_EQ(file_error_from_label("#CYCLE!"), std::nullopt);
}

// Tab, LF and CR pass because XML allows them. Other C0 controls, including NUL, are removed, and
// so are the noncharacters U+FFFE and U+FFFF. Valid multibyte UTF-8 is kept, and a byte that is
// not valid UTF-8 becomes the replacement character U+FFFD.
TEST(XmlSafeText, DropsWhatXmlCannotCarry) {
  EXPECT_EQ(xml_safe_text("a\tb\nc\rd"), "a\tb\nc\rd");
  EXPECT_EQ(xml_safe_text(std::string("a\x01" "b\x1F" "c\0d", 7)), "abcd");
  EXPECT_EQ(xml_safe_text("x\xEF\xBF\xBEy\xEF\xBF\xBFz"), "xyz");  // U+FFFE, U+FFFF
  EXPECT_EQ(xml_safe_text("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(xml_safe_text("bad\xFF"), "bad\xEF\xBF\xBD");
}

// Both writers' escaping: what XML turns into something else goes out as a reference, and what
// XML cannot carry at all is escaped the XLSX way or left out (and said so).
TEST(AppendXmlText, EntitiesReferencesAndUnsafeCharacters) {
  using enum XmlPlace;
  using enum XmlUnsafe;
  struct Case {
    std::string text;
    XmlPlace place;
    XmlUnsafe unsafe;
    std::string out;
    bool kept_all;
  };
  // The explicit length of 8 keeps the embedded NUL and the trailing vertical tab, which a plain
  // C-string constructor would cut off at the NUL.
  const std::string controls(
      "a\x01"
      "b\x1F"
      "c\0d\x0B",
      8);
  // In content only &, < and > become entities. Attributes also escape the double quote and write
  // tab, LF and CR as references, so attribute normalisation cannot flatten them. Escape mode
  // writes an unsafe character as _xHHHH_ and guards a literal _xHHHH_ by writing its underscore
  // as _x005F_, but only for a lowercase x with exactly four hex digits. The result is false
  // whenever anything was dropped.
  const Case cases[] = {
      {"R&D <b> \"q\"", Content, Drop, "R&amp;D &lt;b&gt; \"q\"", true},
      {"R&D \"q\"", Attribute, Drop, "R&amp;D &quot;q&quot;", true},
      {"t\tl\nc\r", Content, Drop, "t&#9;l\nc&#13;", true},
      {"t\tl\nc\r", Attribute, Drop, "t&#9;l&#10;c&#13;", true},
      {controls, Content, Drop, "abcd", false},
      {controls, Attribute, Drop, "abcd", false},
      {controls, Content, Escape, "a_x0001_b_x001F_c_x0000_d_x000B_", true},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", Content, Drop, "xyz", false},  // U+FFFE, U+FFFF
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", Content, Escape, "x_xFFFE_y_xFFFF_z", true},
      {"_x0041_ _x00e9_ _xZZZZ_ _x41_ _X0041_", Content, Escape,
       "_x005F_x0041_ _x005F_x00e9_ _xZZZZ_ _x41_ _X0041_", true},
      {"_x0041_", Content, Drop, "_x0041_", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", Content, Escape,
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"bad\xFF", Content, Drop, "bad\xEF\xBF\xBD", true},
  };
  for (const auto& c : cases) {
    // Starting from "<" checks that append_xml_text appends to out rather than replacing it.
    std::string out = "<";
    EXPECT_EQ(append_xml_text(out, c.text, c.place, c.unsafe), c.kept_all) << c.out;
    EXPECT_EQ(out, "<" + c.out);
  }
}

TEST(CellNumber, FiniteStandardDecimalsOnly) {
  // Builds a cell from optional display text and an optional exact number, so each case can set
  // either one.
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
  // Only finite plain decimals parse. Infinities, NaN, overflow to 1e999, error labels, empty
  // text, thousands separators and leading spaces all give nullopt.
  for (const char* text : {"inf", "-inf", "nan", "NaN", "1e999", "#NUM!", "∞", "", "1,000", " 1", "abc"}) {
    EXPECT_EQ(number(std::string(text)), std::nullopt) << text;
  }
  EXPECT_EQ(number(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tabrin::interchange
