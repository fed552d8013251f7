/*
 * Tests for the load and save jobs, the workbook path, and the cleanup of temporary files. The
 * jobs are called directly on the test thread, and each one's single result is expected to be
 * waiting on its channel when the call returns. The TempDir fixture gives each test its own
 * folder, and the helpers below run one job, take that one result, and check that the job has let
 * go of its sender. Failures arrive as values inside the result; the tests also check the folder
 * afterwards, so that no temporary, moved-aside copy or overwritten file goes unnoticed. The last
 * group passes a WorkbookLock, which makes saves and loads follow the folder the lock holds rather
 * than the path.
 */
#include "persistence/jobs.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

#include "persistence/workbook_lock.hpp"
#include "persistence/workbook_path.hpp"
#include "testkit/temp_dir.hpp"

namespace tabrin::persistence {
namespace {

namespace fs = std::filesystem;

// The temporary file's name, spelled out here rather than taken from the code under test.
std::string temp_name_of(long pid, std::uint64_t generation) {
  // For example, pid 1234 and generation 9 give ".workbook.automerge-1234-9.tmp". It is built
  // independently here, so if the code under test renames its temporaries, the tests that look for
  // them fail.
  return ".workbook.automerge-" + std::to_string(pid) + "-" + std::to_string(generation) + ".tmp";
}
// It uses this process's own pid, so a file named this way belongs to a running process and is
// never treated as abandoned.
std::string fmt_temp_name(std::uint64_t generation) { return temp_name_of(::getpid(), generation); }

// The fixture is named like testkit::TempDir but is a gtest fixture; it wraps one TempDir per test
// and exposes its path as dir_.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("tabrin-persistence");
    dir_ = folder_->path();
  }
  // Resetting the optional ends the TempDir's life here, at TearDown, rather than when the fixture
  // object is destroyed.
  void TearDown() override { folder_.reset(); }

  static void write(const fs::path& path, std::string_view content) {
    // Binary mode, so the content lands byte for byte; an existing file is truncated.
    std::ofstream(path, std::ios::binary) << content;
  }
  // Only file names are kept, and they are sorted, so comparisons do not depend on the order the
  // directory iterator returns entries.
  static std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  std::optional<testkit::TempDir> folder_;
};

// Runs a job and takes its one result; the job must have let go of its sender by then.
PersistenceResult run_load(const fs::path& path, DecodeDocument decode = {},
                           std::shared_ptr<const WorkbookLock> lock = nullptr) {
  auto [sender, receiver] = worker::make_channel<PersistenceResult>();
  // Generation 7 is arbitrary. The sender is moved into the job, so once the job is done with it,
  // the receiver sees Disconnected after the one result.
  run_load_job({path, 7, std::move(sender), std::move(decode), std::move(lock)});
  auto got = receiver.try_receive();
  EXPECT_TRUE(std::holds_alternative<PersistenceResult>(got));
  EXPECT_TRUE(std::holds_alternative<worker::Disconnected>(receiver.try_receive())) << "one result, then nothing";
  return std::get<PersistenceResult>(std::move(got));
}

SaveOutcome run_save(automerge::Document& document, const fs::path& path, bool set_aside = false,
                     std::uint64_t generation = 3, EncodeDocument encode = {},
                     std::shared_ptr<const WorkbookLock> lock = nullptr) {
  auto [sender, receiver] = worker::make_channel<PersistenceResult>();
  // The job is given a fork, so the caller's document stays as it was and its heads can be
  // compared with what the save reports.
  run_save_job({document.fork(), path, document.heads(), generation, std::move(sender), set_aside, std::move(encode),
                std::move(lock)});
  auto got = receiver.try_receive();
  EXPECT_TRUE(std::holds_alternative<PersistenceResult>(got));
  EXPECT_TRUE(std::holds_alternative<worker::Disconnected>(receiver.try_receive())) << "one result, then nothing";
  auto result = std::get<PersistenceResult>(std::move(got));
  // The result carries back the generation it was given; each caller passes its own number, which
  // makes a mix-up visible.
  EXPECT_EQ(result.generation, generation);
  // If a save ever produced a load outcome, std::get would throw here and the test would fail.
  return std::get<SaveOutcome>(std::move(result.outcome));
}

