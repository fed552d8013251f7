/*
 * Prepares cell data for exchange with workbook files. sheet_grid recalculates a sheet's formulas
 * on a private cache, gives formula cells without an explicit format an inferred one, and hands
 * raw inputs, formats and computed values to doc::dense_rows. cell_from_data maps a cell read from
 * a file to input text plus the format it implies. xml_safe_text and append_xml_text keep text
 * writable as XML, either dropping what XML cannot carry or escaping it as _xHHHH_, and
 * cell_number decides whether a cell counts as a number. The message helpers word the import
 * limits.
 */
#include "interchange/sheet.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "formula/evaluator.hpp"
#include "formula/format_hint.hpp"
#include "model/cell_ref.hpp"
#include "model/number_format.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"
#include "model/typed_input.hpp"

namespace tabrin::interchange {

std::string too_many_cells_message() {
  return fmt::format("the workbook contains more than {} populated cells", max_import_cells);
}

std::string outside_grid_message() { return "a cell is outside the supported workbook grid"; }

std::string cell_too_long_message(std::string_view sheet, std::uint32_t col, std::uint32_t row) {
  return fmt::format("cell {} on sheet \"{}\" is longer than the {}-byte limit of a cell", model::cell_ref_text(col, row),
                     sheet, doc::max_raw_bytes);
}

std::string import_sheet_name(std::string_view name) {
  std::size_t pos = 0;
  // Counts characters by decoding them, so the name is cut after max_sheet_name_chars of them, at
  // the end of a decoded sequence rather than at a byte count.
  for (std::size_t n = 0; pos < name.size() && n < doc::max_sheet_name_chars; ++n) (void)model::decode_utf8(name, pos);
  return std::string(name.substr(0, pos));
}

InterchangeSheet sheet_grid(const doc::SheetData& sheet) {
  formula::RawInputs inputs;
  inputs.reserve(sheet.raw.size());
  // The document's coordinates are converted to CellPos, the key the evaluator uses.
  for (const auto& [at, raw] : sheet.raw) inputs.emplace(model::CellPos{at.col, at.row}, raw);
  // A cache of its own: the snapshot runs on the interchange worker and shares nothing.
  formula::FormulaCache cache;
  // Every formula of the sheet is evaluated again here; values holds the results by position.
  const formula::ValueMap values = formula::recalculate(inputs, cache);

  formula::FormatMap explicit_formats;
  explicit_formats.reserve(sheet.formats.size());
  for (const auto& [at, f] : sheet.formats) explicit_formats.emplace(model::CellPos{at.col, at.row}, f);
  std::map<doc::CellCoord, model::CellFormat> formats = sheet.formats;
  for (const auto& [at, raw] : sheet.raw) {
    // Only formula cells, raw text starting with "=", that have no explicit format get a hint,
    // inferred from the text after the "=" and from the explicit formats alone.
    if (raw.empty() || raw.front() != '=' || sheet.formats.contains(at)) continue;
    if (const auto hint = formula::infer_format_hint(std::string_view(raw).substr(1), explicit_formats, cache)) {
      formats.insert_or_assign(at, *hint);
    }
  }
  // The lookup returns a pointer into values, or null for a cell with no computed value; values
  // outlives the dense_rows call that uses it.
  return doc::dense_rows(sheet.name, sheet.raw, formats, [&](doc::CellCoord at) -> const formula::Value* {
    const auto it = values.find(model::CellPos{at.col, at.row});
    return it == values.end() ? nullptr : &it->second;
  });
}

CellText cell_from_data(const CellData& value) {
  using Kind = CellData::Kind;
  switch (value.kind) {
    case Kind::Empty:
      // Empty yields no text, which later writes an empty cell.
      return {std::nullopt, model::CellFormat::general()};
    case Kind::Integer:
      return {std::to_string(value.integer), model::CellFormat::general()};
    case Kind::Float:
      return {model::number_input_text(value.number), model::CellFormat::general()};
    case Kind::Text:
    // ISO date-time and duration text stays text, with the Text format, so it is not read again as
    // a number.
    case Kind::IsoDateTime:
    case Kind::IsoDuration:
      return {value.text, model::CellFormat::text()};
    case Kind::Boolean:
      return {value.boolean ? "TRUE" : "FALSE", model::CellFormat::boolean()};
    case Kind::DateTime:
      // Date-times and durations keep their serial number as input text; only the format makes
      // them a date or a time.
      return {model::number_input_text(value.number), model::CellFormat::date(model::DateFormat::Iso)};
    case Kind::Duration:
      return {model::number_input_text(value.number), model::CellFormat::time(value.time_style)};
    case Kind::Percentage:
      return {model::number_input_text(value.number), model::CellFormat::percent()};
    case Kind::Error: {
      // Indexed by the error's enum value, so this list must stay in the enum's order; it yields
      // "#NA" for the second kind, not the spreadsheet spelling.
      static constexpr std::string_view names[] = {"Div0", "NA", "Name", "Null", "Num", "Ref", "Value", "GettingData"};
      return {"#" + std::string(names[static_cast<std::size_t>(value.error)]), model::CellFormat::text()};
    }
  }
  // Reached only for a kind outside the switch; treated as empty.
  return {std::nullopt, model::CellFormat::general()};
}

CellText cell_from_data(CellData&& value) {
  using Kind = CellData::Kind;
  // Text-like kinds move their text out instead of copying it; every other kind goes through the
  // copying overload.
  if (value.kind == Kind::Text || value.kind == Kind::IsoDateTime || value.kind == Kind::IsoDuration) {
    return {std::move(value.text), model::CellFormat::text()};
  }
  return cell_from_data(std::as_const(value));
}

std::optional<FileErrorKind> file_error_from_label(std::string_view label) {
  // The match is exact and case-sensitive; any other label, such as "#n/a", gives nullopt.
  static constexpr std::pair<std::string_view, FileErrorKind> labels[] = {
      {"#DIV/0!", FileErrorKind::DivZero}, {"#N/A", FileErrorKind::NotAvailable},
      {"#NAME?", FileErrorKind::BadName},  {"#NULL!", FileErrorKind::Null},
      {"#NUM!", FileErrorKind::BadNumber}, {"#REF!", FileErrorKind::BadReference},
      {"#VALUE!", FileErrorKind::BadValue}, {"#GETTING_DATA", FileErrorKind::GettingData},
  };
  for (const auto& [text, kind] : labels) {
    if (text == label) return kind;
  }
  return std::nullopt;
}

std::string xml_safe_text(std::string_view text) {
  // Fast path: plain printable ASCII and well-formed UTF-8 without the excluded characters.
  bool clean = true;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Any byte of 0x80 or above, or a control byte other than tab, line feed and carriage return,
    // sends the text to the slow path.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c >= 0x80) {
      clean = false;
      break;
    }
  }
  if (clean) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // Decodes each character and drops C0 controls other than tab, line feed and carriage return,
  // and U+FFFE and U+FFFF, re-encoding the rest.
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = model::decode_utf8(text, pos);
    if (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') continue;
    if (cp == 0xFFFE || cp == 0xFFFF) continue;
    model::append_utf8(out, cp);
  }
  return out;
}

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether text[i] starts "_xHHHH_", which XLSX readers decode.
bool starts_xlsx_escape(std::string_view text, std::size_t i) {
  // Needs seven characters from i: "_x", four hex digits in either case, and "_".
  return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && is_hex_digit(text[i + 2]) &&
         is_hex_digit(text[i + 3]) && is_hex_digit(text[i + 4]) && is_hex_digit(text[i + 5]) &&
         text[i + 6] == '_';
}

}  // namespace

