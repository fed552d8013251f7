// Parsed formulas: the expression tree and its owner.
//
// A `Formula` owns all nodes of one tree in one array (one allocation), so that destroying even a
// very deep tree never recurses and parsing costs one allocation per formula. The nodes are in
// postfix order, which the evaluator runs without recursion; a call's arguments are not part of
// the call's code (the built-in function decides which arguments it evaluates), each argument has
// code of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/binary_op.hpp"
#include "formula/value.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula {

struct FunctionSpec;

enum class ExprKind : std::uint8_t { Number, Text, Bool, CellRef, Range, Unary, Binary, Call };

// A rectangle of cells with ordered corners: c0 <= c1 and r0 <= r1, all zero-based.
using Rect = model::CellRect;

// One node, 40 bytes: the fields of each kind share their storage (read only those of the node's
// kind). Nodes are many and evaluation reads them once per recalculation, so their size is what
// a warm recalculation mostly waits for.
struct Expr {
  ExprKind kind = ExprKind::Number;
  char sign = 0;                 // Unary: '+' or '-'
  BinaryOp op = BinaryOp::Add;   // Binary
  bool boolean = false;          // Bool
  // This node's postfix code is the code_size nodes ending with this one: a formula keeps its
  // nodes in postfix order, each evaluation root's code (the formula's root, each call argument)
  // contiguous, so code runs straight through memory.
  std::uint32_t code_size = 0;
  union {
    unsigned char payload_[32] = {};
    struct {
      std::uint32_t c0, r0;  // CellRef: the cell; Range: the corner written first
      std::uint32_t c1, r1;  // Range: the corner written second (not reordered)
    };
    struct {
      const Expr* left;   // Unary: the operand; Binary: the left operand
      const Expr* right;  // Binary: the right operand
    };
    double number;      // Number
    const Value* text;  // Text: the literal as a shared text value (owned by the formula)
    struct {
      const FunctionSpec* function;  // Call: the built-in of that name, null when none
      const Expr* const* arg_data;
      const char* name_data;
      std::uint32_t arg_count;
      std::uint32_t name_size;
    };
  };

  // This node's postfix code, a slice of its formula's nodes.
  std::span<const Expr> code() const { return {this + 1 - code_size, code_size}; }
  // Call: the arguments, unevaluated.
  std::span<const Expr* const> args() const { return {arg_data, arg_count}; }
  // Call: the function name, upper-cased.
  std::string_view name() const { return {name_data, name_size}; }
};
static_assert(sizeof(Expr) == 40);

// The rectangle of a CellRef (one cell) or a Range (corners ordered); none for other nodes.
std::optional<Rect> reference_rect(const Expr& expr);

// One parsed formula body, or the error its parse gave. Immutable once built and shared between
// threads and recalculations. Everything it holds (nodes, argument lists, the body text and the
// names of unknown functions) lives in one allocation with the formula itself.
class Formula {
 public:
  Formula(const Formula&) = delete;
  Formula& operator=(const Formula&) = delete;

  bool ok() const { return root_ != nullptr; }
  // The tree; requires ok().
  const Expr& root() const { return *root_; }
  // The parse failure; meaningful when !ok().
  ErrorKind error() const { return error_; }
  // The body this formula was parsed from.
  std::string_view body() const { return {body_, body_size_}; }
  // Bytes of the formula's one allocation (for prefetching it whole).
  std::size_t footprint() const { return footprint_; }

 private:
  friend class FormulaBuilder;
  friend class FormulaPtr;
  Formula() = default;
  ~Formula();
  void release() const;

  mutable std::atomic<std::uint32_t> refs_{1};
  std::uint32_t text_count_ = 0;
  std::uint32_t body_size_ = 0;
  std::uint32_t footprint_ = 0;
  ErrorKind error_ = ErrorKind::Error;
  Value* texts_ = nullptr;  // the values of the Text nodes
  Expr* nodes_ = nullptr;
  const Expr* root_ = nullptr;
  const char* body_ = nullptr;
};

// Shared ownership of a formula (one reference count inside the formula's own allocation).
class FormulaPtr {
 public:
  FormulaPtr() = default;
  FormulaPtr(std::nullptr_t) {}
  FormulaPtr(const FormulaPtr& other) : p_(other.p_) { retain(); }
  FormulaPtr(FormulaPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  FormulaPtr& operator=(FormulaPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~FormulaPtr() {
    if (p_) p_->release();
  }
  const Formula* get() const { return p_; }
  const Formula& operator*() const { return *p_; }
  const Formula* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const FormulaPtr& a, const FormulaPtr& b) { return a.p_ == b.p_; }

  // Takes over a reference the caller already holds.
  static FormulaPtr adopt(const Formula* f) {
    FormulaPtr p;
    p.p_ = f;
    return p;
  }
  // Gives up this pointer's reference without dropping it (the caller now holds it).
  const Formula* detach() { return std::exchange(p_, nullptr); }
  // Adds a reference to `f` (which must be alive).
  static FormulaPtr share(const Formula* f) {
    FormulaPtr p;
    p.p_ = f;
    p.retain();
    return p;
  }

 private:
  void retain() const {
    if (p_) p_->refs_.fetch_add(1, std::memory_order_relaxed);
  }
  const Formula* p_ = nullptr;
};

// Calls may nest this deep in one formula; deeper nesting is refused with "#ERROR!", so that
// evaluation through built-in functions stays within a small native stack.
inline constexpr std::size_t kMaxCallNesting = 256;

// Parses a formula body (the text after the leading "=") into a tree, or the error the cell shows.
[[nodiscard]] std::expected<FormulaPtr, ErrorKind> parse_formula(std::string_view body);

// The same parse, with a failure kept in the formula (ok() false): what the parse cache stores.
FormulaPtr parse_formula_entry(std::string_view body);

}  // namespace tabrin::formula
