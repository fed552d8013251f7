// Operator-precedence parsing with explicit stacks: the grammar's levels (comparison < "&" <
// "+"/"-" < "*"/"/" < prefix sign < "^" < postfix "%") are binding strengths here, so nesting
// depth never consumes native stack. Tokens are read strictly left to right, so the first failure
// met decides the error kind, as a recursive descent would.
//
// Speed: parsing runs once per distinct formula text, and a sheet may hold a hundred thousand of
// them. A body of plain ASCII is tokenized straight from its bytes into views (no text copies);
// other bodies go through the code-point tokenizer. The finished formula is one allocation sized
// from the tokens; the scratch stacks belong to the thread and keep their capacity.
#include <algorithm>
#include <cstring>
#include <new>

#include "formula/char_cursor.hpp"
#include "formula/expr.hpp"
#include "formula/formula_memory.hpp"
#include "formula/functions.hpp"
#include "formula/sheet_qualifier.hpp"
#include "formula/tokenizer.hpp"
#include "model/cell_ref.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::formula {

std::optional<Rect> reference_rect(const Expr& expr) {
  if (expr.kind == ExprKind::CellRef) return Rect{expr.c0, expr.r0, expr.c0, expr.r0};
  if (expr.kind == ExprKind::Range) {
    return Rect{std::min(expr.c0, expr.c1), std::min(expr.r0, expr.r1), std::max(expr.c0, expr.c1),
                std::max(expr.r0, expr.r1)};
  }
  return std::nullopt;
}

Formula::~Formula() {
  for (std::uint32_t i = 0; i < text_count_; ++i) texts_[i].~Value();
}

void Formula::release() const {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Formula* self = const_cast<Formula*>(this);
    const std::size_t footprint = self->footprint_;
    self->~Formula();
    free_formula_block(self, footprint);
  }
}

namespace {

// A token whose text is a view: into the body, or into the code-point tokenizer's own tokens.
struct Tok {
  TokenKind kind = TokenKind::Number;
  char op = 0;
  double number = 0;
  std::string_view text;
};

// Byte versions of the character classes (a byte of a multi-byte character is in none).
constexpr bool is_digit(char c) { return is_ascii_digit(static_cast<unsigned char>(c)); }
constexpr bool is_letter(char c) { return is_ascii_letter(static_cast<unsigned char>(c)); }
constexpr bool is_ident_char(char c) { return is_identifier_char(static_cast<unsigned char>(c)); }

// Which ASCII characters are Unicode white space, as the code-point tokenizer decides it.
struct AsciiSpace {
  bool table[128] = {};
  AsciiSpace() {
    for (char32_t c = 0; c < 128; ++c) table[c] = model::is_unicode_space(c);
  }
};

bool is_ascii_space(char c) {
  static const AsciiSpace spaces;
  return spaces.table[static_cast<unsigned char>(c)];
}

// The tokens of a body of ASCII characters, exactly as `tokenize` gives them; false where it
// fails.
bool tokenize_ascii(std::string_view body, std::vector<Tok>& out) {
  const char* p = body.data();
  const char* const end = p + body.size();
  while (true) {
    while (p < end && is_ascii_space(*p)) ++p;
    if (p == end) return true;
    const char c = *p;
    Tok t;
    if (is_digit(c) || c == '.') {
      const char* start = p;
      while (p < end && (is_digit(*p) || *p == '.')) ++p;
      if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        while (p < end && is_digit(*p)) ++p;
      }
      const std::string_view text(start, static_cast<std::size_t>(p - start));
      if (text.size() <= 15 && std::all_of(text.begin(), text.end(), is_digit)) {
        // Whole numbers of up to 15 digits are exact doubles.
        std::uint64_t n = 0;
        for (const char d : text) n = n * 10 + static_cast<std::uint64_t>(d - '0');
        t.number = static_cast<double>(n);
      } else {
        const auto number = model::parse_decimal(text);
        if (!number) return false;
        t.number = *number;
      }
      t.kind = TokenKind::Number;
    } else if (c == '"') {
      const char* start = ++p;
      p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
      if (!p) return false;
      t.kind = TokenKind::Text;
      t.text = std::string_view(start, static_cast<std::size_t>(p - start));
      ++p;
    } else if (is_letter(c) || c == '_' || c == '$') {
      const char* start = p;
      while (p < end && is_ident_char(*p)) ++p;
      t.kind = TokenKind::Ident;
      t.text = std::string_view(start, static_cast<std::size_t>(p - start));
      if (p < end && *p == '!') {
        // Another sheet's cell or range: kept in the text, evaluated as "#REF!".
        const std::size_t n = qualified_reference_length(body, static_cast<std::size_t>(start - body.data()));
        if (n == 0) return false;
        p = start + n;
        t.text = "#REF!";
      }
    } else if (c == '\'') {
      const std::size_t n = qualified_reference_length(body, static_cast<std::size_t>(p - body.data()));
      if (n == 0) return false;
      p += n;
      t.kind = TokenKind::Ident;
      t.text = "#REF!";
    } else if (c == '#' && end - p >= 5 && (p[1] | 0x20) == 'r' && (p[2] | 0x20) == 'e' && (p[3] | 0x20) == 'f' &&
               p[4] == '!') {
      // "#REF!" is what a reference to a deleted row or column is rewritten to.
      p += 5;
      t.kind = TokenKind::Ident;
      t.text = "#REF!";
    } else if (is_op_char(static_cast<unsigned char>(c))) {
      ++p;
      t.kind = TokenKind::Op;
      t.op = c;
    } else if (c == '<') {
      ++p;
      t.kind = TokenKind::Lt;
      if (p < end && *p == '=') {
        t.kind = TokenKind::Le;
        ++p;
      } else if (p < end && *p == '>') {
        t.kind = TokenKind::Ne;
        ++p;
      }
    } else if (c == '>') {
      ++p;
      t.kind = TokenKind::Gt;
      if (p < end && *p == '=') {
        t.kind = TokenKind::Ge;
        ++p;
      }
    } else if (c == '=') {
      ++p;
      t.kind = TokenKind::Eq;
    } else {
      return false;
    }
    out.push_back(t);
  }
}

