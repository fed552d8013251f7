// Date and time functions: DATE, TIME, TODAY, NOW, YEAR, MONTH, DAY, HOUR, MINUTE, SECOND,
// WEEKDAY. Dates are day serials (day 0 is 1899-12-30), times fractions of a day.
#include "formula/evaluator.hpp"
#include "formula/functions.hpp"

namespace tabrin::formula {

namespace {

constexpr FunctionSpec kFunctions[] = {
    {"DATE", Family::DateTime, 3},
    {"TIME", Family::DateTime, 1},
    {"TODAY", Family::DateTime, 0},
    {"NOW", Family::DateTime, 0},
    {"YEAR", Family::DateTime, 1},
    {"MONTH", Family::DateTime, 1},
    {"DAY", Family::DateTime, 1},
    {"HOUR", Family::DateTime, 1},
    {"MINUTE", Family::DateTime, 1},
    {"SECOND", Family::DateTime, 1},
    {"WEEKDAY", Family::DateTime, 0},
};

}  // namespace

std::span<const FunctionSpec> datetime_functions() { return kFunctions; }

}  // namespace tabrin::formula
