#include "interchange/formula_text.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "formula/functions.hpp"
#include "formula/references.hpp"
#include "formula/sheet_qualifier.hpp"
#include "model/cell_ref.hpp"
#include "model/text.hpp"

namespace tabrin::interchange {

namespace {

constexpr std::string_view kRefError = "#REF!";

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Characters of a name (functions, unquoted sheet names); bytes of non-ASCII letters count too.
bool is_name_char(char c) {
  return is_ascii_alpha(c) || is_digit(c) || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[at + i];
    char b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Copies a string literal starting at text[i] == '"' (doubled quotes inside), returns the index
// after it.
std::size_t copy_string_literal(std::string_view text, std::size_t i, std::string& out) {
  out.push_back('"');
  ++i;
  while (i < text.size()) {
    const char c = text[i];
    out.push_back(c);
    ++i;
    if (c == '"') {
      if (i < text.size() && text[i] == '"') {
        out.push_back('"');
        ++i;
      } else {
        break;
      }
    }
  }
  return i;
}

// The sheet name of a qualifier as written: quotes removed ('' inside stands for '), a leading
// "$" (ODS absolute sheet) dropped.
std::string unquote_sheet(std::string_view q) {
  if (!q.empty() && q.front() == '$') q.remove_prefix(1);
  return formula::sheet_from_qualifier(q);
}

bool same_sheet(std::string_view qualifier, std::optional<std::string_view> own) {
  if (!own) return false;
  return model::unicode_lower(unquote_sheet(qualifier)) == model::unicode_lower(*own);
}

// A cell-reference-looking token at text[i]: "$"? letters "$"? digits, or a whole column/row part
// (letters or digits with "$"). Returns its end.
std::size_t ref_token_end(std::string_view text, std::size_t i) {
  std::size_t j = i;
  while (j < text.size() && (text[j] == '$' || is_ascii_alpha(text[j]) || is_digit(text[j]))) ++j;
  return j;
}

// The position of the first `c` in `text` outside '...' quotes, or npos.
std::size_t find_unquoted(std::string_view text, char c, std::size_t from = 0) {
  bool quoted = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\'') quoted = !quoted;  // '' inside a quoted name toggles twice
    else if (!quoted && text[i] == c) return i;
  }
  return std::string_view::npos;
}
std::size_t rfind_unquoted(std::string_view text, char c) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = find_unquoted(text, c); i != std::string_view::npos; i = find_unquoted(text, c, i + 1)) found = i;
  return found;
}

// The inside of an ODS bracketed reference in the program's syntax: each ":"-separated piece is
// "sheet.cell" or ".cell"; this sheet's qualifier is dropped, another sheet's becomes "Name!" on
// the first piece that names it ([$Data.B2:.B4] gives Data!B2:B4).
std::string unwrap_bracket(std::string_view inside, std::optional<std::string_view> own) {
  std::string out;
  std::string previous_sheet;  // the sheet the range's earlier piece named; empty for this one
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = find_unquoted(inside, ':', start);
    const std::string_view piece = inside.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    const std::size_t dot = rfind_unquoted(piece, '.');
    if (dot != std::string_view::npos) {
      const std::string_view qualifier = piece.substr(0, dot);
      std::string sheet = qualifier.empty() || same_sheet(qualifier, own) ? std::string() : unquote_sheet(qualifier);
      if (qualifier.empty() && start > 0) sheet = previous_sheet;  // ".B4" after a sheet: the same sheet
      if (!sheet.empty() && (start == 0 || sheet != previous_sheet)) out += formula::qualifier_for_sheet(sheet);
      previous_sheet = std::move(sheet);
      out += piece.substr(dot + 1);
    } else {
      out += piece;
    }
    if (colon == std::string_view::npos) break;
    out.push_back(':');
    start = colon + 1;
  }
  return out;
}

// The length of a sheet qualifier "Name!" or "'Quoted name'!" starting at text[i], the "!"
// included; 0 when there is none.
std::size_t qualifier_length(std::string_view text, std::size_t i) { return formula::sheet_qualifier_length(text, i); }

