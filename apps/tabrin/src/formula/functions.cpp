/*
 * Gathers the function specs of every family into one table built on first use. The table lists
 * them in family order and finds them by exact name. Small helpers evaluate an argument as a
 * value, as a number or as text.
 */
#include "formula/functions.hpp"

#include <unordered_map>
#include <vector>

#include "formula/evaluator.hpp"

namespace tabrin::formula {

namespace {

struct Table {
  std::vector<const FunctionSpec*> all;
  std::unordered_map<std::string_view, const FunctionSpec*> by_name;
};

const Table& table() {
  // Never destroyed: a recalculation on another thread may look names up while the program exits.
  static const Table& t = *[] {
    auto* t = new Table;
    for (const auto family : {aggregate_functions(), logical_functions(), math_functions(), text_functions(),
                              lookup_functions(), datetime_functions()}) {
      for (const FunctionSpec& spec : family) {
        t->all.push_back(&spec);
        t->by_name.emplace(spec.name, &spec);  // the first family to claim a name keeps it
      }
    }
    return t;
  }();
  return t;
}

}  // namespace

// The lookup matches the name exactly and returns null for an unknown name.
const FunctionSpec* find_function(std::string_view upper_name) {
  const auto& by_name = table().by_name;
  const auto it = by_name.find(upper_name);
  return it == by_name.end() ? nullptr : it->second;
}

// Specs appear in family order, the order the table was filled, and include any whose name an
// earlier family already claimed.
std::span<const FunctionSpec* const> all_functions() { return table().all; }

Value eval_arg(Evaluator& evaluator, const Expr& arg) { return evaluator.eval(arg); }

// An error value passes through unchanged, and a value with no number gives the Value error.
std::expected<double, ErrorKind> number_arg(Evaluator& evaluator, const Expr& arg) {
  const Value value = evaluator.eval(arg);
  if (value.is_error()) return std::unexpected(value.as_error());
  if (const auto n = value.to_number()) return *n;
  return std::unexpected(ErrorKind::Value);
}

std::string text_arg(Evaluator& evaluator, const Expr& arg) { return evaluator.eval(arg).to_text(); }

}  // namespace tabrin::formula
