#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "formula/evaluator.hpp"
#include "formula/functions.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula {
namespace {

RawInputs sheet(std::initializer_list<std::pair<const char*, const char*>> cells) {
  RawInputs inputs;
  for (const auto& [ref, raw] : cells) inputs[*model::parse_cell_ref(ref)] = raw;
  return inputs;
}

std::string shown(const ValueMap& values, const char* ref) {
  const auto it = values.find(*model::parse_cell_ref(ref));
  if (it == values.end()) return "<absent>";
  if (it->second.is_empty()) return "<empty>";
  if (it->second.is_text()) return "'" + it->second.to_text();
  return it->second.to_text();
}

// One formula in A1 over a small fixed sheet.
std::string eval_in_fixture(const std::string& formula) {
  RawInputs inputs = sheet({{"B1", "1"}, {"B2", "2"}, {"B3", "3"}, {"C1", "3"}, {"C2", "word"},
                            {"C3", "TRUE"}, {"D1", " =1"}, {"D2", ""}, {"E1", "=1/0"}});
  inputs[{0, 0}] = formula;
  return shown(recalculate(inputs), "A1");
}

TEST(Evaluator, OperatorsReferencesAndErrors) {
  const struct {
    const char* formula;
    const char* want;
  } cases[] = {
      {"=1+2*3", "7"},
      {"=(1+2)*3", "9"},
      {"=2^3^2", "512"},
      {"=-2^2", "-4"},
      {"=2*-3", "-6"},
      {"=--5", "5"},
      {"=50%", "0.5"},
      {"=B2%", "0.02"},
      {"=1/0%", "#DIV/0!"},
      {"=1<2=TRUE", "TRUE"},
      {"=+TRUE", "1"},
      {"=+B1", "1"},
      {"=-\"abc\"", "#VALUE!"},
      {"=-C2", "#VALUE!"},
      {"=-\"3\"", "-3"},
      {"=Z9", "<empty>"},
      {"=Z9+1", "1"},
      {"=Z9&\"x\"", "'x"},
      {"=TRUE&Z9", "'TRUE"},
      {"=1&2", "'12"},
      {"=XFE1", "<empty>"},
      {"=Sheet1", "<empty>"},
      {"=D1", "' =1"},
      {"=D2", "<empty>"},
      {"=B1:B2", "#VALUE!"},
      {"=SUM(B1:B3)", "6"},
      {"=SUM(B3:B1)", "6"},
      {"=SUM(B1:C3)", "10"},  // the text "word" is skipped, TRUE counts as 1
      {"=SUM((B1:B2))", "3"},  // parentheses leave no node: the argument is the range itself
      {"=SUM(\"5\",1)", "1"},
      {"=SUM(B1:B3,E1)", "#DIV/0!"},
      {"=SUM()", "0"},
      {"=sum(1)", "1"},
      {"=C2+1", "#VALUE!"},
      {"=\"3\"+1", "4"},
      {"=TRUE+TRUE", "2"},
      {"=1/0", "#DIV/0!"},
      {"=1/(1-1)", "#DIV/0!"},
      {"=1/-0", "#DIV/0!"},
      {"=(1/0)+FOO(1)", "#DIV/0!"},
      {"=FOO(1)+(1/0)", "#NAME?"},
      {"=(1/0)+XYZ", "#NAME?"},
      {"=FOO(1)", "#NAME?"},
      {"=IF()", "#ERROR!"},
      {"=IF(1)", "#ERROR!"},
      {"=IF(1/0,1,2)", "#DIV/0!"},
      {"=IF(0,1)", "FALSE"},
      {"=IF(Z9,1,2)", "2"},
      {"=IF(\"yes\",1,2)", "1"},
      {"=IF(TRUE,1,1/0)", "1"},
      {"=IF(B1>0,\"pos\",\"neg\")", "'pos"},
      {"=1E308*10", "∞"},
      {"=(-8)^(1/3)", "#NUM!"},
      {"=\"a\"<\"B\"", "FALSE"},
      {"=Z9=0", "TRUE"},
      {"=", "#ERROR!"},
      {"=\"open", "#ERROR!"},
      {"=A1:", "#REF!"},
      {"=Other!B1", "#REF!"},  // only this sheet's cells are reachable
      {"=IFERROR(SUM('Other sheet'!B1:B3),\"none\")", "'none"},
      {"=1e", "#ERROR!"},
      {"=A1", "#CYCLE!"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_in_fixture(c.formula), c.want) << c.formula;
}

TEST(Evaluator, ArgumentCountsOfKnownFunctions) {
  // Too few or too many arguments to a known function are "#ERROR!" (or the function's own
  // result for too few); an unknown name is "#NAME?" whatever its arguments.
  const struct {
    const char* formula;
    const char* want;
  } cases[] = {
      {"=MOD(1)", "#ERROR!"},
      {"=MOD(1,2,3)", "#ERROR!"},
      {"=MOD(7,4)", "3"},
      {"=CODE()", "#VALUE!"},
      {"=NOSUCHFUNCTION(1)", "#NAME?"},
      {"=NOSUCHFUNCTION()", "#NAME?"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_in_fixture(c.formula), c.want) << c.formula;
  // Every known name has a body: the evaluator calls it without checking.
  for (const FunctionSpec* spec : all_functions()) EXPECT_NE(spec->body, nullptr) << spec->name;
}

TEST(Recalculate, MapHoldsExactlyTheInputs) {
  EXPECT_TRUE(recalculate({}).empty());
  const ValueMap values = recalculate(sheet({{"A1", "1"}, {"B1", "=A1+1"}, {"C2", ""}, {"D1", "=E1"}}));
  EXPECT_EQ(values.size(), 4u);
  EXPECT_EQ(shown(values, "A1"), "1");
  EXPECT_EQ(shown(values, "B1"), "2");
  EXPECT_EQ(shown(values, "C1"), "<absent>");
  EXPECT_EQ(shown(values, "C2"), "<empty>");
  EXPECT_EQ(shown(values, "D1"), "<empty>");
  EXPECT_EQ(shown(values, "E1"), "<absent>");
}

TEST(Recalculate, Cycles) {
  {
    const ValueMap v = recalculate(sheet({{"A1", "=B1+1"}, {"B1", "=A1+1"}, {"C1", "=A1"}}));
    EXPECT_EQ(shown(v, "A1"), "#CYCLE!");
    EXPECT_EQ(shown(v, "B1"), "#CYCLE!");
    EXPECT_EQ(shown(v, "C1"), "#CYCLE!");
  }
  {
    // An untaken branch is never evaluated, so it closes no cycle.
    const ValueMap v = recalculate(sheet({{"A1", "=IF(TRUE,1,A1)"}}));
    EXPECT_EQ(shown(v, "A1"), "1");
  }
  {
    // Row-major order decides an error-absorbing cycle: A1 is reached first, so B1 sees A1 in
    // progress and absorbs "#CYCLE!", and A1 then reads B1's value.
    const ValueMap v = recalculate(sheet({{"A1", "=B1+1"}, {"B1", "=IF(A1=A1,A1,0)"}, {"A2", "=IF(B1,5,6)"}}));
    EXPECT_EQ(shown(v, "B1"), "#CYCLE!");
    EXPECT_EQ(shown(v, "A1"), "#CYCLE!");
    const ValueMap again = recalculate(sheet({{"A1", "=B1+1"}, {"B1", "=IF(A1=A1,A1,0)"}, {"A2", "=IF(B1,5,6)"}}));
    EXPECT_EQ(v, again);
  }
}

TEST(Walker, VisitsOnlyCellsWithInputInRowMajorOrder) {
  const RawInputs inputs = sheet({{"C3", "5"}, {"A1", "1"}, {"B2", "x"}, {"Z1", "9"}, {"B1", ""}, {"A3", "=A1*2"}});
  Evaluator ev(inputs);
  std::vector<std::pair<std::uint64_t, std::string>> seen;
  const auto walk = ev.for_each_cell(Rect{0, 0, 2, 2}, [&](std::uint64_t pos, const Value& v) {
    seen.emplace_back(pos, v.to_text());
    return true;
  });
  const std::vector<std::pair<std::uint64_t, std::string>> want{{0, "1"}, {4, "x"}, {6, "2"}, {8, "5"}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(walk.visited, 4u);
  EXPECT_EQ(walk.empty, 5u);
  EXPECT_FALSE(walk.stopped);
  // One column uses the column index; positions are row offsets.
  seen.clear();
  ev.for_each_cell(Rect{0, 1, 0, 1048575}, [&](std::uint64_t pos, const Value& v) {
    seen.emplace_back(pos, v.to_text());
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::string>>{{1, "2"}}));
  // Stopping early.
  const auto stopped = ev.for_each_cell(Rect{0, 0, 25, 2}, [&](std::uint64_t, const Value&) { return false; });
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.visited, 1u);
}

TEST(Stress, WholeGridRangeOverFewCells) {
  RawInputs inputs = sheet({{"A1", "=SUM(A2:XFD1048576)"}, {"XFD1048576", "4"}, {"C7", "=2*3"}, {"B2", "TRUE"}});
  // The whole 32-bit plane as well: the walk must never touch empty cells one by one.
  inputs[*model::parse_cell_ref("B1")] = "=SUM(A2:MWLQKWU4294967295)";
  const ValueMap v = recalculate(inputs);
  EXPECT_EQ(shown(v, "A1"), "11");
  EXPECT_EQ(shown(v, "B1"), "11");
}

// A column of 1,048,576 formulas, each referring to the cell below: row-major evaluation starts
// at the far end of the chain, so it reaches a million cells deep.
TEST(Stress, MillionCellReferenceChain) {
  constexpr std::uint32_t kRows = 1048576;
  RawInputs inputs;
  inputs.reserve(kRows);
  for (std::uint32_t r = 0; r + 1 < kRows; ++r) inputs[{0, r}] = "=A" + std::to_string(r + 2) + "+1";
  inputs[{0, kRows - 1}] = "1";
  const ValueMap v = recalculate(inputs);
  ASSERT_EQ(v.size(), kRows);
  EXPECT_EQ(v.at({0, 0}), Value::number(kRows));
  EXPECT_EQ(v.at({0, kRows / 2}), Value::number(kRows / 2));
}

// Chains in the other directions, through built-in calls, and a long cycle.
TEST(Stress, LongChainsThroughCallsAndCycles) {
  constexpr std::uint32_t kRows = 65536;
  {
    RawInputs inputs;  // each cell refers to the one above, through SUM
    inputs[{0, 0}] = "1";
    for (std::uint32_t r = 1; r < kRows; ++r) inputs[{0, r}] = "=SUM(A" + std::to_string(r) + ")+1";
    const ValueMap v = recalculate(inputs);
    EXPECT_EQ(v.at({0, kRows - 1}), Value::number(kRows));
  }
  {
    RawInputs inputs;  // one row, each cell refers to the one to its right, through IF
    constexpr std::uint32_t kCols = 16384;
    for (std::uint32_t c = 0; c + 1 < kCols; ++c) {
      inputs[{c, 0}] = "=IF(TRUE," + model::column_letters(c + 1) + "1+1)";
    }
    inputs[{kCols - 1, 0}] = "0";
    const ValueMap v = recalculate(inputs);
    EXPECT_EQ(v.at({0, 0}), Value::number(kCols - 1));
  }
  {
    RawInputs inputs;  // a cycle through every cell: every member ends as "#CYCLE!"
    for (std::uint32_t r = 0; r < kRows; ++r) inputs[{0, r}] = "=A" + std::to_string((r + 1) % kRows + 1);
    const ValueMap v = recalculate(inputs);
    EXPECT_EQ(v.at({0, 0}), Value::error(ErrorKind::Cycle));
    EXPECT_EQ(v.at({0, kRows - 1}), Value::error(ErrorKind::Cycle));
  }
}

TEST(Stress, DeepFormulasEvaluate) {
  RawInputs inputs;
  inputs[{0, 0}] = "=" + std::string(32766, '-') + "1";  // an even count of signs
  std::string sum = "=1";
  while (sum.size() < 32760) sum += "+1";
  inputs[{0, 1}] = sum;
  std::string calls = "=";
  for (std::size_t i = 0; i < kMaxCallNesting; ++i) calls += "SUM(";
  calls += "2" + std::string(kMaxCallNesting, ')');
  inputs[{0, 2}] = calls;
  const ValueMap v = recalculate(inputs);
  EXPECT_EQ(v.at({0, 0}), Value::number(1));
  EXPECT_EQ(v.at({0, 1}), Value::number((32760 - 2) / 2 + 1));
  EXPECT_EQ(v.at({0, 2}), Value::number(2));
}

TEST(FunctionTable, EightyUniqueNamesInFamilyOrder) {
  const auto all = all_functions();
  EXPECT_EQ(all.size(), 80u);
  std::set<std::string_view> names;
  int last_family = 0;
  for (const FunctionSpec* spec : all) {
    EXPECT_TRUE(names.insert(spec->name).second) << spec->name;
    EXPECT_GE(static_cast<int>(spec->family), last_family) << spec->name;
    last_family = static_cast<int>(spec->family);
    EXPECT_EQ(find_function(spec->name), spec);
  }
  EXPECT_EQ(find_function("FOO"), nullptr);
  EXPECT_EQ(find_function("sum"), nullptr);  // names are looked up upper-cased
}

}  // namespace
}  // namespace tabrin::formula
