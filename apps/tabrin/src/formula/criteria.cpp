/*
 * Parses a match criterion such as "<=10" or "apple" once, then tests values against it. The
 * constructor takes an operator and operand off the front of a text criterion and keeps a numeric
 * form of the operand when it parses as a decimal. Any other criterion is plain: it matches by
 * equal number or else by equal text.
 */
#include "formula/criteria.hpp"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::formula {

namespace {

// Tried in this order, so that "<=" is never read as "<".
constexpr std::array<std::pair<std::string_view, BinaryOp>, 6> prefixes = {{
    {"<=", BinaryOp::LessEqual},
    {">=", BinaryOp::GreaterEqual},
    {"<>", BinaryOp::NotEqual},
    {"<", BinaryOp::Less},
    {">", BinaryOp::Greater},
    {"=", BinaryOp::Equal},
}};

bool compare_numbers(BinaryOp op, double a, double b) {
  // NaN is unequal to everything, so it only ever meets "<>".
  if (std::isnan(a) || std::isnan(b)) return op == BinaryOp::NotEqual;
  switch (op) {
    case BinaryOp::Equal: return a == b;
    case BinaryOp::NotEqual: return a != b;
    case BinaryOp::Less: return a < b;
    case BinaryOp::Greater: return a > b;
    case BinaryOp::LessEqual: return a <= b;
    case BinaryOp::GreaterEqual: return a >= b;
    default: return false;
  }
}

}  // namespace

Criterion::Criterion(const Value& criterion) : plain_(criterion) {
  if (criterion.is_text()) {
    const std::string_view trimmed = model::trim_unicode_space(criterion.as_text());
    // Criteria that have no leading operator after trimming fall through to the plain branch
    // below.
    for (const auto& [prefix, op] : prefixes) {
      if (!trimmed.starts_with(prefix)) continue;
      op_ = op;
      const std::string_view operand = model::trim_unicode_space(trimmed.substr(prefix.size()));
      // For " >= 5 ", trimming gives ">= 5", which matches ">="; the operand is "5" and the number
      // is 5.
      number_ = model::parse_decimal(operand);
      text_ = std::string(operand);
      return;
    }
  }
  // Both forms are kept: a value matches a plain criterion when both have equal numbers, and
  // otherwise when their texts are equal.
  plain_number_ = criterion.to_number();
  plain_text_ = criterion.to_text();
}

bool Criterion::matches(const Value& value) const {
  if (op_) {
    // With a numeric operand, a value that has no number never matches, even under "<>".
    if (number_) {
      const std::optional<double> n = value.to_number();
      return n && compare_numbers(*op_, *n, *number_);
    }
    // A text operand supports only "=" and "<>"; the ordering operators then match nothing.
    if (*op_ == BinaryOp::Equal) return value.to_text() == text_;
    if (*op_ == BinaryOp::NotEqual) return value.to_text() != text_;
    return false;
  }
  if (plain_number_) {
    if (const std::optional<double> n = value.to_number()) return *n == *plain_number_;
  }
  return value.to_text() == plain_text_;
}

// Parses the criterion on every call, so keep a Criterion when testing many values.
bool criterion_matches(const Value& value, const Value& criterion) { return Criterion(criterion).matches(value); }

}  // namespace tabrin::formula
