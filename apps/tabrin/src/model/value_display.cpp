/*
 * Turns a cell Value into display text under a CellFormat. Only numbers are shaped by the format,
 * through format_number_as and the number_format routines. Text, booleans and errors show the same
 * whatever the format.
 */
#include "model/value_display.hpp"

#include "model/number_format.hpp"

namespace tabrin::model {

std::string format_number_as(double x, CellFormat format) {
  switch (format.kind) {
    case FormatKind::General:
    case FormatKind::Text:
      // The Text and General formats both show a number in general form.
      return format_general_number(x);
    case FormatKind::Number:
      // The Number format always shows two fixed decimals.
      return format_fixed(x, 2);
    case FormatKind::Currency:
      return format_currency(x, format.currency_detail());
    case FormatKind::Percent:
      return format_percent(x);
    case FormatKind::Date:
      return format_date(x, format.date_detail());
    case FormatKind::Time:
      return format_time(x, format.time_detail());
    // NaN is not zero, so it shows as TRUE.
    case FormatKind::Boolean:
      return x == 0 ? "FALSE" : "TRUE";
  }
  // Reached only for a kind outside the listed ones.
  return format_general_number(x);
}

std::string format_value(const Value& value, CellFormat format) {
  using Tag = Value::Tag;
  switch (value.tag()) {
    case Tag::Empty:
      return {};
    case Tag::Number:
      return format_number_as(value.as_number(), format);
    case Tag::Text:
      return std::string(value.as_text());
    case Tag::Bool:
      return value.as_bool() ? "TRUE" : "FALSE";
    case Tag::Error:
      return std::string(label(value.as_error()));
  }
  return {};
}

}  // namespace tabrin::model
