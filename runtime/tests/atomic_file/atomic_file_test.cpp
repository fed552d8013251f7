#include "atomic_file/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("atomic_file_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
  // Names in the folder other than `keep`.
  std::vector<std::string> leftovers(const fs::path& folder, const std::string& keep) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != keep) out.push_back(e.path().filename().string());
    return out;
  }
  fs::path dir_;
};

TEST_F(AtomicFileTest, CreatesMissingParentsAndWritesExactBytes) {
  fs::path target = dir_ / "a" / "b" / "out.bin";
  std::vector<std::uint8_t> data{0, 1, 2, 255, 0, 'x'};
  ASSERT_TRUE(atomic_file::write_creating_parent(target, data).has_value());
  std::string got = read(target);
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), data);
  EXPECT_TRUE(leftovers(target.parent_path(), "out.bin").empty());
}

TEST_F(AtomicFileTest, ReplacesAnExistingFileWholly) {
  fs::path target = dir_ / "f.txt";
  ASSERT_TRUE(atomic_file::write_creating_parent(target, bytes("a much longer old content")).has_value());
  ASSERT_TRUE(atomic_file::write_creating_parent(target, bytes("new")).has_value());
  EXPECT_EQ(read(target), "new");
  ASSERT_TRUE(atomic_file::write_creating_parent(target, bytes("")).has_value());
  EXPECT_EQ(read(target), "");
  EXPECT_TRUE(leftovers(dir_, "f.txt").empty());
}