automerge::Document sample_document() {
  automerge::Document document;
  EXPECT_TRUE(document.put(automerge::ObjId::root(), "greeting", automerge::ScalarValue(std::string("hello"))));
  return document;
}

// XDG_DATA_HOME is used only when it is absolute. An empty or relative value falls back to
// HOME/.local/share. With no usable XDG value and no home, or an empty home, there is no path at
// all.
TEST(WorkbookPath, FollowsXdgDataHomeOnlyWhenAbsolute) {
  const struct {
    std::optional<std::string_view> xdg, home;
    std::optional<fs::path> expected;
  } cases[] = {
      {"/data", "/home/u", fs::path("/data/vorn/tabrin/workbook.automerge")},
      {"", "/home/u", fs::path("/home/u/.local/share/vorn/tabrin/workbook.automerge")},
      {"relative/dir", "/home/u", fs::path("/home/u/.local/share/vorn/tabrin/workbook.automerge")},
      {std::nullopt, "/home/u", fs::path("/home/u/.local/share/vorn/tabrin/workbook.automerge")},
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(workbook_path_from(c.xdg, c.home), c.expected);
}

TEST_F(TempDir, LoadReportsMissingUnreadableAndUndecodableFiles) {
  // A missing file is NoFile, not a LoadFailure, so the caller can tell a first run from a broken
  // file.
  EXPECT_TRUE(std::holds_alternative<NoFile>(std::get<LoadOutcome>(run_load(dir_ / "none").outcome)));

  write(dir_ / "junk", "not a workbook");
  auto junk = std::get<LoadOutcome>(run_load(dir_ / "junk").outcome);
  ASSERT_TRUE(std::holds_alternative<LoadFailure>(junk));
  EXPECT_TRUE(std::get<LoadFailure>(junk).message.starts_with("could not decode saved workbook: "))
      << std::get<LoadFailure>(junk).message;

}

// Only a regular file, reached directly or through links, of at most 256 MiB is read. Anything
// else is refused at once from the opened descriptor: a pipe is not waited on, a device never read
// (/dev/zero would fill memory), and neither is marked to be moved aside by the next save.
TEST_F(TempDir, LoadReadsOnlyBoundedRegularFiles) {
  auto document = sample_document();
  const auto bytes = document.save();
  write(dir_ / "regular", std::string(bytes.begin(), bytes.end()));
  fs::create_symlink(dir_ / "regular", dir_ / "link");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero");
  fs::create_directory(dir_ / "folder");
  // 256 << 20 is 268435456 bytes.
  constexpr std::uint64_t cap = std::uint64_t{256} << 20;
  // Sparse files: no disk space is used for the zeros.
  for (const auto& [name, size] : {std::pair{"at-cap", cap}, std::pair{"over-cap", cap + 1}}) {
    std::ofstream(dir_ / name);
    fs::resize_file(dir_ / name, size);
  }

  const std::string read = "could not read saved workbook: ";
  const struct {
    const char* name;
    bool loads;
    std::string message;  // a prefix of the failure's message
    bool not_a_file;
  } cases[] = {
      {"regular", true, "", false},
      {"link", true, "", false},
      {"fifo", false, read + (dir_ / "fifo").string() + " is a named pipe, not a workbook file", true},
      {"zero", false, read + (dir_ / "zero").string() + " is a character device, not a workbook file", true},
      {"folder", false, read + (dir_ / "folder").string() + " is a folder, not a workbook file", true},
      // Read in full (and then not understood): the cap itself is allowed.
      {"at-cap", false, "could not decode saved workbook: ", false},
      {"over-cap", false, read + "the file is larger than the 256 MiB a workbook file may hold", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = std::get<LoadOutcome>(run_load(dir_ / c.name).outcome);
    if (c.loads) {
      ASSERT_TRUE(std::holds_alternative<LoadedWorkbook>(outcome));
      EXPECT_EQ(std::get<LoadedWorkbook>(outcome).heads, document.heads());
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<LoadFailure>(outcome));
    const auto& failure = std::get<LoadFailure>(outcome);
    EXPECT_TRUE(failure.message.starts_with(c.message)) << failure.message;
    EXPECT_EQ(failure.not_a_file, c.not_a_file);
  }
  // The load only opened the pipe; it did not move or replace it.
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo")) << "nothing is moved or replaced by a load";
}

TEST_F(TempDir, SaveCreatesDirectoryChainAndLoadsBack) {
  auto document = sample_document();
  const auto path = dir_ / "a" / "b" / "workbook.automerge";
  auto saved = run_save(document, path);
  ASSERT_FALSE(saved.error) << *saved.error;
  EXPECT_EQ(saved.heads, document.heads());
  // The temporary file was renamed onto the workbook, so nothing but the workbook remains in the
  // new folder.
  EXPECT_EQ(entries(path.parent_path()), std::vector<fs::path>{"workbook.automerge"}) << "no temporary left";

  auto loaded = std::get<LoadOutcome>(run_load(path).outcome);
  ASSERT_TRUE(std::holds_alternative<LoadedWorkbook>(loaded));
  auto& workbook = std::get<LoadedWorkbook>(loaded);
  EXPECT_EQ(workbook.heads, document.heads());
  auto value = workbook.document.get(automerge::ObjId::root(), "greeting");
  ASSERT_TRUE(value && *value);
  EXPECT_EQ(*(*value)->as_string(), "hello");

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // umask has no read-only form: it is set to 0 to learn the current mask, then set straight back.
  // With a mask of 022, the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(TempDir, StaleTemporaryFileIsReplaced) {
  auto document = sample_document();
  const auto path = dir_ / "workbook.automerge";
  // The stale file has exactly the name this save will use (this pid, generation 9), so the save
  // must overwrite it rather than fail on it.
  const auto temp = dir_ / fmt_temp_name(9);
  write(temp, "left over from a crash");
  auto saved = run_save(document, path, false, 9);
  ASSERT_FALSE(saved.error) << *saved.error;
  EXPECT_EQ(entries(dir_), std::vector<fs::path>{"workbook.automerge"});
}

TEST_F(TempDir, FailedSaveLeavesNoTemporaryFile) {
  auto document = sample_document();
  const auto path = dir_ / "workbook.automerge";
  // The workbook path is a folder with something in it, so the final rename of the temporary over
  // it fails. The test then checks that the temporary was removed anyway.
  fs::create_directories(path / "occupied");  // the rename over a non-empty folder fails
  auto saved = run_save(document, path);
  ASSERT_TRUE(saved.error);
  EXPECT_FALSE(saved.error->empty());
  EXPECT_EQ(entries(dir_), std::vector<fs::path>{"workbook.automerge"});
  EXPECT_TRUE(fs::is_directory(path));

  // A bare relative name has an empty parent_path, which the save reports rather than writing into
  // the current directory.
  auto no_parent = run_save(document, "workbook.automerge");
  EXPECT_EQ(no_parent.error, "workbook path has no parent directory");
}

TEST_F(TempDir, UnreadableFileIsSetAsideNotReplaced) {
  const auto path = dir_ / "workbook.automerge";
  write(path, "precious but unreadable");
  auto document = sample_document();
  // With set_aside, the existing file is renamed to workbook.automerge.unreadable-… in the same
  // folder before the new save is written, so its bytes survive.
  auto saved = run_save(document, path, /*set_aside=*/true);
  ASSERT_FALSE(saved.error) << *saved.error;
  ASSERT_TRUE(saved.set_aside);
  EXPECT_EQ(saved.set_aside->parent_path(), dir_);
  EXPECT_TRUE(saved.set_aside->filename().string().starts_with("workbook.automerge.unreadable-"));
  std::ifstream kept(*saved.set_aside, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious but unreadable");
  EXPECT_TRUE(std::holds_alternative<LoadedWorkbook>(std::get<LoadOutcome>(run_load(path).outcome)));
}

TEST_F(TempDir, SetAsideNeverOverwritesAndFailsTheSave) {
  const auto path = dir_ / "workbook.automerge";
  write(path, "unreadable");
  // Occupy every name the next few seconds could produce.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // set_aside_path takes a seconds count; the names for now through now+4 are all filled in
  // advance, so whichever second the save runs in, its name is taken.
  for (int i = 0; i < 5; ++i) write(set_aside_path(path, now + i), "earlier copy");
  auto document = sample_document();
  auto saved = run_save(document, path, true);
  // Rather than overwrite an earlier copy, the save fails, and both the original file and the
  // earlier copy keep their contents.
  ASSERT_TRUE(saved.error);
  EXPECT_TRUE(saved.error->starts_with("could not set aside unreadable workbook as workbook.automerge.unreadable-"))
      << *saved.error;
  std::ifstream original(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(original), {}), "unreadable");
  std::ifstream copy(set_aside_path(path, now), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "earlier copy");
}

}  // namespace
}  // namespace tabrin::persistence

