// Criteria of SUMIF, COUNTIF, AVERAGEIF and the *IFS functions: "<5", ">=10", "<>x", "=",
// or a plain value matched by equality. Comparisons are case-sensitive and take no wildcards.
#pragma once

#include <optional>
#include <string>

#include "formula/binary_op.hpp"
#include "formula/value.hpp"

namespace tabrin::formula {

// A criterion read once and matched against many values.
class Criterion {
 public:
  // Reads a criterion value. A text is trimmed and may begin with "<=", ">=", "<>", "<", ">" or
  // "="; anything else (including an error) is matched by plain equality.
  explicit Criterion(const Value& criterion);

  bool matches(const Value& value) const;
  // True when the criterion is matched by plain equality (no operator prefix).
  bool is_plain() const { return !op_; }

 private:
  std::optional<BinaryOp> op_;     // absent: plain equality with `plain_`
  std::optional<double> number_;  // numeric operand after the operator
  std::string text_;              // text operand after the operator
  Value plain_;
  std::optional<double> plain_number_;
  std::string plain_text_;
};

// Whether `value` meets `criterion` (a convenience over Criterion for one value).
bool criterion_matches(const Value& value, const Value& criterion);

}  // namespace tabrin::formula
