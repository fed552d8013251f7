/*
 * Checks how the settings path is found and how the settings file is read. settings_path_from is
 * tested with fixed values, so it needs no environment. The fixture points the real
 * XDG_CONFIG_HOME at a fresh temporary folder, so settings_path and read_settings resolve into it,
 * and on teardown it puts the variable back or unsets it. Each table case rebuilds the file before
 * reading, so the cases share only the folder.
 */
#include "settings_store/settings_store.hpp"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(SettingsPath, XdgConfigHomeWhenAbsoluteElseHome) {
  // An absolute XDG_CONFIG_HOME wins over the home directory.
  EXPECT_EQ(settings_store::settings_path_from("/xdg", "/home/u"), fs::path("/xdg/vorn/settings.json"));
  // Appending to "/xdg/" adds no second separator, so a trailing slash gives the same path.
  EXPECT_EQ(settings_store::settings_path_from("/xdg/", "/home/u"), fs::path("/xdg/vorn/settings.json"));
  // A relative or empty XDG_CONFIG_HOME counts as unset, and home/.config is used instead.
  EXPECT_EQ(settings_store::settings_path_from("relative/xdg", "/home/u"),
            fs::path("/home/u/.config/vorn/settings.json"));
  EXPECT_EQ(settings_store::settings_path_from("", "/home/u"),
            fs::path("/home/u/.config/vorn/settings.json"));
  EXPECT_EQ(settings_store::settings_path_from(std::nullopt, "/home/u"),
            fs::path("/home/u/.config/vorn/settings.json"));
  // No home is needed when XDG_CONFIG_HOME alone is usable.
  EXPECT_EQ(settings_store::settings_path_from("/xdg", std::nullopt), fs::path("/xdg/vorn/settings.json"));
  // With no usable base, the result is nullopt and never a relative path.
  EXPECT_FALSE(settings_store::settings_path_from(std::nullopt, std::nullopt).has_value());
  // "x" is relative and so is the home, so neither gives a base.
  EXPECT_FALSE(settings_store::settings_path_from("x", "relative").has_value());
}

// Runs a body with XDG_CONFIG_HOME pointing into a fresh temporary directory.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder by pid keeps two test processes apart. remove_all clears anything already
    // at that name.
    dir_ = fs::temp_directory_path() / ("settings_store_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // The vorn folder exists up front, so each case only makes the file itself.
    fs::create_directories(dir_ / "vorn");
    // saved_ stays empty when the variable was unset, so TearDown unsets it rather than setting it
    // to an empty value.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(SettingsFile, ReadsTheWholeFileAtTheSettingsPath) {
  // The path is checked first, so a wrong location fails here and not as a read error.
  ASSERT_EQ(settings_store::settings_path(), dir_ / "vorn" / "settings.json");
  // The text is 39 bytes plus 20000 spaces, 20039 in all. The reader gets it in three reads of at
  // most 8192 bytes (8192, 8192, 3655), which must be joined in order.
  const std::string text = "{\"locale\":[\"EUR\",\"EU\",\"H24\",\"Metric\"]}\n" + std::string(20000, ' ');
  std::ofstream(dir_ / "vorn" / "settings.json", std::ios::binary) << text;
  EXPECT_EQ(settings_store::read_settings(), text);
}

// Only a small regular file is read; anything else in its place is refused at once, unread, with
// the reason. No file at all is told apart: it is no fault.
TEST_F(SettingsFile, OnlyASmallRegularFileIsRead) {
  const fs::path file = dir_ / "vorn" / "settings.json";
  // Exactly kMaxSettingsBytes, 65536 bytes. The cap is inclusive: this is read, and one more byte
  // is refused.
  const std::string largest(settings_store::kMaxSettingsBytes, ' ');
  struct Case {
    const char* name;
    std::function<void()> make;
    std::optional<std::string> text;  // what is read, or none when refused
    std::string why;                  // the refusal's message after the path
    bool missing = false;
  };
  // Only "missing" fails with ENOENT, so only it sets missing. The pipe has no writer, and opening
  // without waiting keeps the read from blocking. The link is followed by open, and fstat of the
  // descriptor sees a character device, so the endless device is never read.
  const std::vector<Case> cases{
      {"missing", [] {}, std::nullopt, ": No such file or directory", true},
      {"at the limit", [&] { std::ofstream(file, std::ios::binary) << largest; }, largest, ""},
      {"one byte over the limit", [&] { std::ofstream(file, std::ios::binary) << largest << ' '; }, std::nullopt,
       " is larger than the 64 KiB a settings file may hold"},
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, std::nullopt,
       " is a named pipe, not a regular file"},
      {"folder", [&] { fs::create_directory(file); }, std::nullopt, " is a folder, not a regular file"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, std::nullopt,
       " is a character device, not a regular file"},
      {"2 GiB sparse",
       [&] {
         std::ofstream(file, std::ios::binary) << "{}";
         // 2 << 30 is 2147483648 bytes. fstat reports that size, which is over 65536, so the file
         // is refused before any read.
         fs::resize_file(file, std::uintmax_t{2} << 30);
       },
       std::nullopt, " is larger than the 64 KiB a settings file may hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left a folder, a pipe or a link. remove_all removes the link
    // itself, never its target.
    fs::remove_all(file);
    // make may report a failed ASSERT, which ends only this lambda and not the loop.
    c.make();
    const auto read = settings_store::read_settings();
    if (c.text) {
      // Comparing the expected with a string is false whenever it holds an error, so this also
      // catches a refusal.
      EXPECT_EQ(read, *c.text);
      continue;
    }
    ASSERT_FALSE(read.has_value());
    // Every refusal message is the path followed directly by its reason.
    EXPECT_EQ(read.error().message, file.string() + c.why);
    EXPECT_EQ(read.error().missing, c.missing);
  }
}

TEST_F(SettingsFile, RelativeXdgConfigHomeFallsBackToHome) {
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // The real HOME, or the account's home, is used, so only the shape of the path is checked.
  const auto path = settings_store::settings_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "settings.json");
  // The path is …/.config/vorn/settings.json, so two steps up from the file is .config.
  EXPECT_EQ(path->parent_path().parent_path().filename(), ".config");
}

}  // namespace
