// tabrin-recalc run as a user would run it: bad arguments and inputs, and the values of sparse
// sheets, which must stream instead of filling memory with the empty grid between cells.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;  // -1 when the tool ended by a signal
  std::string out, err;
  long peak_kib = 0;  // the tool's peak resident memory
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RecalcToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("recalc_tool_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Runs the tool; its standard output goes to `out_path` (kept in Outcome::out unless it is
  // /dev/null).
  Outcome run(std::vector<std::string> args, const std::string& out_path = "") {
    args.insert(args.begin(), TABRIN_RECALC_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = out_path.empty() ? dir_ / "stdout" : fs::path(out_path), err = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome o;
    if (spawned != 0) {
      o.err = "cannot start tabrin-recalc";
      return o;
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
    o.peak_kib = usage.ru_maxrss;
    if (out_path != "/dev/null") o.out = slurp(out);
    o.err = slurp(err);
    return o;
  }

  fs::path dir_;
};

TEST_F(RecalcToolTest, RefusesBadArgumentsAndInputsWithAMessage) {
  const std::string sheet = write("sheet.csv", "1,=A1+1\n").string();
  const std::string directory = dir_.string();
  const std::string missing = (dir_ / "missing.csv").string();
  const std::string unterminated = write("open.csv", "1,\"abc\n").string();
  const std::string repeat_error = "tabrin-recalc: --repeat takes a whole number from 1 to 1000000, not ";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {{directory}, 1, "tabrin-recalc: cannot read " + directory + ": it is a directory\n"},
      {{directory, "--values"}, 1, "tabrin-recalc: cannot read " + directory + ": it is a directory\n"},
      {{"/dev/zero"}, 1, "tabrin-recalc: /dev/zero is larger than 64 MiB\n"},
      {{missing}, 1, "tabrin-recalc: cannot open " + missing + ": No such file or directory\n"},
      {{unterminated}, 1, "tabrin-recalc: unterminated quoted field in " + unterminated + "\n"},
      {{sheet, "--repeat", "abc"}, 2, repeat_error + "\"abc\"\n"},
      {{sheet, "--repeat", "0"}, 2, repeat_error + "\"0\"\n"},
      {{sheet, "--repeat", "-3"}, 2, repeat_error + "\"-3\"\n"},
      {{sheet, "--repeat", "3x"}, 2, repeat_error + "\"3x\"\n"},
      {{sheet, "--repeat", "99999999999"}, 2, repeat_error + "\"99999999999\"\n"},
      {{sheet, "--bogus"}, 2,
       "usage: tabrin-recalc FILE.csv [--repeat N] [--cold] [--values] [--values-out OUT.csv]\n"},
      {{}, 2, "usage: tabrin-recalc FILE.csv [--repeat N] [--cold] [--values] [--values-out OUT.csv]\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    const std::string shown = c.args.empty() ? "(no arguments)" : c.args.back();
    EXPECT_EQ(o.exit_code, c.exit_code) << shown;
    EXPECT_EQ(o.err, c.message) << shown;
    EXPECT_EQ(o.out, "") << shown;
  }
}

TEST_F(RecalcToolTest, ValuesKeepTheShapeOfTheInput) {
  // Rows of different widths, an empty row, a quoted field and a text that needs quoting.
  const fs::path csv = write("shape.csv", R"(1,,=A1*3

"a,b","=A1&""x""","say ""hi"""
,,,=C1+1
)");
  const Outcome o = run({csv.string(), "--values"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, R"(1,,3,
,,,
"a,b",1x,"say ""hi""",
,,,4
)");

  // Two cells far apart: every row in between is written, with the width of the widest.
  const fs::path sparse = write("sparse.csv", "5\n" + std::string(998, '\n') + std::string(99, ',') + "=A1*2\n");
  const Outcome far = run({sparse.string(), "--values"});
  ASSERT_EQ(far.exit_code, 0) << far.err;
  const std::string empty_row = std::string(99, ',') + "\n";
  std::string want = "5" + empty_row;
  for (int r = 0; r < 998; ++r) want += empty_row;
  want += std::string(99, ',') + "10\n";
  EXPECT_EQ(far.out, want);
}

TEST_F(RecalcToolTest, TimedRunsReportTheirValuesAndThreads) {
  const fs::path csv = write("timed.csv", "2,=A1*A1\n=B1+1,\n");
  const fs::path values = dir_ / "values.csv";
  const Outcome o = run({csv.string(), "--repeat", "3", "--cold", "--values-out", values.string()});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(slurp(values), "2,4\n5,\n");
  for (const char* field : {"cells 3\n", "threads ", "first_ms ", "median_ms ", "min_ms "})
    EXPECT_NE(o.out.find(field), std::string::npos) << field << " in " << o.out;
}

TEST_F(RecalcToolTest, ValuesOfFarApartCellsStreamWithoutTheGridInMemory) {
  // A1 and the cell 100,000 rows below at column 1,000: 100 MB of separators, written a row at a
  // time; the grid held in memory at once took far more than the limit below.
  std::string text = "1\n" + std::string(99'999, '\n') + std::string(999, ',') + "=A1+1\n";
  const fs::path csv = write("far.csv", text);
  const Outcome o = run({csv.string(), "--values"}, "/dev/null");
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_LT(o.peak_kib, 64 * 1024);
}

}  // namespace
