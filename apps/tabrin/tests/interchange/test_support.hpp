// Small helpers shared by the interchange tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "interchange/sheet.hpp"

namespace tabrin::interchange::testing {

// A fresh directory under the test's working directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() / ("tabrin-interchange-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter()++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path path_;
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
