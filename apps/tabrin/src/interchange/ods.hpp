// OpenDocument spreadsheets: the reader over content.xml and the program's own writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interchange/sheet.hpp"

namespace tabrin::interchange::ods {

// Every table of the spreadsheet at `path`, in document order.
Result<std::vector<InterchangeSheet>> read_workbook(const std::string& path);
Result<std::vector<InterchangeSheet>> read_workbook_bytes(std::string_view bytes);

// Writes every sheet as one table.
Result<void> write_workbook(const std::vector<InterchangeSheet>& sheets, const std::string& path);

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

}  // namespace tabrin::interchange::ods
