/*
 * Tests for the formula parser and tokenizer. Each case parses a body with parse_formula and
 * renders the tree through show into a fully bracketed string, or takes the label of the parse
 * error, and compares it with the wanted text. The other tests check several things: builtin names
 * resolve to a function while unknown names still parse, each node's postfix code, corner ordering
 * in reference_rect, the bounds on nesting and input length, and the token kinds that tokenize
 * returns.
 */
#include <gtest/gtest.h>

#include <string>

#include "formula/expr.hpp"
#include "formula/functions.hpp"
#include "formula/tokenizer.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula {
namespace {

// A compact, fully bracketed rendering of a tree, to compare shapes.
std::string show(const Expr& e) {
  // show recurses through left, right and args, and brackets every unary and binary node, so the
  // result shows precedence and associativity directly. For example, "2^3^2" renders as
  // "(2^(3^2))".
  switch (e.kind) {
    // Numbers print through Value's text form rather than as written, so "1e5" shows as 100000 and
    // ".5" as 0.5.
    case ExprKind::Number: return Value::number(e.number).to_text();
    case ExprKind::Text:
      // A Text node can hold an error value, which prints as its bare label without quotes; this
      // is how "Sheet1!A1+1" renders as "(#REF!+1)".
      if (e.text->is_error()) return std::string(label(e.text->as_error()));
      return "\"" + std::string(e.text->as_text()) + "\"";
    case ExprKind::Bool: return e.boolean ? "TRUE" : "FALSE";
    // The rendering carries no '$' markers and uses upper-case letters, so "$A$1+$b2" and "A1+B2"
    // have the same shape.
    case ExprKind::CellRef: return model::cell_ref_text(e.c0, e.r0);
    // Corners print in the order they were written: "B2:A1" stays "B2:A1" here, and only
    // reference_rect orders them.
    case ExprKind::Range: return model::cell_ref_text(e.c0, e.r0) + ":" + model::cell_ref_text(e.c1, e.r1);
    case ExprKind::Unary: return std::string("(") + e.sign + show(*e.left) + ")";
    case ExprKind::Binary:
      // Percent has no node kind of its own. It shows as a binary division by 100, so "5%%"
      // renders as "((5/100)/100)".
      return "(" + show(*e.left) + std::string(operator_text(e.op)) + show(*e.right) + ")";
    case ExprKind::Call: {
      std::string out = std::string(e.name()) + "(";
      for (std::size_t i = 0; i < e.args().size(); ++i) out += (i ? "," : "") + show(*e.args()[i]);
      return out + ")";
    }
  }
  // Reached only when kind matches none of the cases above.
  return "?";
}

// A failed parse becomes its error label, so a single string compares both trees and failures. For
// example, "1+" gives "#ERROR!".
std::string parse_shape(const std::string& body) {
  const auto parsed = parse_formula(body);
  if (!parsed) return std::string(label(parsed.error()));
  return show((*parsed)->root());
}

TEST(ParseFormula, TreesAndErrors) {
  const struct {
    const char* body;
    const char* want;
  } cases[] = {
      {"1+2*3", "(1+(2*3))"},
      {"(1+2)*3", "((1+2)*3)"},
      {"2^3^2", "(2^(3^2))"},
      {"-2^2", "(-(2^2))"},
      {"2*-3", "(2*(-3))"},
      {"--5", "(-(-5))"},
      {"+A1", "(+A1)"},
      {"50%", "(50/100)"},
      {"5%%", "((5/100)/100)"},
      {"-50%", "(-(50/100))"},
      {"A1%", "(A1/100)"},
      {"1/0%", "(1/(0/100))"},
      {"2^-1", "(2^(-1))"},
      {"2^3%", "(2^(3/100))"},
      {"2%^3", "((2/100)^3)"},
      {"2^-3*4", "((2^(-3))*4)"},
      {"1-2-3", "((1-2)-3)"},
      {"1<2=TRUE", "((1<2)=TRUE)"},
      {"1<2<3", "((1<2)<3)"},
      {"1&2+3", "(1&(2+3))"},
      {"1<>2", "(1<>2)"},
      {"1<=2", "(1<=2)"},
      {"1>=2", "(1>=2)"},
      {"sum(a1:b2)", "SUM(A1:B2)"},
      {"B2:A1", "B2:A1"},
      {"$A$1+$b2", "(A1+B2)"},
      {"true", "TRUE"},
      {"True()", "TRUE()"},
      {"SUM()", "SUM()"},
      {"IF(A1>0,\"yes\",\"\")", "IF((A1>0),\"yes\",\"\")"},
      {"Sheet1", "SHEET1"},
      {"XFE1", "XFE1"},
      {"1e5", "100000"},
      {".5", "0.5"},
      {" 1 + 2 ", "(1+2)"},
      {"(((1)))", "1"},
      {"\"a\"&\"b\"", "(\"a\"&\"b\")"},
      {"\"\u00e9\"&1", "(\"\u00e9\"&1)"},
      {"1+\u20032", "(1+2)"},
      {"1\x0b+\t2", "(1+2)"},
      {"\"\xff\"", "\"\xef\xbf\xbd\""},  // an invalid byte in a literal reads as U+FFFD
      {"=1", "#ERROR!"},
      {"1\x1c+2", "#ERROR!"},
      // failures
      {"", "#ERROR!"},
      {"   ", "#ERROR!"},
      {"\"open", "#ERROR!"},
      // Another sheet's reference is a reference error (formulas reach their own sheet only).
      {"Sheet1!A1+1", "(#REF!+1)"},
      {"SUM(Data!B2:B4)", "SUM(#REF!)"},
      {"'My Data'!A1*2", "(#REF!*2)"},
      {"'It''s'!$A$1:b2&\"x\"", "(#REF!&\"x\")"},
      {"Data!A1:Data!B2+1", "(#REF!+1)"},
      {"-Data!A1 : B2", "(-#REF!)"},
      {"+_x.y!C3", "(+#REF!)"},
      {"Donn\u00e9es!A1+1", "(#REF!+1)"},
      {"Data!", "#ERROR!"},
      {"Data!+1", "#ERROR!"},
      {"'open!A1", "#ERROR!"},
      {"''!A1", "#ERROR!"},
      {"1!A1", "#ERROR!"},
      {"A1:", "#REF!"},
      {"A1:5", "#REF!"},
      {"A1:foo", "#REF!"},
      {"foo:A1", "#REF!"},
      {"XYZ", "#NAME?"},
      {"A0", "#NAME?"},
      {"A1.B2", "#NAME?"},
      {"foo+(", "#NAME?"},
      {"(1/0)+XYZ", "#NAME?"},
      {"1e", "#ERROR!"},
      {"1.2.3", "#ERROR!"},
      {"1 2", "#ERROR!"},
      {"A1)", "#ERROR!"},
      {"(1))", "#ERROR!"},
      {"(1", "#ERROR!"},
      {"1+", "#ERROR!"},
      {"*1", "#ERROR!"},
      {"()", "#ERROR!"},
      {"(1,2)", "#ERROR!"},
      {"1,2", "#ERROR!"},
      {"SUM(1,,2)", "#ERROR!"},
      {"SUM(,1)", "#ERROR!"},
      {"SUM(1,)", "#ERROR!"},
      {"SUM(1", "#ERROR!"},
      {"\"a\"\"b\"", "#ERROR!"},
      {"A1:B2:C3", "#ERROR!"},
      {"1#", "#ERROR!"},
      {"{1}", "#ERROR!"},
      {"é", "#ERROR!"},
      {"TRUE:A1", "#ERROR!"},
  };
  for (const auto& c : cases) {
    // The leading "=" in the failure message only marks the body. A body that itself starts with
    // '=' is a parse error, as the "=1" case shows.
    EXPECT_EQ(parse_shape(c.body), c.want) << "=" << c.body;
    // Bodies of ASCII only take a byte tokenizer; a trailing no-break space (white space, so
    // the same formula) sends them through the code-point tokenizer, which must agree.
    EXPECT_EQ(parse_shape(std::string(c.body) + "\u00a0"), c.want) << "=" << c.body << " + U+00A0";
  }
}

TEST(ParseFormula, ResolvesBuiltinsButLeavesUnknownNames) {
  const auto known = parse_formula("sum(1)");
  ASSERT_TRUE(known);
  // Builtins are looked up without regard to case: "sum" resolves to the entry named "SUM".
  ASSERT_NE((*known)->root().function, nullptr);
  EXPECT_EQ((*known)->root().function->name, "SUM");
  const auto unknown = parse_formula("FOO(1)");
  ASSERT_TRUE(unknown);  // unknown names fail only when evaluated
  EXPECT_EQ((*unknown)->root().function, nullptr);
}

// The evaluator runs a node's code straight through: operands before their operator, the
// arguments of a call outside its code, each argument's own code contiguous.
TEST(ParseFormula, CodeIsPostfixPerEvaluationRoot) {
  // Each step of a code sequence is itself an Expr, so show prints every step as its whole
  // subtree. In "1+2*-A1", the right operand's code is a contiguous run inside the root's code.
  const auto kinds = [](const Expr& e) {
    std::string out;
    for (const Expr& step : e.code()) out += show(step) + " ";
    return out;
  };
  const auto arith = parse_formula("1+2*-A1");
  ASSERT_TRUE(arith);
  EXPECT_EQ(kinds((*arith)->root()), "1 2 A1 (-A1) (2*(-A1)) (1+(2*(-A1))) ");
  EXPECT_EQ(kinds(*(*arith)->root().right), "2 A1 (-A1) (2*(-A1)) ");
  const auto call = parse_formula("IF(A1>0,SUM(B1:B3)%,\"x\")&1");
  ASSERT_TRUE(call);
  const Expr& root = (*call)->root();
  // The IF call stays a single step in the root's code. Its three arguments each have their own
  // code, and inside argument 1 the SUM call in turn keeps B1:B3 in separate code.
  EXPECT_EQ(kinds(root), "IF((A1>0),(SUM(B1:B3)/100),\"x\") 1 (IF((A1>0),(SUM(B1:B3)/100),\"x\")&1) ");
  ASSERT_EQ(root.left->args().size(), 3u);
  EXPECT_EQ(kinds(*root.left->args()[0]), "A1 0 (A1>0) ");
  EXPECT_EQ(kinds(*root.left->args()[1]), "SUM(B1:B3) 100 (SUM(B1:B3)/100) ");
  EXPECT_EQ(kinds(*root.left->args()[1]->left->args()[0]), "B1:B3 ");
}

TEST(ParseFormula, ReferenceRectOrdersCorners) {
  const auto parsed = parse_formula("B3:A1");
  ASSERT_TRUE(parsed);
  // Rect reads as {first column, first row, last column, last row}, zero-based and ordered. For
  // "B3:A1", columns 1 and 0 and rows 2 and 0 give {0, 0, 1, 2}.
  EXPECT_EQ(reference_rect((*parsed)->root()), (Rect{0, 0, 1, 2}));
  EXPECT_EQ(reference_rect((*parse_formula("C4"))->root()), (Rect{2, 3, 2, 3}));
  EXPECT_EQ(reference_rect((*parse_formula("1+1"))->root()), std::nullopt);
}

TEST(ParseFormula, DeepNestingNeverCrashes) {
  // Operators nest without limit; the input limit is 32,768 bytes.
  const std::string minus(32767, '-');
  // 32,767 signs plus "1" make exactly 32,768 bytes, which is the limit itself.
  const auto signs = parse_formula(minus + "1");
  ASSERT_TRUE(signs);
  // 16,383 opening brackets, the digit and 16,383 closing brackets total 32,767 bytes.
  std::string parens(16383, '(');
  parens += "1" + std::string(16383, ')');
  EXPECT_EQ(parse_shape(parens), "1");
  std::string chain = "1";
  while (chain.size() < 32760) chain += "+1";
  EXPECT_TRUE(parse_formula(chain));
  std::string powers = "2";
  while (powers.size() < 32760) powers += "^1";
  EXPECT_TRUE(parse_formula(powers));
  // Calls nest up to a bound and are refused beyond it.
  std::string calls;
  // kMaxCallNesting calls, nested to exactly the bound, must parse. Wrapping them in one more SUM
  // must fail.
  for (std::size_t i = 0; i < kMaxCallNesting; ++i) calls += "SUM(";
  calls += "1" + std::string(kMaxCallNesting, ')');
  EXPECT_TRUE(parse_formula(calls));
  EXPECT_EQ(parse_shape("SUM(" + calls + ")"), "#ERROR!");
  std::string deep_calls;
  // 8,000 "ABS(" plus the digit and the closers make 40,001 bytes, beyond the stated input limit.
  // Any check that runs first refuses it.
  for (int i = 0; i < 8000; ++i) deep_calls += "ABS(";
  EXPECT_EQ(parse_shape(deep_calls + "1" + std::string(8000, ')')), "#ERROR!");
}

TEST(Tokenize, KindsAndFailures) {
  // The body yields six tokens: A1, <=, the string, <>, 1.5e+2 (read as 150), and a separate '%'
  // token.
  const auto tokens = tokenize("A1<=\"x y\"<>1.5e+2%");
  ASSERT_TRUE(tokens);
  ASSERT_EQ(tokens->size(), 6u);
  EXPECT_EQ((*tokens)[0].kind, TokenKind::Ident);
  EXPECT_EQ((*tokens)[1].kind, TokenKind::Le);
  EXPECT_EQ((*tokens)[2].text, "x y");
  EXPECT_EQ((*tokens)[3].kind, TokenKind::Ne);
  EXPECT_EQ((*tokens)[4].number, 150);
  EXPECT_EQ((*tokens)[5].op, '%');
  // An exponent with no digits after its sign fails, and ';' is not a token character. The
  // tokenizer accepts '.', '_' and '$' after a letter.
  EXPECT_FALSE(tokenize("1e+"));
  EXPECT_FALSE(tokenize("a;b"));
  EXPECT_TRUE(tokenize("x.y_z$"));
}

}  // namespace
}  // namespace tabrin::formula
