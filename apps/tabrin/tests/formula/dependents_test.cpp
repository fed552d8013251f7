// Recalculating only what an edit affects: for every kind of reference (cells, ranges, whole
// columns, arguments of nested calls, cycles, formulas that change what they read), the values
// after a run of edits must be exactly those of a full recalculation, and an edit far from
// everything else must touch only its own cell and its readers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formula/dependents.hpp"
#include "formula/evaluator.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula {
namespace {

using Edit = std::pair<std::string, std::string>;  // A1 reference, new raw input ("" clears)

// Dereferences the parse result without a check, so every reference passed in must be well-formed
// A1 text.
model::CellPos at(const std::string& ref) { return *model::parse_cell_ref(ref); }

// A later pair for the same cell overwrites an earlier one.
RawInputs sheet(const std::vector<Edit>& cells) {
  RawInputs inputs;
  for (const auto& [ref, raw] : cells) inputs[at(ref)] = raw;
  return inputs;
}

TEST(Dependents, RecalculatingTheAffectedCellsMatchesAFullRecalculation) {
  std::vector<Edit> chain{{"A1", "1"}};
  // A2 to A200 each add 1 to the cell above, so A200 starts at 200 and an edit to A1 must reach
  // all 199 readers.
  for (int r = 2; r <= 200; ++r) chain.push_back({"A" + std::to_string(r), "=A" + std::to_string(r - 1) + "+1"});
  struct Case {
    const char* name;
    std::vector<Edit> start;
    std::vector<std::vector<Edit>> edits;  // applied one after another
  };
  const std::vector<Case> cases{
      {"a long chain", chain, {{{"A1", "50"}}, {{"A100", "7"}}, {{"A100", "=A99*2"}}}},
      {"a range, edited inside and beside it",
       {{"B1", "1"}, {"B2", "2"}, {"B3", "3"}, {"C1", "=SUM(B1:B3)"}, {"C2", "=C1+B4"}},
       {{{"B2", "20"}}, {{"B4", "5"}}, {{"B3", ""}}, {{"B2", "=B1*10"}}}},
      {"a whole column and a wide row",
       {{"A1", "1"}, {"B1", "=SUM(A:A)"}, {"C1", "=COUNT(1:1)"}, {"A900", "2"}},
       {{{"A5000", "3"}}, {{"Z1", "4"}}, {{"A900", ""}}}},
      {"arguments of nested calls",
       {{"A1", "1"}, {"B1", "2"}, {"B2", "3"}, {"D1", "1"}, {"E1", "x"}, {"D2", "2"}, {"E2", "y"},
        {"F1", "=IF(A1>0,SUM(B1:B2),VLOOKUP(1,D1:E2,2))"}},
       {{{"B2", "30"}}, {{"A1", "-1"}}, {{"E1", "z"}}}},
      {"a formula that changes what it reads",
       {{"A1", "1"}, {"B1", "2"}, {"C1", "=A1"}},
       {{{"C1", "=B1"}}, {{"A1", "10"}}, {{"B1", "20"}}, {{"C1", ""}}, {{"B1", "3"}}}},
      {"cycles made and broken",
       {{"A1", "=B1"}, {"B1", "1"}, {"C1", "=A1+1"}, {"D1", "=IFERROR(E1,5)"}, {"E1", "1"}},
       {{{"B1", "=A1"}}, {{"E1", "=D1+1"}}, {{"B1", "2"}}, {{"E1", "3"}}}},
      {"a cell read before it had input, and formulas that fail to parse",
       {{"A1", "=Z9*2"}, {"B1", "=SUM("}, {"C1", "=B1"}},
       {{{"Z9", "4"}}, {{"B1", "=A1+1"}}, {{"Z9", "=1/0"}}}},
      {"several cells in one edit",
       {{"A1", "1"}, {"A2", "=A1*2"}, {"B1", "=A2+A3"}},
       {{{"A1", "2"}, {"A3", "5"}, {"C3", "=B1"}}}},
  };
  // Each case starts from a full recalculation and then applies its edits one step at a time.
  // After every step, the affected-only result, built on the previous values, must equal a fresh
  // full recalculation.
  for (const auto& c : cases) {
    RawInputs inputs = sheet(c.start);
    ValueMap values = recalculate(inputs);
    Dependents dependents(inputs);
    for (std::size_t step = 0; step < c.edits.size(); ++step) {
      std::vector<model::CellPos> changed;
      for (const auto& [ref, raw] : c.edits[step]) {
        changed.push_back(at(ref));
        // An empty edit removes the input instead of storing "", because a cell with "" as input
        // still appears in the value map as empty, while a cleared cell must be absent.
        if (raw.empty()) {
          inputs.erase(at(ref));
        } else {
          inputs[at(ref)] = raw;
        }
      }
      // The graph is updated before affected() is asked, so a formula that now reads different
      // cells, such as C1 moving from A1 to B1, is found through its new readings.
      dependents.update(inputs, changed);
      values = recalculate_affected(inputs, values, dependents.affected(changed));
      EXPECT_TRUE(values == recalculate(inputs)) << c.name << ", edit " << step + 1;
    }
  }
}

// Each row r holds a number in A, twice that number in B, and in C the SUM of A and B on the same
// row; D1 holds TODAY(), which reads no cell.
TEST(Dependents, AnEditReachesOnlyItsReaders) {
  RawInputs inputs;
  for (std::uint32_t r = 0; r < 1000; ++r) {
    inputs[{0, r}] = std::to_string(r);
    inputs[{1, r}] = "=A" + std::to_string(r + 1) + "*2";
    inputs[{2, r}] = "=SUM(A" + std::to_string(r + 1) + ":B" + std::to_string(r + 1) + ")";
  }
  inputs[{3, 0}] = "=TODAY()";
  const Dependents dependents(inputs);
  const std::vector<model::CellPos> changed{at("A500")};
  // D1 reads nothing yet is in the affected set, and it is listed first; C501 is not included
  // because no cell reads A500 outside row 500.
  const std::vector<model::CellPos> expected{at("D1"), at("A500"), at("B500"), at("C500")};
  EXPECT_EQ(dependents.affected(changed), expected);
  // readers gives only the direct readers of the given cells, not the cells themselves: A500 is
  // read by B500 and C500, and B501 only by C501.
  const std::vector<model::CellPos> direct{at("B500"), at("C500"), at("C501")};
  const std::vector<model::CellPos> read{at("A500"), at("B501")};
  EXPECT_EQ(dependents.readers(read), direct);
}

}  // namespace
}  // namespace tabrin::formula
