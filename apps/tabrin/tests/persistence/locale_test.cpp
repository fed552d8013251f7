/*
 * Tests that load_locale reads the locale from vorn/settings.json under XDG_CONFIG_HOME, and falls
 * back to the default model::Locale otherwise. The fixture points XDG_CONFIG_HOME at a fresh
 * temporary folder in SetUp and restores or unsets it in TearDown. Each test then puts content, a
 * FIFO or a folder at the settings path before calling load_locale.
 */
#include "persistence/locale.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tabrin::persistence {
namespace {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME at a scratch folder for the test's duration.
class LocaleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so pattern holds the created folder's path
    // afterwards.
    char pattern[] = "/tmp/tabrin-locale-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // saved_ stays empty when the variable was unset, so TearDown unsets it rather than setting an
    // empty value.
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
  void write_settings(std::string_view text) {
    fs::create_directories(dir_ / "vorn");
    std::ofstream(dir_ / "vorn" / "settings.json") << text;
  }

  fs::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(LocaleFile, ReadsTheSettingsFileOrFallsBackToTheDefault) {
  const model::Locale fallback{};
  EXPECT_EQ(load_locale().locale, fallback) << "no file";
  EXPECT_EQ(load_locale().problem, std::optional<std::string>()) << "no file is no problem";

  write_settings(R"({"theme":"dark","locale":{"currency":"EUR","date_format":"EU","time_format":"H12","measurement":"Metric"}})");
  const LocaleReading read = load_locale();
  EXPECT_NE(read.locale, fallback);
  // The object form and the array form should give the same locale, with the array in the order
  // currency, date format, time format, measurement.
  EXPECT_EQ(read.locale, parse_locale(R"({"locale":["EUR","EU","H12","Metric"]})"));
  EXPECT_EQ(read.problem, std::optional<std::string>());

  // A file that reads but holds no valid locale gives the default silently.
  for (const char* text : {R"({"locale":{"currency":"EUR"}})", "{not json"}) {
    write_settings(text);
    EXPECT_EQ(load_locale().locale, fallback) << text;
    EXPECT_EQ(load_locale().problem, std::optional<std::string>()) << text;
  }
}

// A settings file that cannot be read gives the default locale at once, with the reason.
TEST_F(LocaleFile, AnUnreadableSettingsFileGivesTheDefaultAndSaysWhy) {
  const fs::path file = dir_ / "vorn" / "settings.json";
  fs::create_directories(file.parent_path());
  // Opening a FIFO for reading blocks until a writer appears, so this test only finishes if
  // load_locale checks the file type before opening it.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const LocaleReading pipe = load_locale();
  EXPECT_EQ(pipe.locale, model::Locale{});
  EXPECT_EQ(pipe.problem, file.string() + " is a named pipe, not a regular file");

  // The FIFO is removed first so a folder can be created at the same path.
  fs::remove(file);
  fs::create_directories(file);
  const LocaleReading folder = load_locale();
  EXPECT_EQ(folder.locale, model::Locale{});
  EXPECT_EQ(folder.problem, file.string() + " is a folder, not a regular file");
}

}  // namespace
}  // namespace tabrin::persistence
