// Small helpers shared by the interchange tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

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

}  // namespace tabrin::interchange::testing