bool equals_upper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// An identifier as an A1 reference (optional "$" before the letters and before the digits, a
// column of at most what 32 bits hold, a row of at least 1), as model::parse_cell_ref reads it;
// identifiers hold no white space, so there is nothing to trim.
std::optional<model::CellPos> cell_ref(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  std::uint32_t col = 0;
  const std::size_t letters = i;
  for (; i < text.size() && is_letter(text[i]); ++i) {
    const auto v = static_cast<std::uint32_t>((text[i] | 0x20) - 'a' + 1);
    if (__builtin_mul_overflow(col, 26u, &col) || __builtin_add_overflow(col, v, &col)) return std::nullopt;
  }
  if (i == letters) return std::nullopt;
  if (i < text.size() && text[i] == '$') ++i;
  if (i == text.size()) return std::nullopt;
  std::uint32_t row = 0;
  for (; i < text.size(); ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    if (__builtin_mul_overflow(row, 10u, &row) ||
        __builtin_add_overflow(row, static_cast<std::uint32_t>(text[i] - '0'), &row)) {
      return std::nullopt;
    }
  }
  if (row < 1) return std::nullopt;
  return model::CellPos{col - 1, row - 1};
}

// Binding strengths of the binary levels; the prefix sign binds at 5 and "^" at 6.
constexpr int kPrefixPrec = 5;
constexpr int kPowerPrec = 6;

