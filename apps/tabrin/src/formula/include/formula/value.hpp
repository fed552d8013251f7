// Formula semantics of computed values: reading a literal input, the comparison operators and
// the matching rules of lookups. The value type itself lives in the model unit, where every view
// displays it; the formula engine names it formula::Value.
#pragma once

#include <string_view>

#include "formula/binary_op.hpp"
#include "model/value.hpp"

namespace tabrin::formula {

using model::ErrorKind;
using model::Value;
using model::error_kind_from_code;
using model::label;

// The value of a cell input that does not begin with "=".
Value parse_literal(std::string_view input);

// The comparison operators ("=", "<>", "<", ">", "<=", ">="): a Bool, or "#VALUE!" when a numeric
// comparison meets NaN. Numbers when both sides read as numbers, else UTF-8 byte order of texts.
// Other operators give "#VALUE!".
Value compare_values(BinaryOp op, const Value& left, const Value& right);

// Equality for matching (SWITCH, exact lookups): numbers, else texts ignoring ASCII case.
bool values_equal(const Value& a, const Value& b);

// Ordering for approximate lookups: numbers, else texts lower-cased (full Unicode) byte order.
bool value_less_or_equal(const Value& a, const Value& b);

}  // namespace tabrin::formula
