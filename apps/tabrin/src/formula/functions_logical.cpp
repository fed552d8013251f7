// Logical functions: IF, IFS, IFERROR, IFNA, SWITCH, TRUE, FALSE, XOR, AND, OR, NOT.
#include <cmath>
#include <cstdint>
#include <optional>

#include "formula/evaluator.hpp"
#include "formula/functions.hpp"

namespace tabrin::formula {

namespace {

// IF(condition, then[, else]): only the branch taken is evaluated.
Value builtin_if(Evaluator& ev, Args args) {
  const Value condition = ev.eval(*args[0]);
  if (condition.is_error()) return condition;
  if (condition.truth()) return ev.eval(*args[1]);
  if (args.size() >= 3) return ev.eval(*args[2]);
  return Value::boolean(false);
}

// IFS(condition1, value1, ...): the value of the first true condition; a trailing single argument
// is ignored.
Value builtin_ifs(Evaluator& ev, Args args) {
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const Value condition = ev.eval(*args[i]);
    if (condition.is_error()) return condition;
    if (condition.truth()) return ev.eval(*args[i + 1]);
  }
  return Value::error(ErrorKind::NA);
}

Value builtin_iferror(Evaluator& ev, Args args) {
  const Value value = ev.eval(*args[0]);
  return value.is_error() ? ev.eval(*args[1]) : value;
}

Value builtin_ifna(Evaluator& ev, Args args) {
  const Value value = ev.eval(*args[0]);
  return value.is_error() && value.as_error() == ErrorKind::NA ? ev.eval(*args[1]) : value;
}

// SWITCH(expression, case1, result1, ...[, default]): an error expression is compared by its label.
Value builtin_switch(Evaluator& ev, Args args) {
  const Value expression = ev.eval(*args[0]);
  std::size_t i = 1;
  for (; i + 1 < args.size(); i += 2) {
    if (values_equal(expression, ev.eval(*args[i]))) return ev.eval(*args[i + 1]);
  }
  if (i < args.size()) return ev.eval(*args[i]);  // an odd count after the expression: the default
  return Value::error(ErrorKind::NA);
}

Value builtin_true(Evaluator&, Args) { return Value::boolean(true); }
Value builtin_false(Evaluator&, Args) { return Value::boolean(false); }

struct Flags {
  std::uint64_t true_count = 0;
  bool any_false = false;
};

// The truth flags of every value of the arguments: a value with a number is true unless it is 0
// (NaN is true), so empty cells are false; texts without a number are skipped; an error ends the
// call.
std::optional<ErrorKind> boolean_arguments(Evaluator& ev, Args args, Flags& flags) {
  std::optional<ErrorKind> error;
  for (const Expr* arg : args) {
    const auto walk = ev.for_each_value(*arg, [&](std::uint64_t, const Value& v) {
      if (v.is_error()) {
        error = v.as_error();
        return false;
      }
      if (const auto n = v.to_number()) {
        if (*n != 0) {
          ++flags.true_count;
        } else {
          flags.any_false = true;
        }
      }
      return true;
    });
    if (error) return error;
    if (walk.empty > 0) flags.any_false = true;
  }
  return std::nullopt;
}

Value builtin_and(Evaluator& ev, Args args) {
  Flags flags;
  if (const auto e = boolean_arguments(ev, args, flags)) return Value::error(*e);
  return Value::boolean(!flags.any_false);
}

Value builtin_or(Evaluator& ev, Args args) {
  Flags flags;
  if (const auto e = boolean_arguments(ev, args, flags)) return Value::error(*e);
  return Value::boolean(flags.true_count > 0);
}

Value builtin_xor(Evaluator& ev, Args args) {
  Flags flags;
  if (const auto e = boolean_arguments(ev, args, flags)) return Value::error(*e);
  return Value::boolean(flags.true_count % 2 == 1);
}

// NOT(value): TRUE for a value whose number is 0; a value without a number (errors included) is
// "#VALUE!".
Value builtin_not(Evaluator& ev, Args args) {
  const auto n = ev.eval(*args[0]).to_number();
  if (!n) return Value::error(ErrorKind::Value);
  return Value::boolean(*n == 0);
}

constexpr FunctionSpec kFunctions[] = {
    {"IF", Family::Logical, 2, ErrorKind::Error, kNoMaximum, &builtin_if},
    {"IFS", Family::Logical, 0, ErrorKind::Error, kNoMaximum, &builtin_ifs},
    {"IFERROR", Family::Logical, 2, ErrorKind::Error, kNoMaximum, &builtin_iferror},
    {"IFNA", Family::Logical, 2, ErrorKind::Error, kNoMaximum, &builtin_ifna},
    {"SWITCH", Family::Logical, 1, ErrorKind::Error, kNoMaximum, &builtin_switch},
    {"TRUE", Family::Logical, 0, ErrorKind::Error, kNoMaximum, &builtin_true},
    {"FALSE", Family::Logical, 0, ErrorKind::Error, kNoMaximum, &builtin_false},
    {"XOR", Family::Logical, 0, ErrorKind::Error, kNoMaximum, &builtin_xor},
    {"AND", Family::Logical, 0, ErrorKind::Error, kNoMaximum, &builtin_and},
    {"OR", Family::Logical, 0, ErrorKind::Error, kNoMaximum, &builtin_or},
    {"NOT", Family::Logical, 1, ErrorKind::Error, 1, &builtin_not},
};

}  // namespace

std::span<const FunctionSpec> logical_functions() { return kFunctions; }

}  // namespace tabrin::formula
