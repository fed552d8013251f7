#include "atomic_file/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("atomic_file_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
  // Names in the folder other than `keep`.
  std::vector<std::string> leftovers(const fs::path& folder, const std::string& keep) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != keep) out.push_back(e.path().filename().string());
    return out;
  }
  fs::path dir_;
};

TEST_F(AtomicFileTest, CreatesMissingParentsAndWritesExactBytes) {
  fs::path target = dir_ / "a" / "b" / "out.bin";
  std::vector<std::uint8_t> data{0, 1, 2, 255, 0, 'x'};
  ASSERT_TRUE(atomic_file::write_creating_parent(target, data).has_value());
  std::string got = read(target);
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), data);
  EXPECT_TRUE(leftovers(target.parent_path(), "out.bin").empty());
}

TEST_F(AtomicFileTest, ReplacesAnExistingFileWholly) {
  fs::path target = dir_ / "f.txt";
  ASSERT_TRUE(atomic_file::write_creating_parent(target, bytes("a much longer old content")).has_value());
  ASSERT_TRUE(atomic_file::write_creating_parent(target, bytes("new")).has_value());
  EXPECT_EQ(read(target), "new");
  ASSERT_TRUE(atomic_file::write_creating_parent(target, bytes("")).has_value());
  EXPECT_EQ(read(target), "");
  EXPECT_TRUE(leftovers(dir_, "f.txt").empty());
}

TEST_F(AtomicFileTest, FailureLeavesTheOldFileAndNoTemporary) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writes";
  fs::path target = dir_ / "keep.txt";
  ASSERT_TRUE(atomic_file::write_creating_parent(target, bytes("old")).has_value());
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  auto result = atomic_file::write_creating_parent(target, bytes("new"));
  fs::permissions(dir_, fs::perms::owner_all);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("Permission denied"), std::string::npos) << result.error().message;
  EXPECT_EQ(read(target), "old");
  EXPECT_TRUE(leftovers(dir_, "keep.txt").empty());
}

TEST_F(AtomicFileTest, RefusesPathsWithoutAFileName) {
  auto r = atomic_file::write_creating_parent(dir_ / "", bytes("x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("no file name"), std::string::npos);
  // A parent that is a file cannot be created.
  ASSERT_TRUE(atomic_file::write_creating_parent(dir_ / "plain", bytes("x")).has_value());
  auto under_file = atomic_file::write_creating_parent(dir_ / "plain" / "child.txt", bytes("x"));
  ASSERT_FALSE(under_file.has_value());
  EXPECT_NE(under_file.error().message.find("could not create folder"), std::string::npos);
}

TEST_F(AtomicFileTest, SyncDirectory) {
  EXPECT_TRUE(atomic_file::sync_directory(dir_).has_value());
  auto missing = atomic_file::sync_directory(dir_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message.find("could not open folder"), std::string::npos);
}

}  // namespace