namespace tabrin::persistence {
namespace {

// What the store may throw out of a save or a load, and the text the job reports for it.
struct Thrown {
  // Labels the case in SCOPED_TRACE.
  const char* what;
  // Throws the failure from inside the hook.
  std::function<void()> raise;
  // The text expected in the job's result.
  std::string message;
};
const std::vector<Thrown>& thrown_failures() {
  // The vector is built once; the lambdas capture nothing, so sharing them between tests is
  // harmless. The messages show the mapping the jobs use: bad_alloc becomes "out of memory", a
  // system_error or other exception becomes its what(), and a thrown non-exception becomes
  // "unexpected failure".
  static const std::vector<Thrown> cases = {
      {"allocation failure", [] { throw std::bad_alloc(); }, "out of memory"},
      {"a thread the store could not start",
       [] { throw std::system_error(EAGAIN, std::generic_category()); }, "Resource temporarily unavailable"},
      {"any other exception", [] { throw std::runtime_error("column writer broke"); }, "column writer broke"},
      {"something that is no exception", [] { throw 42; }, "unexpected failure"},
  };
  return cases;
}

TEST_F(TempDir, FailuresThrownInsideASaveBecomeItsResult) {
  const auto path = dir_ / "workbook.automerge";
  write(path, "the last good save");
  auto document = sample_document();
  for (const auto& c : thrown_failures()) {
    SCOPED_TRACE(c.what);
    // The encode hook stands in for the document's own serialisation; the return after raise() is
    // never reached but gives the lambda its declared type.
    auto saved = run_save(document, path, false, 3, [&](automerge::Document&) -> std::vector<std::uint8_t> {
      c.raise();
      return {};
    });
    EXPECT_EQ(saved.error, c.message);
    // Even a failed save reports the heads it was asked to save.
    EXPECT_EQ(saved.heads, document.heads());
    EXPECT_EQ(entries(dir_), std::vector<fs::path>{"workbook.automerge"});
    std::ifstream kept(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the last good save");
  }
}

TEST_F(TempDir, FailuresThrownInsideALoadBecomeItsResult) {
  const auto path = dir_ / "workbook.automerge";
  auto document = sample_document();
  // A real save first, so that the load has a readable file and reaches the throwing decode hook.
  ASSERT_FALSE(run_save(document, path).error);
  for (const auto& c : thrown_failures()) {
    SCOPED_TRACE(c.what);
    auto loaded = std::get<LoadOutcome>(
        run_load(path, [&](std::span<const std::uint8_t>) -> automerge::Result<automerge::Document> {
          c.raise();
          return automerge::Document();
        }).outcome);
    ASSERT_TRUE(std::holds_alternative<LoadFailure>(loaded));
    // The load adds its "could not decode" prefix in front of the same mapped text the save
    // reports.
    EXPECT_EQ(std::get<LoadFailure>(loaded).message, "could not decode saved workbook: " + c.message);
  }
}

// A write that fails half way (the file size limit applies to root as well) leaves the old file
// and no temporary file.
TEST_F(TempDir, FailedWriteRemovesTheTemporaryFile) {
  const auto path = dir_ / "workbook.automerge";
  write(path, "old");
  automerge::Document document;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(document.put(automerge::ObjId::root(), "k" + std::to_string(i),
                             automerge::ScalarValue(std::string(40, static_cast<char>('a' + i % 26)))));
  }
  // RLIMIT_FSIZE is set to 64 bytes while SIGXFSZ is ignored. A write past the limit then fails
  // with EFBIG ("File too large") instead of the signal killing the test process. The 50 entries
  // of 40 characters make the saved document far larger than 64 bytes, and both settings are put
  // back right after the save.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = run_save(document, path);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(saved.error, "File too large");
  EXPECT_EQ(entries(dir_), std::vector<fs::path>{"workbook.automerge"});
  std::ifstream kept(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
}

// A process id that no process has: a child that has ended and been waited for.
pid_t ended_process() {
  // The child exits at once. Once waitpid has reaped it, no process has that id until the system
  // hands it out again.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(TempDir, OnlyTemporariesOfEndedProcessesAreRemoved) {
  const pid_t dead = ended_process();
  ASSERT_GT(dead, 0);
  const std::string d = std::to_string(dead);
  // Generations 1 and UINT64_MAX are both well-formed, so both files are removed. The kept names
  // cover a live pid, the parent's pid, a leading zero, a sign, a suffix, a missing dot, an extra
  // field, an empty generation, one past UINT64_MAX, a zero-padded generation and another prefix.
  const std::vector<std::string> abandoned = {temp_name_of(dead, 1), temp_name_of(dead, UINT64_MAX)};
  const std::vector<std::string> kept_files = {
      temp_name_of(::getpid(), 5),   // this process runs
      temp_name_of(::getppid(), 2),  // so does its parent
      ".workbook.automerge-0" + d + "-1.tmp",
      ".workbook.automerge--" + d + "-1.tmp",
      ".workbook.automerge-" + d + "-1.tmp.x",
      "workbook.automerge-" + d + "-1.tmp",
      ".workbook.automerge-" + d + "-1-2.tmp",
      ".workbook.automerge-" + d + "-.tmp",
      ".workbook.automerge-" + d + "-18446744073709551616.tmp",
      ".workbook.automerge-" + d + "-01.tmp",
      ".other-" + d + "-1.tmp",
      "workbook.automerge",
  };
  for (const auto& name : abandoned) write(dir_ / name, "torn");
  for (const auto& name : kept_files) write(dir_ / name, "keep");
  // These two have valid names for a dead pid but are a folder and a link; only regular files are
  // removed.
  fs::create_directory(dir_ / temp_name_of(dead, 3));  // not a regular file
  fs::create_symlink("workbook.automerge", dir_ / temp_name_of(dead, 4));
  fs::create_directory(dir_ / "sub");
  write(dir_ / "sub" / temp_name_of(dead, 1), "another folder");

  // The count returned is the number of files removed, here 2. The file in sub is untouched
  // because only the given folder is scanned.
  EXPECT_EQ(remove_abandoned_temporaries(dir_), abandoned.size());
  std::vector<fs::path> expected(kept_files.begin(), kept_files.end());
  for (const auto* extra : {"sub"}) expected.emplace_back(extra);
  expected.emplace_back(temp_name_of(dead, 3));
  expected.emplace_back(temp_name_of(dead, 4));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(dir_), expected);
  EXPECT_TRUE(fs::exists(dir_ / "sub" / temp_name_of(dead, 1)));
}

TEST_F(TempDir, SaveRemovesAbandonedTemporariesFirst) {
  const pid_t dead = ended_process();
  // Generation 12 with a reaped pid is an abandoned temporary; a successful save leaves only the
  // workbook.
  write(dir_ / temp_name_of(dead, 12), "left by a crash");
  auto document = sample_document();
  ASSERT_FALSE(run_save(document, dir_ / "workbook.automerge").error);
  EXPECT_EQ(entries(dir_), std::vector<fs::path>{"workbook.automerge"});
}

TEST_F(TempDir, SaveThroughASymbolicLinkReplacesItsTarget) {
  fs::create_directory(dir_ / "real");
  write(dir_ / "real" / "book", "old");
  const auto path = dir_ / "workbook.automerge";
  // The link is relative, so it resolves against dir_. After the save the link is still a link,
  // its target holds the new workbook, and no temporary is left beside the target.
  fs::create_symlink("real/book", path);
  auto document = sample_document();
  auto saved = run_save(document, path);
  ASSERT_FALSE(saved.error) << *saved.error;
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(entries(dir_ / "real"), std::vector<fs::path>{"book"});
  EXPECT_TRUE(std::holds_alternative<LoadedWorkbook>(std::get<LoadOutcome>(run_load(path).outcome)));

  fs::remove(path);
  // Once the path is a folder, the save refuses to replace it and names the path in its error.
  fs::create_directory(path);
  auto refused = run_save(document, path);
  EXPECT_EQ(refused.error, "could not replace " + path.string() + ": not a regular file");
}

}  // namespace
}  // namespace tabrin::persistence

