/*
 * Checks three pieces of app state. A default State holds a document with no heads, and an adopted
 * automerge document keeps its actor across a move. An App keeps its identifier and starts with an
 * empty action registry that takes decoders by kind, and decoding a kind it lacks fails.
 * persist::open makes a folder named after the application under XDG_DATA_HOME and rejects
 * identifiers that are not a single folder name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "vorn_ui/app.hpp"
#include "vorn_ui/persist.hpp"
#include "vorn_ui/state.hpp"

namespace {

using namespace vorn_ui;

TEST(State, HoldsAFreshDocumentAndAdoptsOne) {
  State fresh;
  EXPECT_TRUE(fresh.doc().heads().empty());
  automerge::Document other;
  auto actor = other.actor();
  State adopted(std::move(other));
  EXPECT_EQ(adopted.doc().actor(), actor);
  State moved = std::move(adopted);
  EXPECT_EQ(moved.doc().actor(), actor);
}

TEST(App, RegistryCallbackFillsTheRegistry) {
  app::App application("org.example.demo");
  EXPECT_EQ(application.app_id(), "org.example.demo");
  EXPECT_EQ(application.action_registry().size(), 0u);
  // The decoder always fails, since only the lookup by kind is under test.
  application.action_registry_mut().insert("demo.action", [](std::string_view payload) -> app::App::ActionRegistry::Decoded {
    return std::unexpected(vorn_actions::ActionError::decode("demo.action", std::string(payload)));
  });
  EXPECT_TRUE(application.action_registry().contains("demo.action"));
  // Only "demo.action" is registered, so "other.kind" has no decoder.
  auto decoded = application.action_registry().decode(vorn_actions::EncodedAction{"other.kind", "{}"});
  EXPECT_FALSE(decoded.has_value());
}

TEST(Persist, OpensAFolderPerApplication) {
  // The process id makes the base folder distinct for each test process.
  auto base = std::filesystem::temp_directory_path() / ("vorn_ui_persist_" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", base.c_str(), 1);
  auto dir = persist::open("org.example.demo");
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  EXPECT_EQ(*dir, base / "org.example.demo");
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  // The empty name, "..", and a name with a slash are each rejected, and the message ends with the
  // rejected identifier.
  for (const char* bad : {"", "..", "a/b"}) {
    auto r = persist::open(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().message, std::string("application identifier is not a folder name: ") + bad);
  }
  ::unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(base);
}

}  // namespace
