// Formula text: parse it, then evaluate it on a small sheet of numbers, texts, booleans, errors
// and formulas that refer to it. Nothing may crash, and no text result may exceed the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formula/evaluator.hpp"
#include "formula/expr.hpp"
#include "formula/text_ops.hpp"
#include "model/text.hpp"

using namespace tabrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A raw cell input holds at most 32,768 bytes.
  if (size > 32768) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view body = text.starts_with('=') ? text.substr(1) : text;
  (void)formula::parse_formula(body);

  formula::RawInputs inputs;
  const auto put = [&](std::uint32_t col, std::uint32_t row, std::string raw) {
    inputs[model::CellPos{col, row}] = std::move(raw);
  };
  put(0, 0, "1");
  put(0, 1, "2.5");
  put(0, 2, "-3");
  put(1, 0, "apple");
  put(1, 1, "TRUE");
  put(1, 2, "=1/0");
  put(2, 0, "héllo wörld");
  put(2, 1, "45356.75");
  put(2, 2, "=A1+A2");
  put(3, 3, "=" + std::string(body));        // D4: the fuzzed formula
  put(4, 0, "=D4");                           // E1 and E2 refer to it
  put(4, 1, "=SUM(A1:D4)&D4");
  put(16383, 1048575, "=IFERROR(D4, 0)");   // XFD1048576, inside whole-grid ranges
  const formula::ValueMap values = formula::recalculate(inputs);
  for (const auto& [pos, value] : values) {
    if (value.is_text() && model::code_point_count(value.as_text()) > formula::max_text_length) std::abort();
  }
  return 0;
}
