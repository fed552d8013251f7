#include "persistence/locale.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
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
    char pattern[] = "/tmp/tabrin-locale-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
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
  EXPECT_EQ(load_locale(), fallback) << "no file";

  write_settings(R"({"theme":"dark","locale":{"currency":"EUR","date_format":"EU","time_format":"H12","measurement":"Metric"}})");
  const model::Locale read = load_locale();
  EXPECT_NE(read, fallback);
  EXPECT_EQ(read, parse_locale(R"({"locale":["EUR","EU","H12","Metric"]})"));

  write_settings(R"({"locale":{"currency":"EUR"}})");
  EXPECT_EQ(load_locale(), fallback) << "partial locale";
  write_settings("{not json");
  EXPECT_EQ(load_locale(), fallback) << "malformed file";
  fs::remove(dir_ / "vorn" / "settings.json");
  fs::create_directories(dir_ / "vorn" / "settings.json");
  EXPECT_EQ(load_locale(), fallback) << "unreadable file";
}

}  // namespace
}  // namespace tabrin::persistence
