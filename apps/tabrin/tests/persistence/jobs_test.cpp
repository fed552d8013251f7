#include "persistence/jobs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "persistence/workbook_path.hpp"

namespace tabrin::persistence {
namespace {

namespace fs = std::filesystem;

std::string fmt_temp_name(std::uint64_t generation) {
  return ".workbook.automerge-" + std::to_string(::getpid()) + "-" + std::to_string(generation) + ".tmp";
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tabrin-persistence-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void write(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

PersistenceResult run_load(const fs::path& path) {
  auto [sender, receiver] = worker::make_channel<PersistenceResult>();
  run_load_job({path, 7, std::move(sender)});
  auto got = receiver.try_receive();
  EXPECT_TRUE(std::holds_alternative<PersistenceResult>(got));
  return std::get<PersistenceResult>(std::move(got));
}

SaveOutcome run_save(automerge::Document& document, const fs::path& path, bool set_aside = false,
                     std::uint64_t generation = 3) {
  auto [sender, receiver] = worker::make_channel<PersistenceResult>();
  run_save_job({document.fork(), path, document.heads(), generation, std::move(sender), set_aside});
  auto got = receiver.try_receive();
  EXPECT_TRUE(std::holds_alternative<PersistenceResult>(got));
  auto result = std::get<PersistenceResult>(std::move(got));
  EXPECT_EQ(result.generation, generation);
  return std::get<SaveOutcome>(std::move(result.outcome));
}

automerge::Document sample_document() {
  automerge::Document document;
  EXPECT_TRUE(document.put(automerge::ObjId::root(), "greeting", automerge::ScalarValue(std::string("hello"))));
  return document;
}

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
  EXPECT_TRUE(std::holds_alternative<NoFile>(std::get<LoadOutcome>(run_load(dir_ / "none").outcome)));

  write(dir_ / "junk", "not a workbook");
  auto junk = std::get<LoadOutcome>(run_load(dir_ / "junk").outcome);
  ASSERT_TRUE(std::holds_alternative<LoadFailure>(junk));
  EXPECT_TRUE(std::get<LoadFailure>(junk).message.starts_with("could not decode saved workbook: "))
      << std::get<LoadFailure>(junk).message;

  auto folder = std::get<LoadOutcome>(run_load(dir_).outcome);
  ASSERT_TRUE(std::holds_alternative<LoadFailure>(folder));
  EXPECT_EQ(std::get<LoadFailure>(folder).message, "could not read saved workbook: Is a directory");
}

TEST_F(TempDir, SaveCreatesDirectoryChainAndLoadsBack) {
  auto document = sample_document();
  const auto path = dir_ / "a" / "b" / "workbook.automerge";
  auto saved = run_save(document, path);
  ASSERT_FALSE(saved.error) << *saved.error;
  EXPECT_EQ(saved.heads, document.heads());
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
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(TempDir, StaleTemporaryFileIsReplaced) {
  auto document = sample_document();
  const auto path = dir_ / "workbook.automerge";
  const auto temp = dir_ / fmt_temp_name(9);
  write(temp, "left over from a crash");
  auto saved = run_save(document, path, false, 9);
  ASSERT_FALSE(saved.error) << *saved.error;
  EXPECT_EQ(entries(dir_), std::vector<fs::path>{"workbook.automerge"});
}

TEST_F(TempDir, FailedSaveLeavesNoTemporaryFile) {
  auto document = sample_document();
  const auto path = dir_ / "workbook.automerge";
  fs::create_directories(path / "occupied");  // the rename over a non-empty folder fails
  auto saved = run_save(document, path);
  ASSERT_TRUE(saved.error);
  EXPECT_FALSE(saved.error->empty());
  EXPECT_EQ(entries(dir_), std::vector<fs::path>{"workbook.automerge"});
  EXPECT_TRUE(fs::is_directory(path));

  auto no_parent = run_save(document, "workbook.automerge");
  EXPECT_EQ(no_parent.error, "workbook path has no parent directory");
}

TEST_F(TempDir, UnreadableFileIsSetAsideNotReplaced) {
  const auto path = dir_ / "workbook.automerge";
  write(path, "precious but unreadable");
  auto document = sample_document();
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
  for (int i = 0; i < 5; ++i) write(set_aside_path(path, now + i), "earlier copy");
  auto document = sample_document();
  auto saved = run_save(document, path, true);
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
