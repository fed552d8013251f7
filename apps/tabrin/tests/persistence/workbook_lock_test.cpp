#include "persistence/workbook_lock.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

extern char** environ;

namespace tabrin::persistence {
namespace {

namespace fs = std::filesystem;
using Kind = WorkbookLock::Failure::Kind;

class WorkbookLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tabrin-lock-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    workbook_ = dir_ / "vorn" / "tabrin" / "workbook.automerge";
  }
  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }

  // A child process that takes the lock and keeps it until it is killed. Whether it got it.
  bool lock_in_child() {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      auto lock = WorkbookLock::acquire(workbook_);
      const char answer = lock ? '1' : '0';
      if (::write(ready[1], &answer, 1) != 1 || !lock) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    const bool got = child_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
    return got;
  }

  fs::path dir_, workbook_;
  pid_t child_ = -1;
};

TEST_F(WorkbookLockTest, OneHolderAtATimeInThisProcessOrAnother) {
  {
    auto first = WorkbookLock::acquire(workbook_);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->path(), dir_ / "vorn" / "tabrin" / "workbook.automerge.lock");
    auto second = WorkbookLock::acquire(workbook_);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, Kind::Held);
    EXPECT_NE(second.error().message.find(workbook_.string()), std::string::npos) << second.error().message;
    ASSERT_FALSE(lock_in_child()) << "a child process is refused while this one holds the lock";
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  // Released with its holder; the lock file stays.
  ASSERT_TRUE(WorkbookLock::acquire(workbook_));
  EXPECT_TRUE(fs::is_regular_file(lock_path(workbook_)));
}

// A holder killed with SIGKILL leaves no stale lock behind.
TEST_F(WorkbookLockTest, KilledHolderReleasesTheLock) {
  ASSERT_TRUE(lock_in_child());
  auto refused = WorkbookLock::acquire(workbook_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::Held);
  ASSERT_EQ(::kill(child_, SIGKILL), 0);
  ASSERT_EQ(::waitpid(child_, nullptr, 0), child_);
  child_ = -1;
  auto taken = WorkbookLock::acquire(workbook_);
  EXPECT_TRUE(taken) << taken.error().message;
}

// A program started while the lock is held does not inherit it: once the holder lets go, the lock
// is free although the program still runs.
TEST_F(WorkbookLockTest, ProgramsStartedByTheHolderDoNotKeepIt) {
  {
    auto held = WorkbookLock::acquire(workbook_);
    ASSERT_TRUE(held);
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {sleep_path, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child_, sleep_path, nullptr, nullptr, argv, environ), 0);
  }
  auto again = WorkbookLock::acquire(workbook_);
  EXPECT_TRUE(again) << again.error().message;
}

TEST_F(WorkbookLockTest, WindowPolicy) {
  // No data directory: no workbook, nothing to lock, the window runs.
  auto none = lock_for_window(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->lock);
  EXPECT_FALSE(none->warning);

  auto taken = lock_for_window(workbook_);
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_TRUE(taken->lock);
  auto refused = lock_for_window(workbook_);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("already has the workbook " + workbook_.string() + " open"), std::string::npos)
      << refused.error().message;

  // Something that is no regular file in the lock's place refuses the start.
  const fs::path other = dir_ / "other" / "workbook.automerge";
  fs::create_directories(other.parent_path());
  ASSERT_EQ(::mkfifo(lock_path(other).c_str(), 0600), 0);
  auto odd = lock_for_window(other);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, lock_path(other).string() + " is not a regular file");
}

// A folder nobody may write to holds no workbook this window could save: it runs, unlocked, and
// says so.
TEST_F(WorkbookLockTest, WindowInAnUnwritableFolderRunsUnlocked) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  const fs::path closed = dir_ / "closed";
  fs::create_directories(closed);
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
  auto unwritable = lock_for_window(closed / "vorn" / "tabrin" / "workbook.automerge");
  fs::permissions(closed, fs::perms::owner_all);
  ASSERT_TRUE(unwritable) << unwritable.error().message;
  EXPECT_FALSE(unwritable->lock);
  ASSERT_TRUE(unwritable->warning);
  EXPECT_NE(unwritable->warning->find("Permission denied"), std::string::npos) << *unwritable->warning;
}

}  // namespace
}  // namespace tabrin::persistence
