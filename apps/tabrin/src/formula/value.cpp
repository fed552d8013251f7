/*
 * Reads typed cell inputs into values and compares values for the formula operators and for
 * matching. parse_literal tries empty, number, percentage and boolean in that order and otherwise
 * keeps the text. Each comparison first tries both sides as numbers through to_number and falls
 * back to their to_text forms. The three comparisons treat text case differently: compare_values
 * uses raw byte order, values_equal folds ASCII letters only, and value_less_or_equal lower-cases
 * full Unicode.
 */
#include "formula/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "model/number_format.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::formula {

Value parse_literal(std::string_view input) {
  // An input that begins and ends with a visible ASCII character has no white space to trim
  // (the common case): its ends need no decoding.
  const auto visible = [](char c) { return c > 0x20 && c < 0x7F; };
  // For example, "  12 " begins with a space, so it is trimmed to "12"; "12" itself skips the
  // Unicode trim.
  const std::string_view trimmed = !input.empty() && visible(input.front()) && visible(input.back())
                                       ? input
                                       : model::trim_unicode_space(input);
  if (trimmed.empty()) return Value::empty();
  if (auto n = model::parse_decimal(trimmed)) return Value::number(*n);
  // The percent sign may be separated by white space: "50 %" and "50%" both give 0.5.
  if (trimmed.back() == '%') {
    if (auto n = model::parse_decimal(model::trim_unicode_space(trimmed.substr(0, trimmed.size() - 1)))) {
      return Value::number(*n / 100);
    }
  }
  if (std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // ASCII upper-cases letter by letter; beyond ASCII a character may upper-case to several.
    if (model::equals_ascii_nocase(trimmed, "true")) return Value::boolean(true);
    if (model::equals_ascii_nocase(trimmed, "false")) return Value::boolean(false);
    // The value keeps the original, untrimmed input, so leading and trailing spaces remain part of
    // the text.
    return Value::text_of(input);
  }
  // Non-ASCII input goes through full Unicode upper-casing before the comparison with "TRUE" and
  // "FALSE".
  const std::string upper = model::unicode_upper(trimmed);
  if (upper == "TRUE") return Value::boolean(true);
  if (upper == "FALSE") return Value::boolean(false);
  return Value::text_of(input);
}

Value compare_values(BinaryOp op, const Value& left, const Value& right) {
  int order = 0;  // <0, 0, >0
  const auto ln = left.to_number();
  const auto rn = right.to_number();
  if (ln && rn) {
    // A text such as "nan" converts to NaN, so this check can be reached from text inputs as well
    // as from numbers.
    if (std::isnan(*ln) || std::isnan(*rn)) return Value::error(ErrorKind::Value);
    order = *ln < *rn ? -1 : (*ln > *rn ? 1 : 0);
  } else {
    // The comparison is case-sensitive byte order, so "B" sorts before "a".
    const int c = left.to_text().compare(right.to_text());
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  switch (op) {
    case BinaryOp::Equal: return Value::boolean(order == 0);
    case BinaryOp::NotEqual: return Value::boolean(order != 0);
    case BinaryOp::Less: return Value::boolean(order < 0);
    case BinaryOp::Greater: return Value::boolean(order > 0);
    case BinaryOp::LessEqual: return Value::boolean(order <= 0);
    case BinaryOp::GreaterEqual: return Value::boolean(order >= 0);
    default: return Value::error(ErrorKind::Value);
  }
}

bool values_equal(const Value& a, const Value& b) {
  const auto an = a.to_number();
  const auto bn = b.to_number();
  // Texts that read as numbers match numbers, so the text "1.0" equals the number 1; NaN never
  // equals anything here.
  if (an && bn) return *an == *bn;
  const std::string at = a.to_text();
  const std::string bt = b.to_text();
  // Only A to Z are folded, so accented letters in different cases do not match.
  if (at.size() != bt.size()) return false;
  for (std::size_t i = 0; i < at.size(); ++i) {
    char x = at[i], y = bt[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool value_less_or_equal(const Value& a, const Value& b) {
  const auto an = a.to_number();
  const auto bn = b.to_number();
  if (an && bn) return *an <= *bn;
  // Both texts are lower-cased before the byte comparison, so the order ignores case beyond ASCII
  // as well.
  return model::unicode_lower(a.to_text()).compare(model::unicode_lower(b.to_text())) <= 0;
}

}  // namespace tabrin::formula
