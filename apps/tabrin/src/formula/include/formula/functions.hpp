// The table of built-in functions and how their bodies plug into the evaluator.
//
// Every built-in has one `FunctionSpec` in its family's table; the six families live in their
// own files (functions_aggregate.cpp, functions_logical.cpp, functions_math.cpp,
// functions_text.cpp, functions_lookup.cpp, functions_date.cpp), each defining its
// `*_functions()` table. The parser resolves a call's name to its spec once; the evaluator then
// checks the argument count and calls the body:
//
//   - a name in no table gives "#NAME?";
//   - fewer arguments than `min_args` give `too_few` ("#ERROR!" unless the function says
//     otherwise), more than `max_args` give "#ERROR!"; arguments beyond those a function uses are
//     otherwise passed and simply not evaluated;
//   - the body receives the evaluator and its arguments unevaluated, and evaluates only what it
//     needs, left to right, through `Evaluator::eval` (one value) or the range walkers in
//     evaluator.hpp (a range's cells with input, in row-major order, plus the count of empty
//     ones: never expand a range cell by cell, A1:XFD1048576 is one argument).
//
// Adding a body: write `Value name(Evaluator&, Args)` in the family's file and put it in that
// family's table entry. Bodies never throw on their own and never catch exceptions: the
// evaluator unwinds through them to resume very long reference chains from its own stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formula/expr.hpp"
#include "formula/value.hpp"

namespace tabrin::formula {

class Evaluator;

using Args = std::span<const Expr* const>;
using BuiltinBody = Value (*)(Evaluator& evaluator, Args args);

// In the order the evaluator offers a call to them; no two families share a name.
enum class Family : std::uint8_t { Aggregate, Logical, Math, Text, Lookup, DateTime };

inline constexpr std::size_t kNoMaximum = std::numeric_limits<std::size_t>::max();

struct FunctionSpec {
  std::string_view name;  // upper case
  Family family;
  std::size_t min_args = 0;
  ErrorKind too_few = ErrorKind::Error;  // the result with fewer than min_args arguments
  std::size_t max_args = kNoMaximum;     // more arguments give "#ERROR!"
  BuiltinBody body;                      // never null
};

// The family tables, defined in the family files.
std::span<const FunctionSpec> aggregate_functions();
std::span<const FunctionSpec> logical_functions();
std::span<const FunctionSpec> math_functions();
std::span<const FunctionSpec> text_functions();
std::span<const FunctionSpec> lookup_functions();
std::span<const FunctionSpec> datetime_functions();

// The spec of an upper-cased name, or null when no family has it.
const FunctionSpec* find_function(std::string_view upper_name);

// Every spec of every family, in family order.
std::span<const FunctionSpec* const> all_functions();

// ---- Argument helpers the families share ----

// The value of one argument (a range alone is "#VALUE!").
Value eval_arg(Evaluator& evaluator, const Expr& arg);

// The number of an argument: an error is passed on; a value without a number is "#VALUE!".
[[nodiscard]] std::expected<double, ErrorKind> number_arg(Evaluator& evaluator, const Expr& arg);

// The text of an argument (`Value::to_text`, so an error reads as its label).
std::string text_arg(Evaluator& evaluator, const Expr& arg);

}  // namespace tabrin::formula
