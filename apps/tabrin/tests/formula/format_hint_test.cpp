/*
 * Tests how a display format is inferred for a formula result from the formats of the cells it
 * reads. A table of formula bodies runs through infer_format_hint, and each inferred format is
 * turned into its text name for comparison. A second test checks the per-operator rule for joining
 * two operand hints. A third checks that very deep or very long formulas still give the right
 * hint.
 */
#include "formula/format_hint.hpp"

#include <gtest/gtest.h>

#include <string>

#include "model/cell_ref.hpp"

namespace tabrin::formula {
namespace {

using model::CellFormat;
using model::Currency;
using model::DateFormat;
using model::TimeFormat;

// Returns "-" when no format is inferred, so table rows that expect no format compare against that
// marker.
std::string implied(const std::string& body, const FormatMap& formats) {
  const auto format = infer_format_hint(body, formats);
  return format ? CellFormat::to_text(*format) : "-";
}

FormatMap formats(std::initializer_list<std::pair<const char*, CellFormat>> cells) {
  FormatMap map;
  // Each reference text is parsed and dereferenced directly, so every cell name used in a case
  // must be a valid reference.
  for (const auto& [ref, format] : cells) map[*model::parse_cell_ref(ref)] = format;
  return map;
}

TEST(FormatHint, ImpliedFormats) {
  const CellFormat eur = CellFormat::currency(Currency::EUR);
  const CellFormat usd = CellFormat::currency(Currency::USD);
  const CellFormat pct = CellFormat::percent();
  const CellFormat date = CellFormat::date(DateFormat::Long);
  const CellFormat time = CellFormat::time(TimeFormat::H12);
  // Each row holds a formula body, its cell formats and the expected format text. For example,
  // "A1/B1" with only A1 in USD keeps currency:USD, while "A1+B1" with USD and EUR gives "-".
  const struct {
    const char* body;
    FormatMap formats;
    const char* want;
  } cases[] = {
      {"A1", formats({{"A1", eur}}), "currency:EUR"},
      {"A1", {}, "-"},
      {"A1", formats({{"A1", CellFormat::number()}}), "-"},
      {"A1-B1", formats({{"A1", date}, {"B1", date}}), "-"},
      {"A1+1", formats({{"A1", date}}), "date:Long"},
      {"A1+B1", formats({{"A1", date}, {"B1", time}}), "-"},
      {"A1+B1", formats({{"A1", usd}, {"B1", usd}}), "currency:USD"},
      {"A1+B1", formats({{"A1", usd}, {"B1", eur}}), "-"},
      {"A1/B1", formats({{"A1", usd}, {"B1", usd}}), "-"},
      {"A1/B1", formats({{"A1", usd}}), "currency:USD"},
      {"2/B1", formats({{"B1", usd}}), "currency:USD"},
      {"A1*2", formats({{"A1", pct}}), "percent"},
      {"A1*B1", formats({{"A1", pct}, {"B1", pct}}), "-"},
      {"A1+B1", formats({{"A1", usd}, {"B1", pct}}), "-"},
      {"SUM(A1:A3)", formats({{"A1", eur}, {"A2", eur}, {"A3", eur}}), "currency:EUR"},
      {"SUM(A1:A3)", formats({{"A1", eur}}), "currency:EUR"},
      {"SUM(A1:A3)", formats({{"A1", eur}, {"A2", pct}}), "-"},
      {"SUM(A1:XFD1048576)", formats({{"C9", pct}, {"Z1", pct}}), "percent"},
      {"SUM(B1:B9)", formats({{"C9", pct}}), "-"},
      {"SUM(A1:A3)&A9", formats({{"A1", eur}}), "-"},
      {"-A1", formats({{"A1", time}}), "time:H12"},
      {"ROUND(A1,2)", formats({{"A1", pct}}), "percent"},
      {"MAX(A1,B1*2)", formats({{"A1", usd}, {"B1", usd}}), "currency:USD"},
      {"TODAY()", {}, "date:ISO"},
      {"DATE(2024,3,5)", {}, "date:ISO"},
      {"now()+1", {}, "date:ISO"},
      {"TIME(9,0,0)", {}, "time:H24"},
      {"IF(A1>0,A1,0)", formats({{"A1", usd}}), "-"},
      {"A1>0", formats({{"A1", usd}}), "-"},
      {"(1+", formats({{"A1", usd}}), "-"},
      {"A1:A2", formats({{"A1", usd}}), "-"},
  };
  // The formula body is printed with a leading "=" so a failing row names its formula.
  for (const auto& c : cases) EXPECT_EQ(implied(c.body, c.formats), c.want) << "=" << c.body;
}

TEST(FormatHint, CombineTable) {
  const FormatHint none = FormatHint::none();
  const FormatHint usd = FormatHint::from_format(CellFormat::currency(Currency::USD));
  const FormatHint eur = FormatHint::from_format(CellFormat::currency(Currency::EUR));
  // When multiplying, a format on one side survives, but two formatted sides turn mixed.
  EXPECT_EQ(combine_format_hints(BinaryOp::Multiply, usd, none), usd);
  EXPECT_EQ(combine_format_hints(BinaryOp::Multiply, usd, usd), FormatHint::mixed());
  EXPECT_EQ(combine_format_hints(BinaryOp::Power, none, eur), eur);
  // Subtraction keeps a shared currency, but two different currencies turn mixed.
  EXPECT_EQ(combine_format_hints(BinaryOp::Subtract, usd, usd), usd);
  EXPECT_EQ(combine_format_hints(BinaryOp::Subtract, usd, eur), FormatHint::mixed());
  // Concatenation and comparisons drop the format, even when both sides agree.
  EXPECT_EQ(combine_format_hints(BinaryOp::Concat, usd, usd), none);
  EXPECT_EQ(combine_format_hints(BinaryOp::LessEqual, usd, none), none);
  EXPECT_FALSE(usd == eur);
}

TEST(FormatHint, DeepFormulasNeverRecurse) {
  const FormatMap f = formats({{"A1", CellFormat::percent()}});
  // Each unary minus keeps its operand's format, as in the "-A1" case, so 30000 nested minus signs
  // still leave percent.
  EXPECT_EQ(implied(std::string(30000, '-') + "A1", f), "percent");
  std::string sum = "A1";
  while (sum.size() < 32000) sum += "+A1";
  EXPECT_EQ(implied(sum, f), "percent");
}

}  // namespace
}  // namespace tabrin::formula