namespace tabrin::persistence {
namespace {

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lock is shared and const, because each save or load job takes its own reference to the same
// lock.
std::shared_ptr<const WorkbookLock> take_lock(const fs::path& workbook) {
  auto lock = WorkbookLock::acquire(workbook);
  EXPECT_TRUE(lock) << lock.error().message;
  if (!lock) return nullptr;
  return std::make_shared<const WorkbookLock>(std::move(*lock));
}

// A window saves into the folder its lock holds, whatever happened to the path since: a folder
// moved away (with another window's folder made at the old place, or a link put there) goes on
// receiving the saves, its unreadable file set aside in it; a deleted one fails the save, and
// nothing is written at the old place.
TEST_F(TempDir, SavesGoIntoTheFolderTheLockHoldsWhereverItWasMoved) {
  const fs::path data = dir_ / "data";
  const fs::path workbook = data / "vorn" / "tabrin" / "workbook.automerge";
  const fs::path folder = workbook.parent_path();
  const auto other_window = [&](const fs::path& at) {
    fs::create_directories(at);
    write(at / "workbook.automerge", "the other window's workbook");
  };
  const struct {
    const char* name;
    std::function<void()> happen;
    std::optional<fs::path> held_now;  // where the held folder is now; none: deleted
    std::optional<fs::path> at_old_place;  // the other window's folder, if one was made
  } cases[] = {
      {"folder renamed", [&] {
         fs::rename(folder, data / "vorn" / "tabrin.old");
         other_window(folder);
       },
       data / "vorn" / "tabrin.old", folder},
      {"data directory moved", [&] {
         fs::rename(data, dir_ / "moved");
         other_window(folder);
       },
       dir_ / "moved" / "vorn" / "tabrin", folder},
      {"folder replaced by a link",
       [&] {
         fs::rename(folder, data / "vorn" / "tabrin.old");
         other_window(dir_ / "elsewhere");
         fs::create_directory_symlink(dir_ / "elsewhere", folder);
       },
       data / "vorn" / "tabrin.old", dir_ / "elsewhere"},
      {"folder deleted, another made in its place", [&] {
         fs::remove_all(folder);
         other_window(folder);
       },
       std::nullopt, folder},
      {"folder deleted", [&] { fs::remove_all(folder); }, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty dir_, takes the lock, and only then writes the unreadable
    // file, so the lock is held before anything moves.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto lock = take_lock(workbook);
    ASSERT_TRUE(lock);
    write(workbook, "this window's unreadable file");
    c.happen();

    auto document = sample_document();
    // set_aside is on and the lock is passed, so both the new save and the set-aside copy must
    // land in the folder the lock holds.
    auto saved = run_save(document, workbook, /*set_aside=*/true, 3, {}, lock);
    if (c.held_now) {
      ASSERT_FALSE(saved.error) << *saved.error;
      const auto names = entries(*c.held_now);
      // Sorted, "workbook.automerge" comes before "workbook.automerge.unreadable-…", because a
      // prefix sorts first.
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[0], "workbook.automerge");
      EXPECT_TRUE(names[1].string().starts_with("workbook.automerge.unreadable-")) << names[1];
      EXPECT_EQ(contents(*c.held_now / names[1]), "this window's unreadable file");
      // Loading with the same lock reads from the held folder, not from whatever now sits at the
      // old path.
      auto loaded = std::get<LoadOutcome>(run_load(workbook, {}, lock).outcome);
      ASSERT_TRUE(std::holds_alternative<LoadedWorkbook>(loaded)) << "read from where it was saved";
      EXPECT_EQ(std::get<LoadedWorkbook>(loaded).heads, document.heads());
    } else {
      // For a deleted folder, the error names the original folder path, and a load through the
      // lock finds no file.
      EXPECT_EQ(saved.error, folder.string() + " was deleted while Tabrin had it open");
      EXPECT_TRUE(std::holds_alternative<NoFile>(std::get<LoadOutcome>(run_load(workbook, {}, lock).outcome)));
    }
    // The other window's folder keeps only its own workbook, untouched by this window's save.
    if (c.at_old_place) {
      EXPECT_EQ(entries(*c.at_old_place), std::vector<fs::path>{"workbook.automerge"});
      EXPECT_EQ(contents(*c.at_old_place / "workbook.automerge"), "the other window's workbook");
    } else {
      // With no other window, the old place stays empty: the save does not make the deleted folder
      // again.
      EXPECT_FALSE(fs::exists(folder)) << "a deleted folder is not made again";
    }
  }
}

// Where the workbook's folder could not be made, the lock holds a folder above it; the save makes
// the missing folders below that one, wherever it is by then, and fails while it cannot.
TEST_F(TempDir, AFolderTheLockCouldNotMakeIsMadeBelowTheHeldOne) {
  const fs::path data = dir_ / "data";
  fs::create_directories(data);
  const fs::path workbook = data / "vorn" / "tabrin" / "workbook.automerge";
  // A link to nowhere where "vorn" belongs: no folder can be made below it (not even by root).
  fs::create_symlink(dir_ / "nowhere" / "vorn", data / "vorn");
  auto lock = take_lock(workbook);
  ASSERT_TRUE(lock);
  ASSERT_EQ(lock->path(), data);

  auto document = sample_document();
  auto refused = run_save(document, workbook, false, 3, {}, lock);
  // While the link is there, making vorn below the held folder fails with ENOENT.
  EXPECT_EQ(refused.error, "No such file or directory");

  fs::remove(data / "vorn");
  // The held folder moves to dir_/moved, and an empty data is made at the old place. The save then
  // builds vorn/tabrin under moved and writes nothing into the new data.
  fs::rename(data, dir_ / "moved");
  fs::create_directories(data);
  auto saved = run_save(document, workbook, false, 4, {}, lock);
  ASSERT_FALSE(saved.error) << *saved.error;
  EXPECT_EQ(entries(dir_ / "moved" / "vorn" / "tabrin"), std::vector<fs::path>{"workbook.automerge"});
  EXPECT_TRUE(fs::is_empty(data)) << "nothing at the data directory's old place";
}

}  // namespace
}  // namespace tabrin::persistence
