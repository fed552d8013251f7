// Lookup functions: VLOOKUP, HLOOKUP, INDEX, MATCH, CHOOSE. Their table arguments are read as
// rectangles with `reference_rect`, never evaluated as a whole.
#include "formula/evaluator.hpp"
#include "formula/functions.hpp"

namespace tabrin::formula {

namespace {

constexpr FunctionSpec kFunctions[] = {
    {"VLOOKUP", Family::Lookup, 3},
    {"HLOOKUP", Family::Lookup, 3},
    {"INDEX", Family::Lookup, 1, ErrorKind::Ref},
    {"MATCH", Family::Lookup, 2},
    {"CHOOSE", Family::Lookup, 1, ErrorKind::Value},
};

}  // namespace

std::span<const FunctionSpec> lookup_functions() { return kFunctions; }

}  // namespace tabrin::formula
