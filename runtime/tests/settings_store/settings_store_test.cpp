#include "settings_store/settings_store.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(SettingsPath, XdgConfigHomeWhenAbsoluteElseHome) {
  EXPECT_EQ(settings_store::settings_path_from("/xdg", "/home/u"), fs::path("/xdg/vorn/settings.json"));
  EXPECT_EQ(settings_store::settings_path_from("/xdg/", "/home/u"), fs::path("/xdg/vorn/settings.json"));
  EXPECT_EQ(settings_store::settings_path_from("relative/xdg", "/home/u"),
            fs::path("/home/u/.config/vorn/settings.json"));
  EXPECT_EQ(settings_store::settings_path_from("", "/home/u"),
            fs::path("/home/u/.config/vorn/settings.json"));
  EXPECT_EQ(settings_store::settings_path_from(std::nullopt, "/home/u"),
            fs::path("/home/u/.config/vorn/settings.json"));
  EXPECT_EQ(settings_store::settings_path_from("/xdg", std::nullopt), fs::path("/xdg/vorn/settings.json"));
  EXPECT_FALSE(settings_store::settings_path_from(std::nullopt, std::nullopt).has_value());
  EXPECT_FALSE(settings_store::settings_path_from("x", "relative").has_value());
}

// Runs a body with XDG_CONFIG_HOME pointing into a fresh temporary directory.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("settings_store_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "vorn");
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
  ASSERT_EQ(settings_store::settings_path(), dir_ / "vorn" / "settings.json");
  const std::string text = "{\"locale\":[\"EUR\",\"EU\",\"H24\",\"Metric\"]}\n" + std::string(20000, ' ');
  std::ofstream(dir_ / "vorn" / "settings.json", std::ios::binary) << text;
  EXPECT_EQ(settings_store::read_settings(), text);
}

TEST_F(SettingsFile, MissingOrUnreadableFilesAreErrors) {
  const auto missing = settings_store::read_settings();
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("settings.json: No such file or directory"), std::string::npos)
      << missing.error();
  fs::create_directories(dir_ / "vorn" / "settings.json");
  const auto directory = settings_store::read_settings();
  ASSERT_FALSE(directory.has_value());
  EXPECT_NE(directory.error().find("Is a directory"), std::string::npos) << directory.error();
}

TEST_F(SettingsFile, RelativeXdgConfigHomeFallsBackToHome) {
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  const auto path = settings_store::settings_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "settings.json");
  EXPECT_EQ(path->parent_path().parent_path().filename(), ".config");
}

}  // namespace
