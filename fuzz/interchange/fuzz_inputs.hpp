#pragma once
// How the file-reader fuzz targets (and the tests that replay their corpora) turn fuzz input into
// a file: CSV is the input itself; for XLSX and ODS an input that is already a ZIP package is used
// as it is, any other input supplies the XML parts of a package built around it, so that the
// fuzzer reaches the XML readers without having to forge CRCs.
#include <string>
#include <string_view>
#include <vector>

#include "zip_builder.hpp"

namespace tabrin::interchange::fuzzing {

inline bool is_zip(std::string_view input) { return input.starts_with(std::string_view("PK\x03\x04", 4)); }

// Pieces of the input split at the byte 0x01.
inline std::vector<std::string> pieces(std::string_view input) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t cut = input.find('\x01', start);
    out.emplace_back(input.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return out;
}

// The XLSX package: pieces replace, in order, the worksheet, the shared strings, the styles, the
// workbook and the workbook's relationships of a valid one-sheet workbook.
inline std::string xlsx_package(std::string_view input) {
  if (is_zip(input)) return std::string(input);
  testing::XlsxParts parts;
  const auto p = pieces(input);
  std::string* slots[] = {&parts.sheet, &parts.shared_strings, &parts.styles, &parts.workbook, &parts.workbook_rels};
  for (std::size_t i = 0; i < p.size() && i < std::size(slots); ++i) *slots[i] = p[i];
  return parts.zip(false);
}

// The ODS package: the input is content.xml.
inline std::string ods_package(std::string_view input) {
  if (is_zip(input)) return std::string(input);
  return testing::ods_zip(input, false);
}

}  // namespace tabrin::interchange::fuzzing
