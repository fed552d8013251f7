// A fresh private folder under the temporary directory, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace tabrin::testkit {

class TempDir {
 public:
  // The folder is named after `prefix` with a unique ending, and only its owner may enter it.
  explicit TempDir(const std::string& prefix = "tabrin-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }
  // A sub-folder, made when missing.
  std::filesystem::path make(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

// A whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace tabrin::testkit