std::optional<std::pair<BinaryOp, int>> binary_operator(const Tok& t) {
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

bool is_op(const Tok* t, char op) { return t && t->kind == TokenKind::Op && t->op == op; }

enum class Pending : std::uint8_t { Binary, Prefix, Paren, Call };
struct Entry {
  Pending type;
  int prec = 0;
  BinaryOp op = BinaryOp::Add;
  char sign = 0;
  Expr* call = nullptr;          // Call: the node being built
  std::size_t operand_base = 0;  // Call: operands below this index are not its arguments
};

// Scratch space of one thread's parses; kept between parses so that it stops allocating. The
// tree is built here first and copied into the formula's own allocation in postfix order.
struct Scratch {
  std::vector<Tok> tokens;
  std::vector<Expr*> operands;
  std::vector<Entry> ops;
  std::vector<Expr> nodes;         // reserved before a parse: pointers into it stay valid
  std::vector<Value> texts;        // likewise
  std::vector<const Expr*> args;   // every call's arguments, each call a slice; likewise
  std::string names;               // names of calls to no built-in; likewise
  std::vector<const Expr*> order;  // the nodes in postfix order, root slice first
  std::vector<std::uint32_t> position;  // by scratch node: its place in `order`
  std::vector<const Expr*> roots;
  std::vector<std::pair<const Expr*, bool>> stack;
  std::string upper;
};

}  // namespace

class FormulaBuilder {
 public:
  FormulaBuilder(Scratch& scratch, std::string_view body) : s_(scratch), body_(body) {}
  // The formula of the tokens in s_.tokens; a failure is kept in the formula.
  FormulaPtr build();
  FormulaPtr failed(ErrorKind kind);

 private:
  Expr* node(ExprKind kind) {
    Expr* e = &s_.nodes.emplace_back();
    e->kind = kind;
    return e;
  }
  const Value* text_value(Value value) { return &s_.texts.emplace_back(std::move(value)); }
  std::expected<void, ErrorKind> parse();
  void reduce_top();
  // Reduces while the top is an operator binding at least `prec`.
  void reduce_while(int prec) {
    while (!s_.ops.empty() && (s_.ops.back().type == Pending::Binary || s_.ops.back().type == Pending::Prefix) &&
           s_.ops.back().prec >= prec) {
      reduce_top();
    }
  }
  // Orders the scratch nodes: the root's postfix code, then each call argument's, each slice
  // contiguous; sets every node's code_size.
  void order_nodes(const Expr* root);
  // The formula's one allocation: its fields, body, names, texts, nodes and argument lists.
  FormulaPtr assemble(const Expr* root);

  Scratch& s_;
  std::string_view body_;
};

FormulaPtr FormulaBuilder::failed(ErrorKind kind) {
  constexpr std::size_t align = alignof(Formula);
  const std::size_t total = (sizeof(Formula) + body_.size() + align - 1) / align * align;
  auto* bytes = static_cast<unsigned char*>(allocate_formula_block(total));
  Formula* f = new (bytes) Formula();
  f->footprint_ = static_cast<std::uint32_t>(total);
  char* text = reinterpret_cast<char*>(bytes + sizeof(Formula));
  if (!body_.empty()) std::memcpy(text, body_.data(), body_.size());
  f->body_ = text;
  f->body_size_ = static_cast<std::uint32_t>(body_.size());
  f->error_ = kind;
  return FormulaPtr::adopt(f);
}

FormulaPtr FormulaBuilder::build() {
  const std::vector<Tok>& tokens = s_.tokens;
  if (tokens.empty()) return failed(ErrorKind::Error);
  // Each token makes at most one node, except "%" which makes two and grouping tokens which
  // make none; calls have fewer arguments than there are "(" and "," tokens; names of calls are
  // at most the body's length. The scratch arrays never grow during the parse.
  std::size_t most_nodes = 1;
  std::size_t most_args = 0;
  std::size_t most_texts = 0;
  for (const Tok& t : tokens) {
    if (t.kind == TokenKind::Text || (t.kind == TokenKind::Ident && t.text == "#REF!")) ++most_texts;
    if (t.kind != TokenKind::Op) {
      ++most_nodes;
    } else if (t.op == '%') {
      most_nodes += 2;
    } else if (t.op == '(' || t.op == ',') {
      ++most_args;
    } else if (t.op != ')' && t.op != ':') {
      ++most_nodes;
    }
  }
  s_.nodes.clear();
  s_.texts.clear();
  s_.args.clear();
  s_.names.clear();
  s_.nodes.reserve(most_nodes);
  s_.texts.reserve(most_texts);
  s_.args.reserve(most_args);
  s_.names.reserve(body_.size());
  s_.operands.clear();
  s_.ops.clear();
  if (const auto parsed = parse(); !parsed) return failed(parsed.error());
  const Expr* root = s_.operands.back();
  order_nodes(root);
  return assemble(root);
}