bool has_prefix_ci(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && starts_with_ci(name, 0, prefix);
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// The prefixes XLSX ("_xlfn.", "_xlws.", stacked) and ODS ("COM.MICROSOFT.") put on the names of
// functions newer than their formats.
constexpr std::array<std::string_view, 3> kFunctionPrefixes = {"_xlfn.", "_xlws.", "COM.MICROSOFT."};

// The length of the function prefixes `name` starts with.
std::size_t prefix_length(std::string_view name) {
  std::size_t at = 0;
  for (bool again = true; again;) {
    again = false;
    for (const auto prefix : kFunctionPrefixes) {
      if (starts_with_ci(name, at, prefix)) {
        at += prefix.size();
        again = true;
      }
    }
  }
  return at;
}

// The program's functions that XLSX files spell "_xlfn.NAME" and ODS files "COM.MICROSOFT.NAME".
constexpr std::array<std::string_view, 6> kXlfnFunctions = {"IFS", "SWITCH", "TEXTJOIN", "CONCAT", "XOR", "IFNA"};
constexpr std::array<std::string_view, 4> kMicrosoftFunctions = {"IFS", "SWITCH", "TEXTJOIN", "CONCAT"};
// Functions XLSX files spell "_xlfn._xlws.NAME".
constexpr std::array<std::string_view, 2> kXlwsFunctions = {"SORT", "FILTER"};

template <std::size_t N>
bool listed(std::string_view name, const std::array<std::string_view, N>& names) {
  const std::string upper = upper_ascii(name);
  return std::find(names.begin(), names.end(), upper) != names.end();
}

// The name of a function (a run of name characters followed, after blanks, by "(") at text[i];
// its end, or none.
std::optional<std::size_t> function_name_end(std::string_view text, std::size_t i) {
  if (i > 0 && is_name_char(text[i - 1])) return std::nullopt;
  std::size_t end = i;
  while (end < text.size() && (is_ascii_alpha(text[end]) || is_digit(text[end]) || text[end] == '.' || text[end] == '_')) ++end;
  if (end == i) return std::nullopt;
  std::size_t k = end;
  while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\n' || text[k] == '\r')) ++k;
  if (k >= text.size() || text[k] != '(') return std::nullopt;
  return end;
}

// Copies a quoted sheet name ('...' with '' inside) starting at text[i]; returns the index after it.
std::size_t copy_quoted_name(std::string_view text, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  while (j < text.size()) {
    if (text[j] == '\'') {
      if (j + 1 < text.size() && text[j + 1] == '\'') {
        j += 2;
        continue;
      }
      ++j;
      break;
    }
    ++j;
  }
  out.append(text.substr(i, j - i));
  return j;
}

// Byte offsets of every code point of `text`, plus the size at the end.
std::vector<std::size_t> code_point_offsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  offsets.reserve(text.size() + 1);
  for (std::size_t pos = 0; pos < text.size();) {
    offsets.push_back(pos);
    (void)model::decode_utf8(text, pos);
  }
  offsets.push_back(text.size());
  return offsets;
}

struct Corner {
  bool col_abs = false;
  bool row_abs = false;
};

Corner corner_flags(std::string_view token) {
  Corner c;
  std::size_t i = 0;
  if (i < token.size() && token[i] == '$') c.col_abs = true, ++i;
  while (i < token.size() && is_ascii_alpha(token[i])) ++i;
  if (i < token.size() && token[i] == '$') c.row_abs = true;
  return c;
}

std::string corner_text(Corner flags, std::uint32_t col, std::uint32_t row) {
  std::string out;
  if (flags.col_abs) out.push_back('$');
  out += model::column_letters(col);
  if (flags.row_abs) out.push_back('$');
  out += std::to_string(std::uint64_t{row} + 1);
  return out;
}