// The write as another process: as root, one that has become the unprivileged user 65534 (the
// owner of `folder` then), so that a folder's permissions stop it as they stop any user. The
// failure's message, "written" when the write worked, or what kept the child from trying.
std::string write_as_unprivileged(const fs::path& folder, const fs::path& target, std::string_view text) {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() == 0 && ::chown(folder.c_str(), kNobody, kNobody) != 0) return "cannot hand the folder over";
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(2);
    // The folder must be reachable, or a refusal would say nothing about its own permissions.
    if (::access(folder.c_str(), R_OK | X_OK) != 0) ::_exit(3);
    const auto result = atomic_file::write_creating_parent(target, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string message = result ? "written" : result.error().message;
    [[maybe_unused]] const auto n = ::write(out[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child could not try (status " + std::to_string(status) + ")";
  return message;
}

// Each way a write can fail half way leaves the old file and no temporary file. A read-only
// folder stops any user but root, so that case runs as an unprivileged user whoever runs the test;
// the file size limit stops root as well.
TEST_F(AtomicFileTest, FailureLeavesTheOldFileAndNoTemporary) {
  const struct {
    const char* what;
    bool unprivileged;
    std::function<void()> before, after;
    const char* reason;
  } cases[] = {
      {"read-only folder", true, [&] { fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec |
                                                             fs::perms::group_read | fs::perms::group_exec |
                                                             fs::perms::others_read | fs::perms::others_exec); },
       [&] { fs::permissions(dir_, fs::perms::owner_all); }, "Permission denied"},
      {"file size limit", false,
       [&] {
         ::signal(SIGXFSZ, SIG_IGN);
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = 2;
         ::setrlimit(RLIMIT_FSIZE, &limit);
       },
       [&] {
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = limit.rlim_max;
         ::setrlimit(RLIMIT_FSIZE, &limit);
         ::signal(SIGXFSZ, SIG_DFL);
       },
       "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path target = dir_ / "keep.txt";
    ASSERT_TRUE(atomic_file::write_creating_parent(target, bytes("old")).has_value());
    c.before();
    std::string message;
    if (c.unprivileged) {
      message = write_as_unprivileged(dir_, target, "new and longer");
    } else {
      auto result = atomic_file::write_creating_parent(target, bytes("new and longer"));
      message = result ? "written" : result.error().message;
    }
    c.after();
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(read(target), "old");
    EXPECT_TRUE(leftovers(dir_, "keep.txt").empty());
  }
}

// Only regular files are replaced: a folder, a pipe or a link to a folder at the destination is
// refused before anything is written, and stays as it was.
TEST_F(AtomicFileTest, RefusesDestinationsThatAreNotRegularFiles) {
  fs::create_directory(dir_ / "empty-folder");
  fs::create_directories(dir_ / "full-folder" / "inside");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_directory_symlink("full-folder", dir_ / "link-to-folder");
  const struct {
    const char* name;
    fs::file_type type;
  } cases[] = {{"empty-folder", fs::file_type::directory},
               {"full-folder", fs::file_type::directory},
               {"pipe", fs::file_type::fifo},
               {"link-to-folder", fs::file_type::directory}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / c.name;
    auto result = atomic_file::write(target, bytes("x"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "could not replace " + target.string() + ": not a regular file");
    EXPECT_EQ(fs::status(target).type(), c.type);
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty-folder", "full-folder", "link-to-folder", "pipe"}));
  EXPECT_TRUE(fs::exists(dir_ / "full-folder" / "inside"));
}

// A symbolic link stays a link: the file it leads to (through a chain of links, relative or
// absolute, even one that does not exist yet) is replaced, beside which the temporary file lies.
TEST_F(AtomicFileTest, FollowsSymbolicLinksAndReplacesTheirTarget) {
  fs::create_directory(dir_ / "real");
  ASSERT_TRUE(atomic_file::write(dir_ / "real" / "data.txt", bytes("old")).has_value());
  fs::create_symlink("real/data.txt", dir_ / "relative");
  fs::create_symlink(dir_ / "relative", dir_ / "chain");
  fs::create_symlink("../real/new.txt", dir_ / "real" / "dangling");

  ASSERT_TRUE(atomic_file::write(dir_ / "chain", bytes("through the chain")).has_value());
  EXPECT_EQ(read(dir_ / "real" / "data.txt"), "through the chain");
  EXPECT_TRUE(fs::is_symlink(dir_ / "chain"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "relative"));

  ASSERT_TRUE(atomic_file::write(dir_ / "real" / "dangling", bytes("created")).has_value());
  EXPECT_EQ(read(dir_ / "real" / "new.txt"), "created");
  EXPECT_TRUE(fs::is_symlink(dir_ / "real" / "dangling"));

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "real")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling", "data.txt", "new.txt"})) << "no temporary left";

  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  auto loop = atomic_file::write(dir_ / "loop-a", bytes("x"));
  ASSERT_FALSE(loop.has_value());
  EXPECT_NE(loop.error().message.find("Too many levels of symbolic links"), std::string::npos) << loop.error().message;
}

TEST_F(AtomicFileTest, RefusesPathsWithoutAFileName) {
  auto r = atomic_file::write_creating_parent(dir_ / "", bytes("x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("no file name"), std::string::npos);
  // A parent that is a file cannot be created.
  ASSERT_TRUE(atomic_file::write_creating_parent(dir_ / "plain", bytes("x")).has_value());
  auto under_file = atomic_file::write_creating_parent(dir_ / "plain" / "child.txt", bytes("x"));
  ASSERT_FALSE(under_file.has_value());
  EXPECT_NE(under_file.error().message.find("could not create folder"), std::string::npos);
}

TEST_F(AtomicFileTest, SyncDirectory) {
  EXPECT_TRUE(atomic_file::sync_directory(dir_).has_value());
  auto missing = atomic_file::sync_directory(dir_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message.find("could not open folder"), std::string::npos);
}

// The steps for writers that fill the file themselves: the temporary file lies beside the link's
// target under the caller's names, taken names are skipped, and placing it checks the destination
// again, since it may have changed while the file was being filled.
TEST_F(AtomicFileTest, ReserveThenPlace) {
  fs::create_directory(dir_ / "real");
  ASSERT_TRUE(atomic_file::write(dir_ / "real" / "data.txt", bytes("old")).has_value());
  fs::create_symlink("real/data.txt", dir_ / "link");
  std::ofstream(dir_ / "real" / ".t0");  // the first name is taken
  atomic_file::Options options;
  options.temporary_name = [](const fs::path&, int attempt) { return ".t" + std::to_string(attempt); };
  options.attempts = 3;

  auto reserved = atomic_file::reserve(dir_ / "link", options);
  ASSERT_TRUE(reserved.has_value()) << reserved.error().message;
  EXPECT_EQ(reserved->temporary(), dir_ / "real" / ".t1");
  EXPECT_EQ(reserved->destination(), dir_ / "real" / "data.txt");
  ASSERT_TRUE(reserved->write("new"));
  ASSERT_TRUE(reserved->finish());
  auto placed = reserved->place();
  ASSERT_TRUE(placed.has_value()) << placed.error().message;
  EXPECT_EQ(read(dir_ / "link"), "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_FALSE(fs::exists(dir_ / "real" / ".t1"));

  // Every name taken: the failure carries EEXIST and nothing of the others' is removed.
  std::ofstream(dir_ / "real" / ".t1");
  std::ofstream(dir_ / "real" / ".t2");
  auto taken = atomic_file::reserve(dir_ / "link", options);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().code, EEXIST);
  EXPECT_TRUE(fs::exists(dir_ / "real" / ".t2"));

  // The destination became a pipe after the reservation: refused, the pipe kept, the file gone.
  options.temporary_name = [](const fs::path&, int attempt) { return ".u" + std::to_string(attempt); };
  auto second = atomic_file::reserve(dir_ / "later", options);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  ASSERT_EQ(::mkfifo((dir_ / "later").c_str(), 0600), 0);
  auto refused = second->place();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "could not replace " + (dir_ / "later").string() + ": not a regular file");
  EXPECT_EQ(refused.error().code, 0);
  EXPECT_EQ(fs::symlink_status(dir_ / "later").type(), fs::file_type::fifo);
  EXPECT_FALSE(fs::exists(dir_ / ".u0"));
}

// Links changed between the reservation and the rename change nothing: the file goes to the folder
// that was reserved in, under the name it had there, or nowhere; a link that appeared at that name
// is refused, never followed; the caller's check is asked at both ends, and its refusal removes the
// temporary file. No temporary file is left in any folder.
TEST_F(AtomicFileTest, PlacesOnlyInTheFolderThatWasReserved) {
  const fs::path a = dir_ / "a", b = dir_ / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  std::ofstream(b / "x.txt") << "b's own";
  std::ofstream(b / "y.txt") << "b's own";
  atomic_file::Options options;
  options.temporary_name = [](const fs::path&, int attempt) { return ".t" + std::to_string(attempt); };

  // A folder link on the way turned to another folder.
  fs::create_directory_symlink(a, dir_ / "d");
  auto moved = atomic_file::reserve(dir_ / "d" / "x.txt", options);
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  ASSERT_TRUE(moved->write("new"));
  fs::remove(dir_ / "d");
  fs::create_directory_symlink(b, dir_ / "d");
  ASSERT_TRUE(moved->finish());
  ASSERT_TRUE(moved->place());
  EXPECT_EQ(read(a / "x.txt"), "new");
  EXPECT_EQ(read(b / "x.txt"), "b's own");

  // A link put at the destination's name, leading elsewhere.
  auto linked = atomic_file::reserve(a / "y.txt", options);
  ASSERT_TRUE(linked.has_value()) << linked.error().message;
  ASSERT_TRUE(linked->finish());
  fs::create_symlink(b / "y.txt", a / "y.txt");
  auto refused = linked->place();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "could not replace " + (a / "y.txt").string() + ": not a regular file");
  EXPECT_EQ(read(b / "y.txt"), "b's own");
  EXPECT_TRUE(fs::is_symlink(a / "y.txt"));

  // The check sees the open folder and the name; refusing at either end keeps everything.
  int asked = 0;
  struct stat folder_a {};
  ASSERT_EQ(::stat(a.c_str(), &folder_a), 0);
  const auto check = [&](int folder, const std::string& name) -> std::expected<void, common::Error> {
    struct stat seen {};
    EXPECT_EQ(::fstat(folder, &seen), 0);
    EXPECT_EQ(seen.st_ino, folder_a.st_ino);
    EXPECT_EQ(name, "z.txt");
    if (++asked == 2) return std::unexpected(common::Error{"no, not now"});
    return {};
  };
  auto checked = atomic_file::reserve(a / "z.txt", options, check);
  ASSERT_TRUE(checked.has_value()) << checked.error().message;
  ASSERT_TRUE(checked->finish());
  auto later = checked->place(check);
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().message, "no, not now");
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(fs::exists(a / "z.txt"));

  EXPECT_EQ(leftovers(a, "x.txt"), std::vector<std::string>{"y.txt"});
  std::vector<std::string> in_b = leftovers(b, "x.txt");
  EXPECT_EQ(in_b, std::vector<std::string>{"y.txt"});
}

}  // namespace