void FormulaBuilder::reduce_top() {
  const Entry entry = s_.ops.back();
  s_.ops.pop_back();
  if (entry.type == Pending::Prefix) {
    Expr* e = node(ExprKind::Unary);
    e->sign = entry.sign;
    e->left = s_.operands.back();
    s_.operands.back() = e;
  } else {
    Expr* e = node(ExprKind::Binary);
    e->op = entry.op;
    e->right = s_.operands.back();
    s_.operands.pop_back();
    e->left = s_.operands.back();
    s_.operands.back() = e;
  }
}

std::expected<void, ErrorKind> FormulaBuilder::parse() {
  const std::vector<Tok>& tokens = s_.tokens;
  std::vector<Expr*>& operands = s_.operands;
  std::vector<Entry>& ops = s_.ops;
  std::size_t pos = 0;
  std::size_t call_depth = 0;
  const auto peek = [&]() -> const Tok* { return pos < tokens.size() ? &tokens[pos] : nullptr; };
  bool expect_operand = true;
  while (true) {
    const Tok* t = peek();
    if (expect_operand) {
      if (!t) return std::unexpected(ErrorKind::Error);
      if (is_op(t, '+') || is_op(t, '-')) {
        ops.push_back({Pending::Prefix, kPrefixPrec, BinaryOp::Add, t->op});
        ++pos;
        continue;
      }
      if (is_op(t, '(')) {
        ops.push_back({Pending::Paren});
        ++pos;
        continue;
      }
      ++pos;
      if (t->kind == TokenKind::Number) {
        Expr* e = node(ExprKind::Number);
        e->number = t->number;
        operands.push_back(e);
      } else if (t->kind == TokenKind::Text) {
        Expr* e = node(ExprKind::Text);
        e->text = text_value(Value::text_of(t->text));
        operands.push_back(e);
      } else if (t->kind == TokenKind::Ident) {
        if (is_op(peek(), '(')) {
          ++pos;
          Expr* call = node(ExprKind::Call);
          std::string& upper = s_.upper;
          upper.assign(t->text);
          for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
          }
          call->function = find_function(upper);
          if (call->function) {
            call->name_data = call->function->name.data();
          } else {
            // Kept as its offset among the scratch names, plus one, until the formula is assembled.
            call->name_data = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(s_.names.size()) + 1);
            s_.names += upper;
          }
          call->name_size = static_cast<std::uint32_t>(upper.size());
          call->arg_data = nullptr;
          call->arg_count = 0;
          if (is_op(peek(), ')')) {
            ++pos;
            operands.push_back(call);
          } else {
            if (++call_depth > kMaxCallNesting) return std::unexpected(ErrorKind::Error);
            ops.push_back({Pending::Call, 0, BinaryOp::Add, 0, call, operands.size()});
            continue;
          }
        } else if (t->text == "#REF!") {
          Expr* e = node(ExprKind::Text);
          e->text = text_value(Value::error(ErrorKind::Ref));
          operands.push_back(e);
        } else if (equals_upper(t->text, "TRUE") || equals_upper(t->text, "FALSE")) {
          Expr* e = node(ExprKind::Bool);
          e->boolean = t->text.size() == 4;
          operands.push_back(e);
        } else if (is_op(peek(), ':')) {
          ++pos;
          const Tok* second = peek();
          if (!second || second->kind != TokenKind::Ident) return std::unexpected(ErrorKind::Ref);
          ++pos;
          const auto a = cell_ref(t->text);
          const auto b = cell_ref(second->text);
          if (!a || !b) return std::unexpected(ErrorKind::Ref);
          Expr* e = node(ExprKind::Range);
          e->c0 = a->col, e->r0 = a->row, e->c1 = b->col, e->r1 = b->row;
          operands.push_back(e);
        } else {
          const auto ref = cell_ref(t->text);
          if (!ref) return std::unexpected(ErrorKind::Name);
          Expr* e = node(ExprKind::CellRef);
          e->c0 = ref->col, e->r0 = ref->row;
          operands.push_back(e);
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
      if (!ops.empty()) return std::unexpected(ErrorKind::Error);  // an unclosed "(" or call
      return {};
    }
    if (is_op(t, '%')) {
      ++pos;
      Expr* hundred = node(ExprKind::Number);
      hundred->number = 100;
      Expr* e = node(ExprKind::Binary);
      e->op = BinaryOp::Divide;
      e->left = operands.back();
      e->right = hundred;
      operands.back() = e;
      continue;
    }
    if (is_op(t, '^')) {
      ++pos;
      // Right-associative and binding tighter than everything pending, so nothing reduces.
      ops.push_back({Pending::Binary, kPowerPrec, BinaryOp::Power});
      expect_operand = true;
      continue;
    }
    if (const auto binary = binary_operator(*t)) {
      ++pos;
      reduce_while(binary->second);
      ops.push_back({Pending::Binary, binary->second, binary->first});
      expect_operand = true;
      continue;
    }
    if (is_op(t, ')') || is_op(t, ',')) {
      reduce_while(0);
      if (ops.empty()) return std::unexpected(ErrorKind::Error);  // nothing open: tokens left over
      ++pos;
      Entry& group = ops.back();
      if (t->op == ',') {
        if (group.type != Pending::Call) return std::unexpected(ErrorKind::Error);
        expect_operand = true;
        continue;
      }
      if (group.type == Pending::Call) {
        Expr* call = group.call;
        const auto first = operands.begin() + static_cast<std::ptrdiff_t>(group.operand_base);
        const std::size_t count = static_cast<std::size_t>(operands.end() - first);
        const std::size_t at = s_.args.size();
        s_.args.insert(s_.args.end(), first, operands.end());
        call->arg_data = s_.args.data() + at;
        call->arg_count = static_cast<std::uint32_t>(count);
        operands.resize(group.operand_base);
        operands.push_back(call);
        --call_depth;
      }
      ops.pop_back();
      continue;  // the group is a complete operand: "%" and "^" may follow
    }
    return std::unexpected(ErrorKind::Error);
  }
}

