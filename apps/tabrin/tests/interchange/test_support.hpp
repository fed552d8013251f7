// Small helpers shared by the interchange tests.
#pragma once

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/sheet.hpp"
#include "testkit/temp_dir.hpp"

namespace tabrin::interchange::testing {

// A fresh private folder, removed at the end, that names the files in it.
class TempDir : public testkit::TempDir {
 public:
  TempDir() : testkit::TempDir("tabrin-interchange") {}
  std::string file(const std::string& name) const { return (path() / name).string(); }
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline InterchangeCell text_cell(std::string text, model::CellFormat format = model::CellFormat::general(),
                                 std::optional<std::string> formula = std::nullopt) {
  InterchangeCell cell;
  cell.text = std::move(text);
  cell.format = format;
  cell.formula = std::move(formula);
  return cell;
}

// Texts with each C0 control character (0 to 31) between "a" and "b", then U+FFFE and U+FFFF,
// then texts that look like XLSX's own escapes; one per row of column A.
inline std::vector<std::string> control_texts() {
  std::vector<std::string> texts;
  for (int c = 0; c < 32; ++c) texts.push_back(std::string("a") + static_cast<char>(c) + "b");
  texts.push_back("x\xEF\xBF\xBEy");  // U+FFFE
  texts.push_back("x\xEF\xBF\xBFy");  // U+FFFF
  texts.push_back("_x0041_ as typed");
  texts.push_back("_x005F_ as typed, _x00e9_ too");
  return texts;
}

// A formula whose string holds a line break, a tab and a carriage return, and its value.
inline const std::string kBrokenLineFormula = "=\"one\ntwo\tthree\rfour\"";
inline const std::string kBrokenLineValue = "one\ntwo\tthree\rfour";

// The sheet "Controls": control_texts() in A1, A2, ..., then the formula below them.
inline InterchangeSheet control_sheet() {
  const std::vector<std::string> texts = control_texts();
  InterchangeSheet sheet("Controls", 1, 1);
  for (std::uint32_t r = 0; r < texts.size(); ++r) sheet.set_cell(r, 0, text_cell(texts[r]));
  sheet.set_cell(static_cast<std::uint32_t>(texts.size()), 0,
                 text_cell(kBrokenLineValue, model::CellFormat::general(), kBrokenLineFormula));
  return sheet;
}

// A text as an ODS file can hold it: without the characters XML cannot carry.
inline std::string without_unsafe_characters(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    if (text.substr(i, 3) == "\xEF\xBF\xBE" || text.substr(i, 3) == "\xEF\xBF\xBF") {
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace tabrin::interchange::testing
