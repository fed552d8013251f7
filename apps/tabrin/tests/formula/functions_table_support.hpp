// Table tests of built-in functions: each row is the cells of a small sheet, a formula and the
// value it must give. The formula is placed outside every range the tests use.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "formula/evaluator.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula::testing {

using Cells = std::vector<std::pair<std::string, std::string>>;

struct Row {
  Cells cells;
  std::string formula;  // with its leading "="
  Value expected;       // a NaN number expects any NaN
};

inline Value N(double x) { return Value::number(x); }
inline Value T(const char* s) { return Value::text(s); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value E(ErrorKind k) { return Value::error(k); }
inline Value NaN() { return Value::number(std::nan("")); }
inline Value Empty() { return Value::empty(); }

// Column 20,000 lies beyond XFD, the last column any test range reaches.
inline constexpr std::uint32_t kFormulaCol = 20000;

inline Value evaluate(const Cells& cells, const std::string& formula) {
  RawInputs inputs;
  for (const auto& [ref, raw] : cells) {
    const auto pos = model::parse_cell_ref(ref);
    EXPECT_TRUE(pos.has_value()) << ref;
    if (pos) inputs[*pos] = raw;
  }
  inputs[model::CellPos{kFormulaCol, 0}] = formula;
  Evaluator ev(inputs);
  return ev.eval_cell(kFormulaCol, 0);
}

inline std::string describe(const Value& v) {
  static constexpr const char* tags[] = {"Empty", "Number", "Text", "Bool", "Error"};
  std::string out = tags[static_cast<int>(v.tag())];
  out += " ";
  if (v.is_number()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v.as_number());
    out += buf;
  } else {
    out += v.to_text();
  }
  return out;
}

inline void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const Value got = evaluate(row.cells, row.formula);
    const bool same = row.expected.is_number() && got.is_number() && std::isnan(row.expected.as_number())
                          ? std::isnan(got.as_number())
                          : got == row.expected;
    EXPECT_TRUE(same) << row.formula << "\n  expected " << describe(row.expected) << "\n  got      "
                      << describe(got);
  }
}

}  // namespace tabrin::formula::testing
