// Text functions: LEN, UPPER, LOWER, TRIM, PROPER, LEFT, RIGHT, MID, CONCAT, CONCATENATE,
// SUBSTITUTE, REPLACE, FIND, SEARCH, REPT, VALUE, EXACT, CHAR, CODE, TEXTJOIN, TEXT.
#include "formula/evaluator.hpp"
#include "formula/functions.hpp"

namespace tabrin::formula {

namespace {

constexpr FunctionSpec kFunctions[] = {
    {"LEN", Family::Text, 0},
    {"UPPER", Family::Text, 1},
    {"LOWER", Family::Text, 1},
    {"TRIM", Family::Text, 1},
    {"PROPER", Family::Text, 1},
    {"LEFT", Family::Text, 1},
    {"RIGHT", Family::Text, 1},
    {"MID", Family::Text, 3},
    {"CONCAT", Family::Text, 0},
    {"CONCATENATE", Family::Text, 0},
    {"SUBSTITUTE", Family::Text, 3},
    {"REPLACE", Family::Text, 4},
    {"FIND", Family::Text, 2},
    {"SEARCH", Family::Text, 2},
    {"REPT", Family::Text, 0},
    {"VALUE", Family::Text, 0},
    {"EXACT", Family::Text, 2},
    {"CHAR", Family::Text, 0},
    {"CODE", Family::Text, 0},
    {"TEXTJOIN", Family::Text, 3},
    {"TEXT", Family::Text, 2},
};

}  // namespace

std::span<const FunctionSpec> text_functions() { return kFunctions; }

}  // namespace tabrin::formula
