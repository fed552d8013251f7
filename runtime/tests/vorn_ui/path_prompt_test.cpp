// The runtime's own file prompt: completion and checks of typed paths, the prompt's answers, and
// the hand-over of a chooser request that cannot reach the desktop portal.
#include "vorn_ui/path_prompt.hpp"
#include "testkit/wait.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace vorn_ui;
using namespace std::chrono_literals;
using widget::path_prompt::check_path;
using widget::path_prompt::complete_path;
using widget::path_prompt::PathCompletion;
using widget::path_prompt::PromptHost;
namespace fs = std::filesystem;
namespace answer = portal::answer;

// Each event is an unmodified key press; any modifier is passed to handle_event as its second
// argument instead.
Event ch(std::string text) { return KeyEvent{std::move(text), std::nullopt, false, KeyState::Pressed}; }
Event key(NamedKey k) { return KeyEvent{k, std::nullopt, false, KeyState::Pressed}; }

// data.csv, date.csv, .hidden, docs/ (with notes.txt) and a link to docs.
struct Folder {
  fs::path root;
  Folder() {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of `pattern`;
    // each Folder therefore gets a fresh directory of its own.
    std::string pattern = (fs::temp_directory_path() / "vorn-path-prompt-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    // ".hidden" starts with a dot, so completion lists it only when the typed name itself starts
    // with one, as the r + "/.h" case shows.
    for (const char* f : {"data.csv", "date.csv", ".hidden"}) std::ofstream(root / f) << "x\n";
    fs::create_directory(root / "docs");
    std::ofstream(root / "docs" / "notes.txt") << "n\n";
    // "linked" is a link to docs, so completing "li" must look through the link to give it a
    // folder's trailing slash.
    fs::create_directory_symlink(root / "docs", root / "linked");
  }
  // Deletes the whole tree after each test so temporary folders do not pile up.
  ~Folder() { fs::remove_all(root); }
};

TEST(PathPrompt, TabCompletesExistingPaths) {
  Folder f;
  const std::string r = f.root.string();
  // `home` stands in for "~": with it at docs, "~/" completes to the only entry there, notes.txt.
  const fs::path home = f.root / "docs";
  struct Case {
    std::string typed;
    PathCompletion want;
  };
  // Each wanted result is the completed text plus the names still possible. Several matches extend
  // the text only as far as they agree ("da" becomes "dat" with data.csv and date.csv left). One
  // match completes in full with no list. No match, or a missing parent folder, leaves the text
  // unchanged.
  const std::vector<Case> cases{
      {"da", {"dat", {"data.csv", "date.csv"}}},  // relative to the base; both still possible
      {"dat", {"dat", {"data.csv", "date.csv"}}},
      {"data", {"data.csv", {}}},
      {"do", {"docs/", {}}},  // a folder gets its slash
      {"li", {"linked/", {}}},  // a link to a folder is a folder
      {"docs/n", {"docs/notes.txt", {}}},
      {r + "/dat", {r + "/dat", {"data.csv", "date.csv"}}},
      {r + "/", {r + "/", {"data.csv", "date.csv", "docs/", "linked/"}}},  // hidden names only when asked for
      {r + "/.h", {r + "/.hidden", {}}},
      {"~/", {"~/notes.txt", {}}},
      {"~", {"~/", {}}},
      {"zzz", {"zzz", {}}},
      {r + "/missing/da", {r + "/missing/da", {}}},
  };
  // Streaming the typed text names the failing case in the report.
  for (const auto& c : cases) EXPECT_EQ(complete_path(c.typed, f.root, home), c.want) << c.typed;
}

TEST(PathPrompt, TypedPathsAreChecked) {
  Folder f;
  const std::string r = f.root.string();
  struct Case {
    std::string typed;
    bool saving;
    std::string error;  // empty: accepted
  };
  // Here home is docs, so "~/notes.txt" exists. A later absolute part or "~/" restarts the path:
  // r/docs/ followed by r/data.csv checks r/data.csv, and "//" restarts at the root, so the error
  // names /nothing.csv. When saving, only the parent must exist and be a folder.
  const std::vector<Case> cases{
      {"data.csv", false, ""},
      {r + "/docs/notes.txt", false, ""},
      {"~/notes.txt", false, ""},
      {r + "/docs/" + r + "/data.csv", false, ""},  // an absolute path typed after the folder shown first
      {r + "/nowhere/~/notes.txt", false, ""},
      {r + "//nothing.csv", false, "There is no file /nothing.csv"},
      {"docs", false, r + "/docs is a folder; choose a file in it"},
      {"nothing.csv", false, "There is no file " + r + "/nothing.csv"},
      {"  ", false, "Type the path of a file"},
      {"new.xlsx", true, ""},
      {"data.csv", true, ""},  // replacing is confirmed by the prompt, not refused here
      {"docs", true, r + "/docs is a folder; add a file name to it"},
      {"docs/", true, r + "/docs/ is a folder; add a file name to it"},
      {"nowhere/new.xlsx", true, "There is no folder " + r + "/nowhere"},
      {"data.csv/new.xlsx", true, r + "/data.csv is not a folder"},
      {"", true, "Type the path to save to"},
  };
  for (const auto& c : cases) {
    auto checked = check_path(c.typed, c.saving, f.root, f.root / "docs");
    if (c.error.empty()) {
      // gtest evaluates the streamed message only when the check fails, so error() is read only
      // from a refused result.
      EXPECT_TRUE(checked) << c.typed << ": " << checked.error();
    } else {
      // ASSERT ends the test before error() could be read from an accepted result.
      ASSERT_FALSE(checked) << c.typed;
      EXPECT_EQ(checked.error(), c.error) << c.typed;
    }
  }
}

TEST(PathPrompt, ExportIsPrefilledAndAnExistingFileIsReplacedOnlyOnASecondEnter) {
  Folder f;
  auto request = portal::PickRequest::save("Export spreadsheet", "Export", "Sheet1.csv")
                     .filter(portal::FileFilter("CSV").glob("*.csv"))
                     .all_files();
  PathPrompt prompt(request, "no bus", f.root, f.root);
  // A save prompt opens with the suggested name placed in the base folder.
  EXPECT_EQ(prompt.text(), (f.root / "Sheet1.csv").string());
  // Filters are shown as label and patterns in request order, with all_files adding the last one.
  EXPECT_EQ(prompt.filters_text(), "CSV (*.csv) \xC2\xB7 All files (*)");
  // Sheet1.csv does not exist yet, so a single Enter answers at once.
  prompt.handle_event(key(NamedKey::Enter), 0);
  auto a = prompt.take_answer();
  ASSERT_TRUE(a && std::holds_alternative<answer::Chosen>(*a));
  EXPECT_EQ(std::get<answer::Chosen>(*a).path, f.root / "Sheet1.csv");

  // data.csv exists, so the first Enter only warns and gives no answer; the second Enter confirms
  // the replacement.
  prompt.set_text((f.root / "data.csv").string());
  prompt.handle_event(key(NamedKey::Enter), 0);
  EXPECT_FALSE(prompt.take_answer());
  EXPECT_EQ(prompt.message(), (f.root / "data.csv").string() + " already exists; press Enter again to replace it");
  prompt.handle_event(key(NamedKey::Enter), 0);
  a = prompt.take_answer();
  ASSERT_TRUE(a && std::holds_alternative<answer::Chosen>(*a));
  EXPECT_EQ(std::get<answer::Chosen>(*a).path, f.root / "data.csv");

  // Editing the text asks again before replacing.
  prompt.set_text((f.root / "date.cs").string());
  // Typing after set_text is an edit, which drops the pending confirmation, so the next Enter
  // warns about date.csv again instead of replacing it.
  prompt.handle_event(ch("v"), 0);
  prompt.handle_event(key(NamedKey::Enter), 0);
  EXPECT_FALSE(prompt.take_answer());
  prompt.handle_event(key(NamedKey::Escape), 0);
  a = prompt.take_answer();
  ASSERT_TRUE(a);
  EXPECT_TRUE(std::holds_alternative<answer::Cancelled>(*a));
}

TEST(PathPrompt, ImportCompletesWithTabAndRefusesFoldersAndMissingFiles) {
  Folder f;
  PathPrompt prompt(portal::PickRequest::open("Import spreadsheet", "Import"), "no bus", f.root, f.root);
  // An open prompt starts at the base folder with a trailing slash, ready for a name to be typed.
  EXPECT_EQ(prompt.text(), f.root.string() + "/");
  for (const char* c : {"d", "o"}) prompt.handle_event(ch(c), 0);
  prompt.handle_event(key(NamedKey::Tab), 0);
  EXPECT_EQ(prompt.text(), (f.root / "docs").string() + "/");
  prompt.handle_event(key(NamedKey::Enter), 0);
  EXPECT_FALSE(prompt.take_answer());
  EXPECT_EQ(prompt.message(), (f.root / "docs").string() + "/ is a folder; choose a file in it");
  // The text is now docs/x, which does not exist; Backspace then brings it back to docs/, and Tab
  // completes the only entry, notes.txt.
  prompt.handle_event(ch("x"), 0);
  prompt.handle_event(key(NamedKey::Enter), 0);
  EXPECT_EQ(prompt.message(), "There is no file " + (f.root / "docs" / "x").string());
  prompt.handle_event(key(NamedKey::Backspace), 0);
  prompt.handle_event(key(NamedKey::Tab), 0);
  EXPECT_EQ(prompt.text(), (f.root / "docs" / "notes.txt").string());
  prompt.handle_event(key(NamedKey::Enter), 0);
  auto a = prompt.take_answer();
  ASSERT_TRUE(a && std::holds_alternative<answer::Chosen>(*a));
  EXPECT_EQ(std::get<answer::Chosen>(*a).path, f.root / "docs" / "notes.txt");
}

// With no session bus, a request waits for the window's prompt (while one is there to show it)
// and the prompt's answer reaches the request's receiver; without the window it fails as before.
TEST(PathPrompt, ARequestThePortalCannotTakeIsAnsweredByThePrompt) {
  Folder f;
  // The bus address is pointed at a socket path inside the temporary folder that is never created,
  // so the portal cannot be reached. Restore puts the old value back, or unsets it, even when an
  // ASSERT leaves early.
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (f.root / "no-bus").string()).c_str(), 1);
  struct Restore {
    std::optional<std::string> value;
    ~Restore() {
      if (value)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", value->c_str(), 1);
      else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  } restore{saved};

  // Polls until the answer is no longer Pending or 120s pass; on timeout it returns Pending, which
  // fails the checks that follow.
  auto wait_answer = [](portal::PickReceiver& r) {
    portal::PickAnswer a = answer::Pending{};
    tabrin::testkit::wait_until(
        [&] {
          a = r.try_receive();
          return !std::holds_alternative<answer::Pending>(a);
        },
        120s);
    return a;
  };
  // Declared outside the block so that this receiver outlives the host and can be read after the
  // host is destroyed.
  std::optional<portal::PickReceiver> second;
  {
    PromptHost host;
    // With no prompt shown, handle_event returns false and leaves the event to the window.
    EXPECT_FALSE(host.handle_event(ch("a"), 0));  // nothing shown: the event is the window's
    auto receiver = portal::PickRequest::open("Import spreadsheet", "Import").thread_name("test-portal").send();
    // The request runs on its own thread; host.poll picks it up and shows the prompt, so the loop
    // polls until the prompt is active.
    tabrin::testkit::wait_until(
        [&] {
          host.poll();
          return host.active();
        },
        120s);
    ASSERT_TRUE(host.active());
    EXPECT_TRUE(std::holds_alternative<answer::Pending>(receiver.try_receive()));
    // Ctrl+A selects the prefilled text, so the typed path replaces it instead of being appended
    // to it.
    EXPECT_TRUE(host.handle_event(ch("a"), modifiers::kControl));  // select all, then replace it
    for (char c : (f.root / "data.csv").string()) host.handle_event(ch(std::string(1, c)), 0);
    host.handle_event(key(NamedKey::Enter), 0);
    // After Enter, poll returns true and the prompt closes; the chosen path then reaches the
    // receiver.
    EXPECT_TRUE(host.poll());
    EXPECT_FALSE(host.active());
    auto a = wait_answer(receiver);
    ASSERT_TRUE(std::holds_alternative<answer::Chosen>(a));
    EXPECT_EQ(std::get<answer::Chosen>(a).path, f.root / "data.csv");

    // A request still waiting when the window goes is cancelled, not left hanging.
    second = portal::PickRequest::open("Import spreadsheet", "Import").send();
    tabrin::testkit::wait_until(
        [&] {
          host.poll();
          return host.active();
        },
        120s);
    ASSERT_TRUE(host.active());
  }
  // Destroying the host at the end of the block cancelled the request it was still showing.
  auto cancelled = wait_answer(*second);
  EXPECT_TRUE(std::holds_alternative<answer::Cancelled>(cancelled));
  // With no host left, the request fails with the chooser-unreachable message.
  auto after = portal::PickRequest::open("Import spreadsheet", "Import").send();
  auto failed = wait_answer(after);
  ASSERT_TRUE(std::holds_alternative<answer::Failed>(failed));
  EXPECT_TRUE(std::get<answer::Failed>(failed).message.starts_with("could not reach the desktop file chooser"))
      << std::get<answer::Failed>(failed).message;
}

}  // namespace
