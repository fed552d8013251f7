#include "persistence/workbook_lock.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testkit/read_only.hpp"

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
    end_child();
    read_only_.reset();
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }

  void end_child() {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    child_ = -1;
  }

  // Makes `folder` read-only until the test ends; false (the test skipped) when it cannot be done.
  bool make_read_only(const fs::path& folder) {
    read_only_.emplace(folder);
    if (!read_only_->failure()) return true;
    read_only_.reset();
    return false;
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
  std::optional<testkit::ReadOnlyFolder> read_only_;
};

TEST_F(WorkbookLockTest, OneHolderAtATimeInThisProcessOrAnother) {
  {
    auto first = WorkbookLock::acquire(workbook_);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->path(), dir_ / "vorn" / "tabrin") << "the workbook's folder itself";
    auto second = WorkbookLock::acquire(workbook_);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, Kind::Held);
    EXPECT_NE(second.error().message.find(workbook_.string()), std::string::npos) << second.error().message;
    ASSERT_FALSE(lock_in_child()) << "a child process is refused while this one holds the lock";
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  // Released with its holder; nothing is left in the folder.
  ASSERT_TRUE(WorkbookLock::acquire(workbook_));
  EXPECT_TRUE(fs::is_empty(workbook_.parent_path()));
}

// Nothing a user can delete or replace in the folder (a lock file of an earlier version
// included) lets a second holder in.
TEST_F(WorkbookLockTest, EmptyingTheFolderKeepsTheLock) {
  fs::create_directories(workbook_.parent_path());
  std::ofstream(workbook_.string() + ".lock") << "";
  ASSERT_TRUE(lock_in_child());
  for (const auto& entry : fs::directory_iterator(workbook_.parent_path())) fs::remove_all(entry.path());
  std::ofstream(workbook_.string() + ".lock") << "";
  auto second = WorkbookLock::acquire(workbook_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, Kind::Held);
}

// A folder that cannot be written (a read-only file system, or its permissions) is locked all
// the same: the second holder is refused, and the window is told that it cannot save there.
TEST_F(WorkbookLockTest, ReadOnlyFolderIsLockedAllTheSame) {
  const fs::path folder = workbook_.parent_path();
  fs::create_directories(folder);
  std::ofstream(workbook_) << "saved";
  if (!make_read_only(folder)) GTEST_SKIP() << "the folder cannot be made read-only here";
  ASSERT_TRUE(lock_in_child());
  auto second = lock_for_window(workbook_);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message.find("already has the workbook " + workbook_.string() + " open"),
            std::string::npos)
      << second.error().message;

  end_child();
  auto alone = lock_for_window(workbook_);
  ASSERT_TRUE(alone) << alone.error().message;
  EXPECT_TRUE(alone->lock);
  ASSERT_TRUE(alone->warning);
  EXPECT_EQ(alone->warning->rfind(folder.string() + " cannot be written: ", 0), 0u) << *alone->warning;
  EXPECT_TRUE(alone->warning->ends_with("; the workbook cannot be saved there")) << *alone->warning;
}

// Where the workbook's folder cannot be made, the nearest folder above it is locked: a second
// window in the same state is refused, and so is one that starts once the folder can be made (the
// first would otherwise save over it then).
TEST_F(WorkbookLockTest, MissingFolderUnderAReadOnlyDataDirectoryIsLockedAbove) {
  const fs::path data = dir_ / "data";
  fs::create_directories(data);
  workbook_ = data / "vorn" / "tabrin" / "workbook.automerge";
  if (!make_read_only(data)) GTEST_SKIP() << "the folder cannot be made read-only here";
  {
    auto first = lock_for_window(workbook_);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->lock);
    EXPECT_EQ(first->lock->path(), data);
    ASSERT_TRUE(first->warning);
    EXPECT_EQ(first->warning->rfind("could not create " + workbook_.parent_path().string() + ": ", 0), 0u)
        << *first->warning;
  }
  ASSERT_TRUE(lock_in_child());
  auto second = WorkbookLock::acquire(workbook_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, Kind::Held);

  read_only_.reset();
  auto later = WorkbookLock::acquire(workbook_);
  ASSERT_FALSE(later) << "the folder could be made, but the first window still holds the workbook";
  EXPECT_EQ(later.error().kind, Kind::Held);
  EXPECT_TRUE(fs::is_directory(workbook_.parent_path()));
  end_child();
  auto free = WorkbookLock::acquire(workbook_);
  ASSERT_TRUE(free) << free.error().message;
  EXPECT_EQ(free->path(), workbook_.parent_path());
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

  // Something that is no folder in the folder's place refuses the start, without waiting on it.
  const fs::path other = dir_ / "other" / "workbook.automerge";
  fs::create_directories(other.parent_path().parent_path());
  ASSERT_EQ(::mkfifo(other.parent_path().c_str(), 0600), 0);
  auto odd = lock_for_window(other);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, other.parent_path().string() + " is not a folder");
}

// With no folder at all to lock (none of the three exists and none can be made) the window runs
// unlocked, and says so.
TEST_F(WorkbookLockTest, NothingToLockRunsUnlockedWithAWarning) {
  const fs::path closed = dir_ / "closed";
  fs::create_directories(closed);
  if (!make_read_only(closed)) GTEST_SKIP() << "the folder cannot be made read-only here";
  auto unlocked = lock_for_window(closed / "data" / "vorn" / "tabrin" / "workbook.automerge");
  ASSERT_TRUE(unlocked) << unlocked.error().message;
  EXPECT_FALSE(unlocked->lock);
  ASSERT_TRUE(unlocked->warning);
  EXPECT_EQ(unlocked->warning->rfind("workbook not locked: could not create " +
                                         (closed / "data" / "vorn" / "tabrin").string() + ": ",
                                     0),
            0u)
      << *unlocked->warning;
}

}  // namespace
}  // namespace tabrin::persistence