void FormulaBuilder::order_nodes(const Expr* root) {
  std::vector<const Expr*>& order = s_.order;
  std::vector<std::uint32_t>& position = s_.position;
  std::vector<const Expr*>& roots = s_.roots;
  std::vector<std::pair<const Expr*, bool>>& stack = s_.stack;
  const Expr* const base = s_.nodes.data();
  order.clear();
  position.assign(s_.nodes.size(), 0);
  roots.assign(1, root);
  stack.clear();
  while (!roots.empty()) {
    const Expr* slice_root = roots.back();
    roots.pop_back();
    stack.push_back({slice_root, false});
    while (!stack.empty()) {
      auto [e, children_done] = stack.back();
      stack.pop_back();
      Expr& node = const_cast<Expr&>(*e);  // the builder owns every node it links
      if (!children_done) {
        node.code_size = static_cast<std::uint32_t>(order.size());  // where its slice starts
        stack.push_back({e, true});
        if (e->kind == ExprKind::Binary) {
          stack.push_back({e->right, false});
          stack.push_back({e->left, false});
        } else if (e->kind == ExprKind::Unary) {
          stack.push_back({e->left, false});
        }
        continue;
      }
      position[static_cast<std::size_t>(e - base)] = static_cast<std::uint32_t>(order.size());
      order.push_back(e);
      node.code_size = static_cast<std::uint32_t>(order.size()) - node.code_size;
      if (e->kind == ExprKind::Call) {
        for (std::uint32_t i = e->arg_count; i-- > 0;) roots.push_back(e->arg_data[i]);
      }
    }
  }
}