// A corner token ("$b2") in ODS spelling: letters upper-cased, "$" markers kept.
std::string ods_corner(std::string_view token) {
  std::string out(token);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// A sheet name as an ODS reference spells it: "$Name", quoted when it holds anything but ASCII
// letters, digits and "_" or starts with a digit.
std::string ods_sheet(std::string_view sheet) {
  bool bare = !sheet.empty() && !is_digit(sheet.front());
  for (const char c : sheet) bare = bare && (is_ascii_alpha(c) || is_digit(c) || c == '_');
  if (bare) return "$" + std::string(sheet);
  std::string out = "$'";
  for (const char c : sheet) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

// A reference of the program's syntax (`text`, one reference as scan_references_with_sheets found
// it) as an ODS bracketed reference: [.A1], [.$A$1:.B2], [$Data.B2:.B4].
std::string ods_reference(std::string_view text) {
  std::string out = "[";
  std::string first_sheet;
  bool first = true;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::string sheet;
    if (const std::size_t q = qualifier_length(text, i); q > 0) {
      sheet = formula::sheet_from_qualifier(text.substr(i, q));
      i += q;
    }
    const std::size_t end = ref_token_end(text, i);
    if (!first) out.push_back(':');
    if (!sheet.empty() && (first || sheet != first_sheet)) out += ods_sheet(sheet);
    if (first) first_sheet = sheet;
    out.push_back('.');
    out += ods_corner(text.substr(i, end - i));
    first = false;
    // White space around ":" is dropped.
    std::size_t k = end;
    while (k < text.size() && text[k] != ':') ++k;
    if (k >= text.size()) break;
    ++k;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\n' || text[k] == '\r')) ++k;
    i = k;
  }
  out.push_back(']');
  return out;
}

}  // namespace

