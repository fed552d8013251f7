// OpenDocument spreadsheets: the reader over content.xml and the program's own writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/sheet.hpp"

namespace tabrin::interchange::ods {

// Every table of the spreadsheet at `path`, in document order.
[[nodiscard]] Result<std::vector<InterchangeSheet>> read_workbook(const std::string& path);
[[nodiscard]] Result<std::vector<InterchangeSheet>> read_workbook_bytes(std::string_view bytes);

// An office:date-value ("2024-02-29", "2024-02-29T13:45:30.5", an offset or "Z" after it is
// ignored) as a day serial; none when it does not read.
std::optional<double> date_value_serial(std::string_view text);
// An office:time-value, an ISO 8601 duration ("PT13H45M30S", "-PT1H", "P1DT2H", "PT36H"), as a
// number of days; none when it does not read (years and months have no fixed length).
std::optional<double> time_value_days(std::string_view text);

// Writes every sheet as one table. XML cannot carry some characters (C0 controls but tab, line
// feed and carriage return; U+FFFE, U+FFFF): they are left out, and the result names the cells
// they were left out of ("Sheet1!A2"), in sheet and grid order; empty when nothing was lost.
[[nodiscard]] Result<std::vector<std::string>> write_workbook(const std::vector<InterchangeSheet>& sheets,
                                                              const std::string& path);
// The same into the open, empty file `fd`, which stays open (nothing is opened by name).
[[nodiscard]] Result<std::vector<std::string>> write_workbook(const std::vector<InterchangeSheet>& sheets, int fd);

// The table names the writer gives `names` in order: unique ignoring case (" (2)", " (3)", ...
// appended to a repeated name), "Sheet" for an empty one.
std::vector<std::string> table_names(const std::vector<std::string>& names);

// "&" "<" ">" as entities; escape_attribute also the double quote.
std::string escape_text(std::string_view text);
std::string escape_attribute(std::string_view text);

// The largest number of cells in any row.
std::uint64_t widest_row(const InterchangeSheet& sheet);
std::size_t widest_row(const std::vector<std::vector<InterchangeCell>>& rows);

// The fixed texts of the package.
extern const std::string_view kMimetype;
extern const std::string_view kManifest;
extern const std::string_view kContentRootStart;
extern const std::string_view kFixedStyles;
// The time styles (coTimeH24, coTimeH12 and their data styles), written after the fixed styles.
extern const std::string_view kTimeStyles;

}  // namespace tabrin::interchange::ods