FormulaPtr FormulaBuilder::assemble(const Expr* root) {
  static_assert(alignof(Formula) <= alignof(std::max_align_t) && alignof(Expr) <= alignof(std::max_align_t) &&
                alignof(Value) <= alignof(Expr) && sizeof(Value) % alignof(Expr) == 0 &&
                sizeof(Expr) % alignof(const Expr*) == 0);
  const std::vector<const Expr*>& order = s_.order;
  const std::size_t nodes = order.size();
  const std::size_t texts = s_.texts.size();
  const std::size_t args = s_.args.size();
  // The body comes right after the formula's own fields, so that a cache look-up comparing it
  // touches one or two cache lines; the nodes follow in postfix order, then the argument lists.
  constexpr std::size_t align = alignof(Expr);
  const std::size_t head = (sizeof(Formula) + body_.size() + s_.names.size() + align - 1) / align * align;
  const std::size_t total = head + texts * sizeof(Value) + nodes * sizeof(Expr) + args * sizeof(const Expr*);
  auto* bytes = static_cast<unsigned char*>(allocate_formula_block(total));
  Formula* f = new (bytes) Formula();
  f->footprint_ = static_cast<std::uint32_t>(total);
  char* text = reinterpret_cast<char*>(bytes + sizeof(Formula));
  std::memcpy(text, body_.data(), body_.size());
  char* names = text + body_.size();
  if (!s_.names.empty()) std::memcpy(names, s_.names.data(), s_.names.size());
  f->body_ = text;
  f->body_size_ = static_cast<std::uint32_t>(body_.size());
  Value* values = reinterpret_cast<Value*>(bytes + head);
  for (Value& v : s_.texts) new (&values[f->text_count_++]) Value(std::move(v));
  f->texts_ = values;
  Expr* out = reinterpret_cast<Expr*>(bytes + head + texts * sizeof(Value));
  const Expr** arg_out = reinterpret_cast<const Expr**>(bytes + head + texts * sizeof(Value) + nodes * sizeof(Expr));
  const Expr* const base = s_.nodes.data();
  const auto moved = [&](const Expr* e) { return out + s_.position[static_cast<std::size_t>(e - base)]; };
  std::size_t arg_at = 0;
  for (std::size_t k = 0; k < nodes; ++k) {
    Expr& e = out[k];
    e = *order[k];
    switch (e.kind) {
      case ExprKind::Text: e.text = values + (e.text - s_.texts.data()); break;
      case ExprKind::Unary: e.left = moved(e.left); break;
      case ExprKind::Binary:
        e.left = moved(e.left);
        e.right = moved(e.right);
        break;
      case ExprKind::Call: {
        const Expr* const* from = e.arg_data;
        for (std::uint32_t i = 0; i < e.arg_count; ++i) arg_out[arg_at + i] = moved(from[i]);
        e.arg_data = e.arg_count ? arg_out + arg_at : nullptr;
        arg_at += e.arg_count;
        if (!e.function) e.name_data = names + (reinterpret_cast<std::uintptr_t>(e.name_data) - 1);
        break;
      }
      default: break;
    }
  }
  f->nodes_ = out;
  f->root_ = moved(root);
  s_.texts.clear();
  return FormulaPtr::adopt(f);
}

FormulaPtr parse_formula_entry(std::string_view body) {
  thread_local Scratch scratch;
  scratch.tokens.clear();
  FormulaBuilder builder(scratch, body);
  const bool ascii = std::none_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (ascii) {
    if (!tokenize_ascii(body, scratch.tokens)) return builder.failed(ErrorKind::Error);
    return builder.build();
  }
  // Other characters: the code-point tokenizer (white space beyond ASCII, literals re-encoded).
  const auto tokens = tokenize(body);
  if (!tokens) return builder.failed(ErrorKind::Error);
  for (const Token& token : *tokens) scratch.tokens.push_back({token.kind, token.op, token.number, token.text});
  return builder.build();
}

std::expected<FormulaPtr, ErrorKind> parse_formula(std::string_view body) {
  FormulaPtr parsed = parse_formula_entry(body);
  if (!parsed->ok()) return std::unexpected(parsed->error());
  return parsed;
}

}  // namespace tabrin::formula
