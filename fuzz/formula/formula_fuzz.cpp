// Formula text from anywhere (typed, pasted, imported): the input is split into up to four cell
// inputs of column A, which are parsed, evaluated together (so references and cycles between
// them are exercised) and given a format hint. Nothing may crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formula/evaluator.hpp"
#include "formula/format_hint.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 32768) return 0;  // the raw-input limit of a cell
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tabrin::formula::RawInputs inputs;
  tabrin::formula::FormatMap formats;
  std::size_t start = 0;
  for (std::uint32_t row = 0; row < 4 && start <= text.size(); ++row) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view cell = text.substr(start, end - start);
    inputs[{0, row}] = std::string(cell);
    formats[{1, row}] = tabrin::model::CellFormat::percent();
    if (!cell.empty() && cell.front() == '=') {
      (void)tabrin::formula::infer_format_hint(cell.substr(1), formats);
    }
    start = end + 1;
  }
  tabrin::formula::FormulaCache cache;
  const auto values = tabrin::formula::recalculate(inputs, cache);
  for (const auto& [pos, value] : values) (void)value.to_text();
  return 0;
}
