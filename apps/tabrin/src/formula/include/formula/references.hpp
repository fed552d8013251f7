// References inside formula text. Formulas are stored as their raw text, so whenever cells move
// the references are rewritten as text, and whenever a formula is shown its references are found
// in the text. None of this parses with the formula grammar; one lexical walk is shared:
// string literals are passed over, and a reference token (a run of "$", ASCII letters and digits
// starting with "$" or a letter) counts unless it follows "." or a digit (as in 1E5) or is
// followed, after white space, by "(" (a function name). A reference qualified with a sheet name
// ("Data!B2") points at another sheet: it is never moved, rewritten or marked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabrin::formula {

// One reference found in formula text.
struct FormulaReference {
  std::string text;       // normalised: no "$", upper case, range corners ordered ("A1:C4")
  std::size_t start = 0;  // code-point positions in the scanned text, end exclusive
  std::size_t end = 0;
  std::uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;  // ordered rectangle, zero-based
  // The sheet a qualified reference ("Data!B2", "'My Data'!A1:B4") names; empty for a reference
  // to the formula's own sheet. A qualified reference whose corners do not read as cells
  // ("Data!A:A") has an empty text and a zero rectangle.
  std::string sheet;
  friend bool operator==(const FormulaReference&, const FormulaReference&) = default;
};

// Every cell and range reference of a text to its own sheet, in text order (a leading "=" is
// allowed). References to other sheets are passed over whole: they never mark a cell here.
std::vector<FormulaReference> scan_references(std::string_view text);

// The same, with the references to other sheets among them (their `sheet` set).
std::vector<FormulaReference> scan_references_with_sheets(std::string_view text);

// A colour slot per reference: equal normalised texts share a slot, new texts take 0, 1, 2, ...
std::vector<std::size_t> reference_color_indices(std::span<const FormulaReference> references);

// The formula with every relative reference part moved by (dc, dr); "$" parts stay. Moves stop at
// column A and row 1. Texts not beginning with "=" come back unchanged.
std::string offset_references(std::string_view raw, std::int64_t dc, std::int64_t dr);

// The formula adjusted to a row or column inserted or deleted at the zero-based position `at`.
// "$" does not protect from these. A reference to a deleted cell becomes "#REF!"; a range loses
// the deleted line and becomes "#REF!" only when every line of it is gone. A reference pushed
// past the last line that can be written also becomes "#REF!" (a range is cut at that line).
// Texts not beginning with "=" come back unchanged.
std::string rewrite_for_delete_row(std::string_view raw, std::uint32_t at);
std::string rewrite_for_insert_row(std::string_view raw, std::uint32_t at);
std::string rewrite_for_delete_column(std::string_view raw, std::uint32_t at);
std::string rewrite_for_insert_column(std::string_view raw, std::uint32_t at);

// One single-cell reference token ("B7", "$A$1") adjusted to the change: its new text, "#REF!"
// when the cell is gone, or none when the token is not a reference.
std::optional<std::string> shift_ref_for_delete_row(std::string_view token, std::uint32_t at);
std::optional<std::string> shift_ref_for_insert_row(std::string_view token, std::uint32_t at);
std::optional<std::string> shift_ref_for_delete_column(std::string_view token, std::uint32_t at);
std::optional<std::string> shift_ref_for_insert_column(std::string_view token, std::uint32_t at);

}  // namespace tabrin::formula
