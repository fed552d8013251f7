// Parsed formulas: the expression tree and its owner.
//
// A `Formula` owns all nodes of one tree in one array, so that destroying even a very deep tree
// never recurses. Each node also knows its slice of the formula's postfix code, which the
// evaluator runs without recursion; a call's arguments are not part of the call's slice (the
// built-in function decides which arguments it evaluates), each argument has a slice of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formula/binary_op.hpp"
#include "formula/value.hpp"

namespace tabrin::formula {

struct FunctionSpec;

enum class ExprKind : std::uint8_t { Number, Text, Bool, CellRef, Range, Unary, Binary, Call };

// A rectangle of cells with ordered corners: c0 <= c1 and r0 <= r1, all zero-based.
struct Rect {
  std::uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  std::uint64_t width() const { return std::uint64_t{c1} - c0 + 1; }
  std::uint64_t height() const { return std::uint64_t{r1} - r0 + 1; }
  // Never overflows: both sides are at most 2^32 - 1 cells.
  std::uint64_t area() const { return width() * height(); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Expr {
  ExprKind kind = ExprKind::Number;
  char sign = 0;                 // Unary: '+' or '-'
  BinaryOp op = BinaryOp::Add;   // Binary
  bool boolean = false;          // Bool
  double number = 0;             // Number
  Value text;                    // Text: the literal as a shared text value
  std::uint32_t c0 = 0, r0 = 0;  // CellRef: the cell; Range: the corner written first
  std::uint32_t c1 = 0, r1 = 0;  // Range: the corner written second (not reordered)
  const Expr* left = nullptr;    // Unary: the operand; Binary: the left operand
  const Expr* right = nullptr;   // Binary: the right operand
  const FunctionSpec* function = nullptr;  // Call: the built-in of that name, null when none
  std::span<const Expr* const> args;       // Call: the arguments, unevaluated
  std::span<const Expr* const> code;       // this node's postfix code, a slice of its formula's
  std::string name;                        // Call: the function name, upper-cased
};

// The rectangle of a CellRef (one cell) or a Range (corners ordered); none for other nodes.
std::optional<Rect> reference_rect(const Expr& expr);

// One parsed formula. Immutable once built; shared between threads and recalculations.
class Formula {
 public:
  const Expr& root() const { return *root_; }

 private:
  friend class FormulaBuilder;
  // Reserved to their final sizes before the first node is linked, so pointers stay valid.
  std::vector<Expr> nodes_;
  std::vector<const Expr*> args_;  // every call's arguments, each call a slice
  std::vector<const Expr*> code_;
  const Expr* root_ = nullptr;
};

using FormulaPtr = std::shared_ptr<const Formula>;

// Calls may nest this deep in one formula; deeper nesting is refused with "#ERROR!", so that
// evaluation through built-in functions stays within a small native stack.
inline constexpr std::size_t kMaxCallNesting = 256;

// Parses a formula body (the text after the leading "=") into a tree, or the error the cell shows.
std::expected<FormulaPtr, ErrorKind> parse_formula(std::string_view body);

}  // namespace tabrin::formula