// Appends text as XML content or an attribute value. In Drop mode an unrepresentable character is
// left out and the result is false; in Escape mode it becomes _xHHHH_ and the result stays true.
bool append_xml_text(std::string& out, std::string_view text, XmlPlace place, XmlUnsafe unsafe) {
  const bool attribute = place == XmlPlace::Attribute;
  const bool escape = unsafe == XmlUnsafe::Escape;
  bool kept_all = true;
  // In Escape mode byte 0x01 becomes "_x0001_".
  const auto unrepresentable = [&](char32_t cp) {
    if (escape)
      out += fmt::format("_x{:04X}_", static_cast<std::uint32_t>(cp));
    else
      kept_all = false;
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      std::size_t next = i;
      const char32_t cp = model::decode_utf8(text, next);
      // Non-characters are unrepresentable; any other non-ASCII sequence is copied as its original
      // bytes.
      if (cp == 0xFFFE || cp == 0xFFFF) {
        unrepresentable(cp);
      } else if (cp == 0xFFFD) {
        model::append_utf8(out, cp);  // also what an invalid sequence reads as
      } else {
        out.append(text.substr(i, next - i));
      }
      i = next;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        // Quotes need escaping only inside an attribute value, which this code always writes
        // between double quotes.
        out += attribute ? "&quot;" : "\"";
        break;
      // Tab and carriage return are always written as references, since XML parsers turn a literal
      // carriage return into a line feed and attribute-value normalization turns literal tabs into
      // spaces.
      case '\t':
        out += "&#9;";
        break;
      case '\r':
        out += "&#13;";
        break;
      // A literal line feed in an attribute is read back as a space, so it is written as a
      // reference there.
      case '\n':
        if (attribute)
          out += "&#10;";
        else
          out.push_back(c);
        break;
      case '_':
        // In Escape mode, an underscore that starts an "_xHHHH_" pattern is escaped itself, so the
        // reader does not decode literal text.
        if (escape && starts_xlsx_escape(text, i))
          out += "_x005F_";
        else
          out.push_back(c);
        break;
      default:
        // Other C0 control bytes are not allowed in XML 1.0, even as references.
        if (byte < 0x20)
          unrepresentable(byte);
        else
          out.push_back(c);
    }
    ++i;
  }
  return kept_all;
}

std::optional<double> cell_number(const InterchangeCell& cell) {
  InterchangeCellView view;
  // The view keeps its default format; only the text and the stored number matter to cell_number.
  if (cell.text) view.text = *cell.text;
  view.number = cell.number;
  return cell_number(view);
}

std::optional<double> cell_number(const InterchangeCellView& cell) {
  if (cell.number) return *cell.number + 0.0;  // -0 + 0 is +0
  if (!cell.text || cell.text->empty()) return std::nullopt;
  const std::string_view t = *cell.text;
  // One leading sign is allowed, and the next character must be a digit or ".", so "-.5" reads as
  // -0.5 while "inf", "-" and "+" give nullopt.
  const std::size_t first = (t.front() == '+' || t.front() == '-') ? 1 : 0;
  if (first >= t.size()) return std::nullopt;
  const char c = t[first];
  if (!(c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;  // no inf or nan spellings
  const auto x = model::parse_decimal(t);
  // Text that parses to a non-finite value, such as an exponent that overflows, is not a number;
  // adding 0.0 turns "-0" into +0.
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return *x + 0.0;
}

}  // namespace tabrin::interchange
