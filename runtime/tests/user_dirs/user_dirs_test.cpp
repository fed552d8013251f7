/*
 * Checks how user_dirs finds the data and config folders. resolve is tested as a pure function of
 * a variable, a home and a fallback. data_home, config_home and home are tested against the real
 * environment. An Environment guard sets variables only for one test and restores them when it is
 * destroyed.
 */
#include "user_dirs/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// A variable is used only when it is absolute, with or without a home. Otherwise the fallback goes
// under the home, and a relative or empty home gives nothing.
TEST(UserDirs, VariableWhenAbsoluteElseUnderHome) {
  const struct {
    std::optional<std::string_view> variable, home;
    std::optional<fs::path> data, config;
  } cases[] = {
      {"/data", "/home/u", fs::path("/data"), fs::path("/data")},
      {"/data", std::nullopt, fs::path("/data"), fs::path("/data")},
      {"", "/home/u", fs::path("/home/u/.local/share"), fs::path("/home/u/.config")},
      {"relative/dir", "/home/u", fs::path("/home/u/.local/share"), fs::path("/home/u/.config")},
      {std::nullopt, "/home/u", fs::path("/home/u/.local/share"), fs::path("/home/u/.config")},
      {std::nullopt, "relative-home", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_dirs::resolve(c.variable, c.home, user_dirs::kDataFallback), c.data);
    EXPECT_EQ(user_dirs::resolve(c.variable, c.home, user_dirs::kConfigFallback), c.config);
  }
}

// Sets environment variables for one scope and puts the old values back.
class Environment {
 public:
  void set(const char* name, const char* value) {
    // Only the first old value of each name is saved. A name set twice is therefore restored to
    // its value before the test, not to the one in between.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    // A null value unsets the variable, which differs from setting it empty.
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Environment() {
    // The names are already in saved_, so calling set here saves nothing new.
    for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// From the real environment: a HOME that is unset or relative falls back to the account's home.
TEST(UserDirs, ReadsTheEnvironmentAndFallsBackToTheAccount) {
  // The account's home comes from the password database. The test expects home() to fall back to
  // it.
  passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const std::string account_home = account->pw_dir;
  Environment env;
  env.set("XDG_DATA_HOME", "/x/data");
  env.set("XDG_CONFIG_HOME", "/x/config");
  env.set("HOME", "/h");
  EXPECT_EQ(user_dirs::data_home(), fs::path("/x/data"));
  EXPECT_EQ(user_dirs::config_home(), fs::path("/x/config"));
  // An empty XDG_DATA_HOME and a relative XDG_CONFIG_HOME both fall back under HOME, which is "/h"
  // here.
  env.set("XDG_DATA_HOME", "");
  env.set("XDG_CONFIG_HOME", "rel");
  EXPECT_EQ(user_dirs::data_home(), fs::path("/h/.local/share"));
  EXPECT_EQ(user_dirs::config_home(), fs::path("/h/.config"));
  // An unset, empty or relative HOME each leads to the account's home. XDG_DATA_HOME is still
  // empty, so data_home builds on that home too.
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
    env.set("HOME", home);
    EXPECT_EQ(user_dirs::home(), fs::path(account_home));
    EXPECT_EQ(user_dirs::data_home(), fs::path(account_home) / ".local/share");
  }
}

}  // namespace
