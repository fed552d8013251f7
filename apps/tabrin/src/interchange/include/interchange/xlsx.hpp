// XLSX (Office Open XML) workbooks: the reader over the package's parts and our own writer of
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/sheet.hpp"
#include "model/cell_format.hpp"

namespace tabrin::interchange::xlsx {

// Every sheet of the workbook at `path`, in workbook order.
[[nodiscard]] Result<std::vector<InterchangeSheet>> read_workbook(const std::string& path);
// The same over the file's bytes.
[[nodiscard]] Result<std::vector<InterchangeSheet>> read_workbook_bytes(std::string_view bytes);

// Text of a shared or inline string with its "_xHHHH_" escapes decoded.
std::string decode_escapes(std::string_view text);

// What a number format shows, as far as the import keeps it: a date (with or without a time of
// day), a time without a date (a time of day or a duration; Time12 with AM/PM), a percentage, or
// anything else.
enum class NumberKind : std::uint8_t { Plain, Date, Time, Time12, Percent };
// Of a number format code ("h:mm AM/PM", "0.00%", "yyyy-mm-dd hh:mm").
NumberKind number_format_kind(std::string_view code);
// Of a built-in number format identifier (9 and 10 percentages, 14 to 22 dates and times, ...).
NumberKind builtin_number_format_kind(unsigned id);

// Writes every sheet as one worksheet. Numbers keep every digit; a formula that does not parse
// goes out as the text that was typed. A text longer than an XLSX cell holds (32,767
// characters) fails the export with a message naming the cell, before anything is lost.
[[nodiscard]] Result<void> write_workbook(const std::vector<InterchangeSheet>& sheets,
                                          const std::string& path);
// The same into the open, empty file `fd`, which stays open (nothing is opened by name).
[[nodiscard]] Result<void> write_workbook(const std::vector<InterchangeSheet>& sheets, int fd);

// The Excel number format code of a cell format, or none.
std::optional<std::string> number_format(model::CellFormat format);

// The name with "[", "]", ":", "*", "?", "/", "\" and a leading or trailing apostrophe replaced
// by "_".
std::string sanitize_sheet_name(std::string_view name);

// The worksheet names the writer gives `names` in order: sanitised, at most 31 characters, unique
// ignoring case (" (2)", " (3)", ... appended).
std::vector<std::string> worksheet_names(const std::vector<std::string>& names);

}  // namespace tabrin::interchange::xlsx
