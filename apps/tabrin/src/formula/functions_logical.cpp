// Logical functions: IF, IFS, IFERROR, IFNA, SWITCH, TRUE, FALSE, XOR, AND, OR, NOT.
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

constexpr FunctionSpec kFunctions[] = {
    {"IF", Family::Logical, 2, ErrorKind::Error, kNoMaximum, &builtin_if},
    {"IFS", Family::Logical, 0},
    {"IFERROR", Family::Logical, 2},
    {"IFNA", Family::Logical, 2},
    {"SWITCH", Family::Logical, 1},
    {"TRUE", Family::Logical, 0},
    {"FALSE", Family::Logical, 0},
    {"XOR", Family::Logical, 0},
    {"AND", Family::Logical, 0},
    {"OR", Family::Logical, 0},
    {"NOT", Family::Logical, 1, ErrorKind::Error, 1},
};

}  // namespace

std::span<const FunctionSpec> logical_functions() { return kFunctions; }

}  // namespace tabrin::formula