std::string normalize_formula(std::string_view text, FormulaSyntax syntax, std::optional<std::string_view> own_sheet) {
  text = model::trim_unicode_space(text);
  for (const std::string_view prefix : {"of:", "oooc:", "msoxl:"}) {
    if (text.starts_with(prefix)) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  if (text.starts_with('=')) text.remove_prefix(1);

  std::string out = "=";
  out.reserve(text.size() + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = copy_string_literal(text, i, out);
      continue;
    }
    if (c == '[' && syntax == FormulaSyntax::Ods) {
      const std::size_t close = text.find(']', i + 1);
      const std::size_t end = close == std::string_view::npos ? text.size() : close;
      out += unwrap_bracket(text.substr(i + 1, end - i - 1), own_sheet);
      i = close == std::string_view::npos ? text.size() : close + 1;
      continue;
    }
    if (c == ';' && syntax == FormulaSyntax::Ods) {
      out.push_back(',');
      ++i;
      continue;
    }
    const bool name_start = i == 0 || !is_name_char(text[i - 1]);
    if (name_start) {
      if (const auto end = function_name_end(text, i)) {
        // A prefixed name of a function the program evaluates loses its prefix; any other name
        // stays as the file wrote it, so that it goes back out unchanged.
        const std::string_view name = text.substr(i, *end - i);
        const std::size_t prefix = prefix_length(name);
        if (prefix > 0 && prefix < name.size() && formula::find_function(upper_ascii(name.substr(prefix))) != nullptr) {
          out.append(name.substr(prefix));
        } else {
          out.append(name);
        }
        i = *end;
        continue;
      }
      if (c == '\'' || is_name_char(c)) {
        if (const std::size_t q = qualifier_length(text, i); q > 0) {
          const std::string_view qualifier = text.substr(i, q - 1);
          std::size_t end = ref_token_end(text, i + q);
          // A range whose second corner carries the same kind of qualifier or none.
          if (end < text.size() && text[end] == ':') {
            std::size_t second = end + 1;
            if (second < text.size()) {
              if (const std::size_t q2 = qualifier_length(text, second); q2 > 0) second += q2;
              const std::size_t end2 = ref_token_end(text, second);
              if (end2 > second) end = end2;
            }
          }
          if (same_sheet(qualifier, own_sheet)) {
            // Keep the reference, drop every qualifier of this sheet inside it.
            std::string_view rest = text.substr(i + q, end - i - q);
            std::string kept;
            for (std::size_t k = 0; k < rest.size();) {
              const std::size_t q2 = (k == 0 || rest[k - 1] == ':') ? qualifier_length(rest, k) : 0;
              if (q2 > 0) {
                k += q2;
                continue;
              }
              kept.push_back(rest[k++]);
            }
            out += kept;
          } else {
            // Another sheet's reference is kept as written: it evaluates to an error here and
            // goes back out to files unchanged.
            out.append(text.substr(i, end - i));
          }
          i = end;
          continue;
        }
      }
      if (is_name_char(c)) {
        std::size_t end = i;
        while (end < text.size() && is_name_char(text[end])) ++end;
        out.append(text.substr(i, end - i));
        i = end;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string shift_formula_to_origin(std::string_view formula, std::uint32_t col0, std::uint32_t row0) {
  if ((col0 == 0 && row0 == 0) || formula.empty() || formula.front() != '=') return std::string(formula);
  const auto refs = formula::scan_references(formula);
  if (refs.empty()) return std::string(formula);
  const auto offsets = code_point_offsets(formula);
  std::string out;
  out.reserve(formula.size());
  std::size_t copied = 0;
  for (const auto& ref : refs) {
    const std::size_t start = offsets[std::min(ref.start, offsets.size() - 1)];
    const std::size_t end = offsets[std::min(ref.end, offsets.size() - 1)];
    out.append(formula.substr(copied, start - copied));
    copied = end;
    if (ref.c1 < col0 || ref.r1 < row0) {
      out += kRefError;
      continue;
    }
    const std::string_view token = formula.substr(start, end - start);
    const std::size_t colon = token.find(':');
    const Corner first = corner_flags(token.substr(0, colon));
    const std::uint32_t c0 = std::max(ref.c0, col0) - col0;
    const std::uint32_t r0 = std::max(ref.r0, row0) - row0;
    const std::uint32_t c1 = ref.c1 - col0;
    const std::uint32_t r1 = ref.r1 - row0;
    if (colon == std::string_view::npos) {
      out += corner_text(first, c0, r0);
    } else {
      std::string_view second_token = token.substr(colon + 1);
      while (!second_token.empty() && second_token.front() == ' ') second_token.remove_prefix(1);
      out += corner_text(first, c0, r0) + ":" + corner_text(corner_flags(second_token), c1, r1);
    }
  }
  out.append(formula.substr(copied));
  return out;
}

std::string shift_other_sheets_to_origin(
    std::string_view formula,
    const std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>(std::string_view sheet)>& origin_of) {
  if (formula.empty() || formula.front() != '=') return std::string(formula);
  const auto refs = formula::scan_references_with_sheets(formula);
  const auto offsets = code_point_offsets(formula);
  std::string out;
  std::size_t copied = 0;
  for (const auto& ref : refs) {
    if (ref.sheet.empty() || ref.text.empty()) continue;
    const auto origin = origin_of(ref.sheet);
    if (!origin || (origin->first == 0 && origin->second == 0)) continue;
    const std::size_t start = offsets[std::min(ref.start, offsets.size() - 1)];
    const std::size_t end = offsets[std::min(ref.end, offsets.size() - 1)];
    const std::string_view whole = formula.substr(start, end - start);
    const std::size_t q = qualifier_length(whole, 0);
    const std::string_view corners = whole.substr(q);
    const std::size_t colon = corners.find(':');
    if (colon != std::string_view::npos) {
      const std::size_t second = corners.find_first_not_of(" \t\r\n", colon + 1);
      if (second != std::string_view::npos && qualifier_length(corners, second) > 0) continue;  // over two sheets: left
    }
    out.append(formula.substr(copied, start - copied));
    copied = end;
    const auto [col0, row0] = *origin;
    if (ref.c1 < col0 || ref.r1 < row0) {
      out += kRefError;  // wholly in the part of that sheet that was not imported
      continue;
    }
    out.append(whole.substr(0, q));
    const Corner first = corner_flags(corners.substr(0, colon));
    const std::uint32_t c0 = std::max(ref.c0, col0) - col0;
    const std::uint32_t r0 = std::max(ref.r0, row0) - row0;
    if (colon == std::string_view::npos) {
      out += corner_text(first, c0, r0);
    } else {
      std::string_view second = corners.substr(colon + 1);
      while (!second.empty() && (second.front() == ' ' || second.front() == '\t')) second.remove_prefix(1);
      out += corner_text(first, c0, r0) + ":" + corner_text(corner_flags(second), ref.c1 - col0, ref.r1 - row0);
    }
  }
  if (copied == 0) return std::string(formula);
  out.append(formula.substr(copied));
  return out;
}

std::string xlsx_formula(std::string_view formula) {
  std::string out;
  out.reserve(formula.size() + 8);
  std::size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    if (c == '"') {
      i = copy_string_literal(formula, i, out);
      continue;
    }
    if (c == '\'') {
      i = copy_quoted_name(formula, i, out);
      continue;
    }
    if (const auto end = function_name_end(formula, i)) {
      const std::string_view name = formula.substr(i, *end - i);
      if (has_prefix_ci(name, "COM.MICROSOFT.") && name.size() > 14) {
        // A name an ODS file wrote for a function newer than the format.
        const std::string_view bare = name.substr(14);
        out += listed(bare, kXlwsFunctions) ? "_xlfn._xlws." : "_xlfn.";
        out.append(bare);
      } else if (listed(name, kXlfnFunctions)) {
        out += "_xlfn.";
        out.append(name);
      } else {
        out.append(name);
      }
      i = *end;
      continue;
    }
    if (is_name_char(c) && (i == 0 || !is_name_char(formula[i - 1]))) {
      std::size_t end = i;
      while (end < formula.size() && is_name_char(formula[end])) ++end;
      out.append(formula.substr(i, end - i));
      i = end;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string ods_formula(std::string_view formula) {
  if (formula.starts_with('=')) formula.remove_prefix(1);
  const auto refs = formula::scan_references_with_sheets(formula);
  const auto offsets = code_point_offsets(formula);
  // Copies the text between references: ";" for ",", ODS names for the functions newer than the
  // formats.
  std::string out = "of:=";
  out.reserve(formula.size() + 16);
  const auto copy_plain = [&](std::size_t from, std::size_t to) {
    const std::string_view part = formula.substr(0, to);
    std::size_t i = from;
    while (i < to) {
      const char c = formula[i];
      if (c == '"') {
        std::string lit;
        const std::size_t next = copy_string_literal(part, i, lit);
        out += lit;
        i = next;
        continue;
      }
      if (c == ',') {
        out.push_back(';');
        ++i;
        continue;
      }
      if (const auto end = function_name_end(part, i)) {
        const std::string_view name = formula.substr(i, *end - i);
        const std::size_t prefix = prefix_length(name);
        if (prefix > 0 && prefix < name.size() && !has_prefix_ci(name, "COM.MICROSOFT.")) {
          // An XLSX file's name ("_xlfn.STDEV.S"): ODS files spell it "COM.MICROSOFT.STDEV.S".
          out += "COM.MICROSOFT.";
          out.append(name.substr(prefix));
        } else if (prefix == 0 && listed(name, kMicrosoftFunctions)) {
          out += "COM.MICROSOFT.";
          out.append(name);
        } else {
          out.append(name);
        }
        i = *end;
        continue;
      }
      if (is_name_char(c) && (i == 0 || !is_name_char(formula[i - 1]))) {
        std::size_t end = i;
        while (end < to && is_name_char(formula[end])) ++end;
        out.append(formula.substr(i, end - i));
        i = end;
        continue;
      }
      out.push_back(c);
      ++i;
    }
  };
  std::size_t copied = 0;
  for (const auto& ref : refs) {
    const std::size_t start = offsets[std::min(ref.start, offsets.size() - 1)];
    const std::size_t end = offsets[std::min(ref.end, offsets.size() - 1)];
    copy_plain(copied, start);
    copied = end;
    out += ods_reference(formula.substr(start, end - start));
  }
  copy_plain(copied, formula.size());
  return out;
}

}  // namespace tabrin::interchange
