// Math functions: ABS, SQRT, INT, FLOOR, SIGN, EXP, LN, LOG10, LOG, PI, ROUND, ROUNDDOWN, TRUNC,
// ROUNDUP, MOD, POWER, CEILING.
#include "formula/evaluator.hpp"
#include "formula/functions.hpp"

namespace tabrin::formula {

namespace {

constexpr FunctionSpec kFunctions[] = {
    {"ABS", Family::Math, 1},
    {"SQRT", Family::Math, 1},
    {"INT", Family::Math, 1},
    {"FLOOR", Family::Math, 1},
    {"SIGN", Family::Math, 1},
    {"EXP", Family::Math, 1},
    {"LN", Family::Math, 1},
    {"LOG10", Family::Math, 1},
    {"LOG", Family::Math, 0},
    {"PI", Family::Math, 0},
    {"ROUND", Family::Math, 1},
    {"ROUNDDOWN", Family::Math, 1},
    {"TRUNC", Family::Math, 1},
    {"ROUNDUP", Family::Math, 1},
    {"MOD", Family::Math, 2, ErrorKind::Error, 2},
    {"POWER", Family::Math, 2, ErrorKind::Error, 2},
    {"CEILING", Family::Math, 1},
};

}  // namespace

std::span<const FunctionSpec> math_functions() { return kFunctions; }

}  // namespace tabrin::formula
