// Operator-precedence parsing with explicit stacks: the grammar's levels (comparison < "&" <
// "+"/"-" < "*"/"/" < prefix sign < "^" < postfix "%") are binding strengths here, so nesting
// depth never consumes native stack. Tokens are read strictly left to right, so the first failure
// met decides the error kind, as a recursive descent would.
#include <algorithm>

#include "formula/expr.hpp"
#include "formula/functions.hpp"
#include "formula/tokenizer.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula {

std::optional<Rect> reference_rect(const Expr& expr) {
  if (expr.kind == ExprKind::CellRef) return Rect{expr.c0, expr.r0, expr.c0, expr.r0};
  if (expr.kind == ExprKind::Range) {
    return Rect{std::min(expr.c0, expr.c1), std::min(expr.r0, expr.r1), std::max(expr.c0, expr.c1),
                std::max(expr.r0, expr.r1)};
  }
  return std::nullopt;
}

namespace {

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Binding strengths of the binary levels; the prefix sign binds at 5 and "^" at 6.
constexpr int kPrefixPrec = 5;
constexpr int kPowerPrec = 6;

std::optional<std::pair<BinaryOp, int>> binary_operator(const Token& t) {
  switch (t.kind) {
    case TokenKind::Eq: return std::pair{BinaryOp::Equal, 1};
    case TokenKind::Ne: return std::pair{BinaryOp::NotEqual, 1};
    case TokenKind::Lt: return std::pair{BinaryOp::Less, 1};
    case TokenKind::Gt: return std::pair{BinaryOp::Greater, 1};
    case TokenKind::Le: return std::pair{BinaryOp::LessEqual, 1};
    case TokenKind::Ge: return std::pair{BinaryOp::GreaterEqual, 1};
    case TokenKind::Op:
      switch (t.op) {
        case '&': return std::pair{BinaryOp::Concat, 2};
        case '+': return std::pair{BinaryOp::Add, 3};
        case '-': return std::pair{BinaryOp::Subtract, 3};
        case '*': return std::pair{BinaryOp::Multiply, 4};
        case '/': return std::pair{BinaryOp::Divide, 4};
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

bool is_op(const Token* t, char op) { return t && t->kind == TokenKind::Op && t->op == op; }

}  // namespace

class FormulaBuilder {
 public:
  std::expected<FormulaPtr, ErrorKind> build(const std::vector<Token>& tokens);

 private:
  enum class Pending : std::uint8_t { Binary, Prefix, Paren, Call };
  struct Entry {
    Pending type;
    int prec = 0;
    BinaryOp op = BinaryOp::Add;
    char sign = 0;
    Expr* call = nullptr;         // Call: the node being built
    std::size_t operand_base = 0;  // Call: operands below this index are not its arguments
  };

  Expr* node(ExprKind kind) {
    Expr& e = formula_->nodes_.emplace_back();
    e.kind = kind;
    return &e;
  }
  // Applies the pending operator on top of the stack to its operands.
  void reduce_top();
  // Reduces while the top is an operator binding at least `prec`.
  void reduce_while(int prec) {
    while (!ops_.empty() && (ops_.back().type == Pending::Binary || ops_.back().type == Pending::Prefix) &&
           ops_.back().prec >= prec) {
      reduce_top();
    }
  }
  void generate_code();

  std::shared_ptr<Formula> formula_;
  std::vector<Expr*> operands_;
  std::vector<Entry> ops_;
};

void FormulaBuilder::reduce_top() {
  const Entry entry = ops_.back();
  ops_.pop_back();
  if (entry.type == Pending::Prefix) {
    Expr* e = node(ExprKind::Unary);
    e->sign = entry.sign;
    e->left = operands_.back();
    operands_.back() = e;
  } else {
    Expr* e = node(ExprKind::Binary);
    e->op = entry.op;
    e->right = operands_.back();
    operands_.pop_back();
    e->left = operands_.back();
    operands_.back() = e;
  }
}

std::expected<FormulaPtr, ErrorKind> FormulaBuilder::build(const std::vector<Token>& tokens) {
  formula_ = std::make_shared<Formula>();
  // Each token makes at most one node, except "%" which makes two and grouping tokens which
  // make none; calls have fewer arguments than there are tokens.
  std::size_t most_nodes = 1;
  for (const Token& t : tokens) {
    if (t.kind != TokenKind::Op) {
      ++most_nodes;
    } else if (t.op == '%') {
      most_nodes += 2;
    } else if (t.op != '(' && t.op != ')' && t.op != ',' && t.op != ':') {
      ++most_nodes;
    }
  }
  formula_->nodes_.reserve(most_nodes);
  std::size_t most_args = 0;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::Op && (t.op == '(' || t.op == ',')) ++most_args;
  }
  formula_->args_.reserve(most_args);
  std::size_t pos = 0;
  std::size_t call_depth = 0;
  const auto peek = [&]() -> const Token* { return pos < tokens.size() ? &tokens[pos] : nullptr; };
  bool expect_operand = true;
  while (true) {
    const Token* t = peek();
    if (expect_operand) {
      if (!t) return std::unexpected(ErrorKind::Error);
      if (is_op(t, '+') || is_op(t, '-')) {
        ops_.push_back({Pending::Prefix, kPrefixPrec, BinaryOp::Add, t->op});
        ++pos;
        continue;
      }
      if (is_op(t, '(')) {
        ops_.push_back({Pending::Paren});
        ++pos;
        continue;
      }
      ++pos;
      if (t->kind == TokenKind::Number) {
        Expr* e = node(ExprKind::Number);
        e->number = t->number;
        operands_.push_back(e);
      } else if (t->kind == TokenKind::Text) {
        Expr* e = node(ExprKind::Text);
        e->text = Value::text(t->text);
        operands_.push_back(e);
      } else if (t->kind == TokenKind::Ident) {
        const std::string upper = ascii_upper(t->text);
        if (is_op(peek(), '(')) {
          ++pos;
          Expr* call = node(ExprKind::Call);
          call->name = upper;
          call->function = find_function(upper);
          if (is_op(peek(), ')')) {
            ++pos;
            operands_.push_back(call);
          } else {
            if (++call_depth > kMaxCallNesting) return std::unexpected(ErrorKind::Error);
            ops_.push_back({Pending::Call, 0, BinaryOp::Add, 0, call, operands_.size()});
            continue;
          }
        } else if (upper == "#REF!") {
          Expr* e = node(ExprKind::Text);
          e->text = Value::error(ErrorKind::Ref);
          operands_.push_back(e);
        } else if (upper == "TRUE" || upper == "FALSE") {
          Expr* e = node(ExprKind::Bool);
          e->boolean = upper == "TRUE";
          operands_.push_back(e);
        } else if (is_op(peek(), ':')) {
          ++pos;
          const Token* second = peek();
          if (!second || second->kind != TokenKind::Ident) return std::unexpected(ErrorKind::Ref);
          ++pos;
          const auto a = model::parse_cell_ref(t->text);
          const auto b = model::parse_cell_ref(second->text);
          if (!a || !b) return std::unexpected(ErrorKind::Ref);
          Expr* e = node(ExprKind::Range);
          e->c0 = a->col, e->r0 = a->row, e->c1 = b->col, e->r1 = b->row;
          operands_.push_back(e);
        } else {
          const auto ref = model::parse_cell_ref(t->text);
          if (!ref) return std::unexpected(ErrorKind::Name);
          Expr* e = node(ExprKind::CellRef);
          e->c0 = ref->col, e->r0 = ref->row;
          operands_.push_back(e);
        }
      } else {
        return std::unexpected(ErrorKind::Error);
      }
      expect_operand = false;
      continue;
    }

    // An operand is complete: postfix "%", "^", a binary operator, a group's end, or the end.
    if (!t) {
      reduce_while(0);
      if (!ops_.empty()) return std::unexpected(ErrorKind::Error);  // an unclosed "(" or call
      break;
    }
    if (is_op(t, '%')) {
      ++pos;
      Expr* hundred = node(ExprKind::Number);
      hundred->number = 100;
      Expr* e = node(ExprKind::Binary);
      e->op = BinaryOp::Divide;
      e->left = operands_.back();
      e->right = hundred;
      operands_.back() = e;
      continue;
    }
    if (is_op(t, '^')) {
      ++pos;
      // Right-associative and binding tighter than everything pending, so nothing reduces.
      ops_.push_back({Pending::Binary, kPowerPrec, BinaryOp::Power});
      expect_operand = true;
      continue;
    }
    if (const auto binary = binary_operator(*t)) {
      ++pos;
      reduce_while(binary->second);
      ops_.push_back({Pending::Binary, binary->second, binary->first});
      expect_operand = true;
      continue;
    }
    if (is_op(t, ')') || is_op(t, ',')) {
      reduce_while(0);
      if (ops_.empty()) return std::unexpected(ErrorKind::Error);  // nothing open: tokens left over
      ++pos;
      Entry& group = ops_.back();
      if (t->op == ',') {
        if (group.type != Pending::Call) return std::unexpected(ErrorKind::Error);
        expect_operand = true;
        continue;
      }
      if (group.type == Pending::Call) {
        Expr* call = group.call;
        std::vector<const Expr*>& pool = formula_->args_;
        const std::size_t first = pool.size();
        pool.insert(pool.end(), operands_.begin() + static_cast<std::ptrdiff_t>(group.operand_base), operands_.end());
        call->args = std::span<const Expr* const>(pool.data() + first, pool.size() - first);
        operands_.resize(group.operand_base);
        operands_.push_back(call);
        --call_depth;
      }
      ops_.pop_back();
      continue;  // the group is a complete operand: "%" and "^" may follow
    }
    return std::unexpected(ErrorKind::Error);
  }
  formula_->root_ = operands_.back();
  generate_code();
  return FormulaPtr(std::move(formula_));
}

// Postfix code for the root and for every call argument, each a contiguous slice; every node's
// slice lies inside the slice of the evaluation root it belongs to.
void FormulaBuilder::generate_code() {
  std::vector<const Expr*>& code = formula_->code_;
  // Every node is emitted exactly once, so this reservation keeps the slices' storage in place.
  code.reserve(formula_->nodes_.size());
  std::vector<const Expr*> roots{formula_->root_};
  std::vector<std::pair<const Expr*, bool>> stack;
  while (!roots.empty()) {
    const Expr* root = roots.back();
    roots.pop_back();
    stack.push_back({root, false});
    while (!stack.empty()) {
      auto [e, children_done] = stack.back();
      stack.pop_back();
      Expr& node = const_cast<Expr&>(*e);  // the builder owns every node it links
      if (!children_done) {
        node.code = std::span<const Expr* const>(code.data() + code.size(), 0);
        stack.push_back({e, true});
        if (e->kind == ExprKind::Binary) {
          stack.push_back({e->right, false});
          stack.push_back({e->left, false});
        } else if (e->kind == ExprKind::Unary) {
          stack.push_back({e->left, false});
        }
        continue;
      }
      code.push_back(e);
      node.code = std::span<const Expr* const>(node.code.data(), code.data() + code.size() - node.code.data());
      if (e->kind == ExprKind::Call) {
        for (const Expr* arg : e->args) roots.push_back(arg);
      }
    }
  }
}

std::expected<FormulaPtr, ErrorKind> parse_formula(std::string_view body) {
  const auto tokens = tokenize(body);
  if (!tokens) return std::unexpected(ErrorKind::Error);
  if (tokens->empty()) return std::unexpected(ErrorKind::Error);
  return FormulaBuilder().build(*tokens);
}

}  // namespace tabrin::formula
