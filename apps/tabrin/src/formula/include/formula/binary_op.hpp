// The binary operators of formulas; their codes are stable.
#pragma once

#include <cstdint>
#include <string_view>

namespace tabrin::formula {

enum class BinaryOp : std::uint8_t {
  Add = 0,           // "+"
  Subtract = 1,      // "-"
  Multiply = 2,      // "*"
  Divide = 3,        // "/"
  Power = 4,         // "^"
  Concat = 5,        // "&"
  Equal = 6,         // "="
  NotEqual = 7,      // "<>"
  Less = 8,          // "<"
  Greater = 9,       // ">"
  LessEqual = 10,    // "<="
  GreaterEqual = 11  // ">="
};

// Relies on the six comparisons holding the highest codes, 6 to 11: any operator given a code
// above GreaterEqual would count as a comparison here.
inline bool is_comparison(BinaryOp op) { return op >= BinaryOp::Equal; }

inline std::string_view operator_text(BinaryOp op) {
  // Indexed by the numeric code, so the entries must stay in code order, and op must be one of the
  // twelve codes 0 to 11.
  constexpr std::string_view texts[] = {"+", "-", "*", "/", "^", "&", "=", "<>", "<", ">", "<=", ">="};
  return texts[static_cast<std::uint8_t>(op)];
}

}  // namespace tabrin::formula
