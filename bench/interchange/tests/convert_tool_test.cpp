// tabrin-convert run as a user would run it, past a file-size limit: a write that fails reports
// itself and leaves every existing file as it was.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;  // -1 when the tool ended by a signal
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ConvertToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("convert_tool_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    work_ = dir_ / "work";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `args` (a program looked up on PATH, then its arguments), its standard error kept outside
  // the folder the tool works in; a tool still running after a minute is killed.
  Outcome run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path err = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome o;
    if (spawned != 0) {
      o.err = "cannot start " + args[0];
      return o;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
    o.err = slurp(err);
    return o;
  }

  fs::path dir_, work_;
};

// Past the limit every write fails with "File too large" instead of ending the tool by SIGXFSZ:
// the tool says so and exits with 1. The input (also when OUT is IN), an existing output and the
// file an output link points to keep their bytes, the link stays a link, and no temporary file
// is left beside them.
TEST_F(ConvertToolTest, WritesPastAFileSizeLimitFailWithAMessageAndLoseNothing) {
  if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is missing";
  constexpr std::size_t limit = 2048;
  // Numbers that compress badly, so that every output format passes the limit.
  std::string csv;
  for (unsigned i = 0; csv.size() < 8 * limit; ++i) {
    csv += std::to_string(i * 2654435761u % 1000003u) + "," + std::to_string(i * 40503u % 99991u) + ",t" +
           std::to_string(i * 69069u % 7919u) + "\n";
  }
  // A package small enough to sit in the writer's buffer until its first seek fails there.
  const std::string small = "a,b\n1,2\n";
  const std::string old_output = "an older output";
  const fs::path in = work_ / "in.csv";
  struct Case {
    std::string name;
    fs::path out;       // as given to the tool
    fs::path replaced;  // the existing file it leads to; empty when OUT is IN
    const std::string& input;
    std::size_t limit;
  };
  const Case cases[] = {
      {"CSV onto its own input", in, {}, csv, limit},
      {"onto an existing CSV", work_ / "out.csv", work_ / "out.csv", csv, limit},
      {"onto an existing XLSX", work_ / "out.xlsx", work_ / "out.xlsx", csv, limit},
      {"a small XLSX onto an existing one", work_ / "out.xlsx", work_ / "out.xlsx", small, 300},
      {"through a link to an existing ODS", work_ / "link.ods", work_ / "target.ods", csv, limit},
      {"a small ODS through a link", work_ / "link.ods", work_ / "target.ods", small, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work_);
    fs::create_directories(work_);
    std::ofstream(in, std::ios::binary) << c.input;
    std::vector<std::string> expected_names{"in.csv"};
    if (!c.replaced.empty()) {
      std::ofstream(c.replaced, std::ios::binary) << old_output;
      expected_names.push_back(c.replaced.filename().string());
    }
    if (c.out != c.replaced && c.out != in) {
      fs::create_symlink(c.replaced.filename(), c.out);
      expected_names.push_back(c.out.filename().string());
    }

    const Outcome o =
        run({"prlimit", "--fsize=" + std::to_string(c.limit), TABRIN_CONVERT_PATH, in.string(), c.out.string()});
    EXPECT_EQ(o.exit_code, 1) << "ended by a signal, or not reported: " << o.err;
    EXPECT_NE(o.err.find("File too large"), std::string::npos) << o.err;
    EXPECT_EQ(slurp(in), c.input);
    if (!c.replaced.empty()) {
      EXPECT_EQ(slurp(c.replaced), old_output);
    }
    if (c.out != c.replaced && c.out != in) {
      EXPECT_TRUE(fs::is_symlink(c.out));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names, expected_names);
  }
}

}  // namespace
