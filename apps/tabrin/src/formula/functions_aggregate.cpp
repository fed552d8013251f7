// Aggregate and criteria functions: SUM, PRODUCT, AVERAGE, MEDIAN, MIN, MAX, COUNT, COUNTA,
// COUNTBLANK, SUMIF, COUNTIF, AVERAGEIF, COUNTIFS, SUMIFS, AVERAGEIFS.
#include "formula/evaluator.hpp"
#include "formula/functions.hpp"

namespace tabrin::formula {

namespace {

// Numbers and booleans (as 1 or 0) of every argument in order, ranges row by row; texts and
// empty cells are skipped; the first error ends the sum.
Value builtin_sum(Evaluator& ev, Args args) {
  double sum = 0;
  std::optional<ErrorKind> error;
  for (const Expr* arg : args) {
    ev.for_each_value(*arg, [&](std::uint64_t, const Value& v) {
      switch (v.tag()) {
        case Value::Tag::Number: sum += v.as_number(); return true;
        case Value::Tag::Bool: sum += v.as_bool() ? 1 : 0; return true;
        case Value::Tag::Error: error = v.as_error(); return false;
        default: return true;
      }
    });
    if (error) return Value::error(*error);
  }
  return Value::number(sum);
}

constexpr FunctionSpec kFunctions[] = {
    {"SUM", Family::Aggregate, 0, ErrorKind::Error, kNoMaximum, &builtin_sum},
    {"PRODUCT", Family::Aggregate, 0},
    {"AVERAGE", Family::Aggregate, 0},
    {"MEDIAN", Family::Aggregate, 0},
    {"MIN", Family::Aggregate, 0},
    {"MAX", Family::Aggregate, 0},
    {"COUNT", Family::Aggregate, 0},
    {"COUNTA", Family::Aggregate, 0},
    {"COUNTBLANK", Family::Aggregate, 0},
    {"SUMIF", Family::Aggregate, 2},
    {"COUNTIF", Family::Aggregate, 2},
    {"AVERAGEIF", Family::Aggregate, 2},
    {"COUNTIFS", Family::Aggregate, 0},
    {"SUMIFS", Family::Aggregate, 1},
    {"AVERAGEIFS", Family::Aggregate, 1},
};

}  // namespace

std::span<const FunctionSpec> aggregate_functions() { return kFunctions; }

}  // namespace tabrin::formula
