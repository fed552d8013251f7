// Typed, pasted and imported cell texts reach interpret_input unfiltered. Whatever it returns
// must be stable: a recognised number is stored in a canonical text that reads back as the same
// number, and the format it picks writes and parses back to itself.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/cell_format.hpp"
#include "model/number_format.hpp"
#include "model/typed_input.hpp"

using namespace tabrin::model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Currency currency = Currency::from_byte(data[0] % Currency::count).value_or(Currency::USD);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const InterpretedInput result = interpret_input(text, currency);
  if (CellFormat::parse(CellFormat::to_text(result.format)) != result.format) std::abort();
  const FormatKind kind = result.format.kind;
  const bool numeric = kind == FormatKind::Number || kind == FormatKind::Currency || kind == FormatKind::Percent ||
                       kind == FormatKind::Date || kind == FormatKind::Time;
  if (numeric) {
    const auto x = parse_number_text(result.raw);
    if (!x) std::abort();
    // Tiny negatives are stored as "-0", which reads back as negative zero, written "0".
    if (number_input_text(*x) != result.raw && result.raw != "-0") std::abort();
    // Display must cope with whatever was stored.
    (void)format_currency(*x, currency);
    (void)format_date(*x, DateFormat::Long);
    (void)format_time(*x, TimeFormat::H12);
    (void)format_fixed(*x, 2);
  }
  if (const auto x = parse_number_text(text)) {
    (void)format_general_number(*x);
    (void)number_input_text(*x);
  }
  return 0;
}
