// amtool run as a user would run it: deep documents, directories, devices and missing files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "automerge/document.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;  // -1 when the tool ended by a signal
  bool hung = false;   // killed after waiting half a minute
  std::string out, err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AmtoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("amtool_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Outcome run(std::vector<std::string> args) { return run_under({}, std::move(args)); }

  // Runs amtool behind `wrapper` (a program and its arguments that then run amtool, such as
  // prlimit), waiting at most half a minute: a tool that hangs is killed and reported as such.
  Outcome run_under(std::vector<std::string> wrapper, std::vector<std::string> args) {
    args.insert(args.begin(), AMTOOL_PATH);
    args.insert(args.begin(), wrapper.begin(), wrapper.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome o;
    if (spawned != 0) {
      o.err = "cannot start amtool";
      return o;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        o.hung = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
    o.out = slurp(out);
    o.err = slurp(err);
    return o;
  }

  fs::path dir_;
};

TEST_F(AmtoolTest, PrintsADocumentNestedTwentyThousandDeep) {
  // Maps and lists in turn, each holding the next; the innermost map holds one number.
  constexpr int depth = 20'000;
  automerge::Document doc;
  automerge::ObjId obj = automerge::ObjId::root();
  std::string open, close;
  for (int level = 0; level < depth; ++level) {
    const bool in_list = level % 2 == 1;  // the root is a map
    const auto type = level % 2 == 0 ? automerge::ObjType::list : automerge::ObjType::map;
    auto child = in_list ? doc.insert_object(obj, 0, type) : doc.put_object(obj, "k", type);
    ASSERT_TRUE(child) << child.error().message;
    open += in_list ? "[" : "{\"k\":";
    close.insert(0, in_list ? "]" : "}");
    obj = *child;
  }
  // depth is even, so the innermost object is a map.
  ASSERT_TRUE(doc.put(obj, "x", automerge::Int{7}));
  const auto bytes = doc.save();
  const fs::path file = dir_ / "deep.automerge";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));

  const Outcome o = run({"json", file.string()});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, open + "{\"x\":7}" + close + "\n");
}

TEST_F(AmtoolTest, PrintsAListOfAMillionElements) {
  // Every element read by index: the whole list must be printed, not walked once per element.
  constexpr std::size_t count = 1'000'000;
  automerge::Document doc;
  auto list = doc.put_object(automerge::ObjId::root(), "l", automerge::ObjType::list);
  ASSERT_TRUE(list) << list.error().message;
  std::string expected = "{\"l\":[";
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_TRUE(doc.insert(*list, i, automerge::Uint{i}));
    if (i) expected += ',';
    expected += std::to_string(i);
  }
  // A few removals and overwrites, so that the printed list is not simply the inserted one.
  for (std::size_t k : {999'999u, 500'000u, 0u}) {
    ASSERT_TRUE(doc.remove(*list, k));
  }
  ASSERT_TRUE(doc.put(*list, 0, automerge::Int{-1}));
  expected = "{\"l\":[-1," + expected.substr(expected.find(",2,") + 1);
  expected.erase(expected.find(",500000,"), 7);
  expected.erase(expected.rfind(",999999"));
  expected += "]}\n";
  const auto bytes = doc.save();
  const fs::path file = dir_ / "long.automerge";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));

  const Outcome o = run({"json", file.string()});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, expected);
}

TEST_F(AmtoolTest, RefusesWhatIsNotADocumentFileWithAMessage) {
  const std::string directory = dir_.string();
  const std::string missing = (dir_ / "missing.automerge").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"json", directory}, "amtool: cannot read " + directory + ": it is a directory\n"},
      {{"heads", directory}, "amtool: cannot read " + directory + ": it is a directory\n"},
      {{"resave", directory, (dir_ / "out").string()},
       "amtool: cannot read " + directory + ": it is a directory\n"},
      {{"json", "/dev/zero"}, "amtool: cannot read /dev/zero: it is not a regular file\n"},
      {{"json", missing}, "amtool: cannot open " + missing + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.exit_code, 1) << c.args[1];
    EXPECT_EQ(o.err, c.message);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(AmtoolTest, ReportsAFileThatIsNotADocument) {
  const fs::path file = dir_ / "not.automerge";
  std::ofstream(file) << "hello";
  const Outcome o = run({"json", file.string()});
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err.rfind("amtool: could not load " + file.string() + ": ", 0), 0u) << o.err;
}

// A FIFO without a writer would hold a reader that waits for one for ever; like a device, it is
// refused at once.
TEST_F(AmtoolTest, RefusesAFifoAtOnce) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* command : {"json", "heads", "resave"}) {
    std::vector<std::string> args{command, fifo.string()};
    if (std::string(command) == "resave") args.push_back((dir_ / "out").string());
    const Outcome o = run(args);
    ASSERT_FALSE(o.hung) << command;
    EXPECT_EQ(o.exit_code, 1) << command;
    EXPECT_EQ(o.err, "amtool: cannot read " + fifo.string() + ": it is not a regular file\n");
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }
}

// Past a file-size limit (prlimit) every write fails with "File too large" instead of ending the
// tool by SIGXFSZ: the tool says so and exits with 1, and every file it was to replace keeps its
// bytes: the input itself when OUT is IN, an existing output, and the file an output link points
// to (the link stays a link). Nothing else is left in the folder.
TEST_F(AmtoolTest, WritesPastAFileSizeLimitFailWithAMessageAndLoseNothing) {
  if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is missing";
  constexpr std::size_t limit = 1024;
  automerge::Document doc;
  for (int i = 0; i < 800; ++i) {
    ASSERT_TRUE(doc.put(automerge::ObjId::root(), "key " + std::to_string(i),
                        "value " + std::to_string(i * 7919 % 10007)));
  }
  const auto saved = doc.save();
  const std::string document(saved.begin(), saved.end());
  ASSERT_GT(document.size(), 2 * limit);
  const std::string old_output = "an older output";

  const fs::path in = dir_ / "in.automerge", out = dir_ / "out.automerge", link = dir_ / "link.automerge",
                 target = dir_ / "target.automerge";
  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"resave onto the input", {"resave", in.string(), in.string()}},
      {"resave onto an existing output", {"resave", in.string(), out.string()}},
      {"resave through a link", {"resave", in.string(), link.string()}},
      {"json to a limited standard output", {"json", in.string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    std::ofstream(in, std::ios::binary) << document;
    std::ofstream(out, std::ios::binary) << old_output;
    std::ofstream(target, std::ios::binary) << old_output;
    fs::create_symlink(target, link);

    const Outcome o = run_under({"prlimit", "--fsize=" + std::to_string(limit)}, c.args);
    EXPECT_EQ(o.exit_code, 1) << "ended by a signal, or not reported: " << o.err;
    EXPECT_TRUE(o.err.starts_with("amtool: ")) << o.err;
    EXPECT_NE(o.err.find("File too large"), std::string::npos) << o.err;
    EXPECT_EQ(slurp(in), document);
    EXPECT_EQ(slurp(out), old_output);
    EXPECT_EQ(slurp(target), old_output);
    EXPECT_TRUE(fs::is_symlink(link));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.automerge", "link.automerge", "out.automerge", "stderr",
                                               "stdout", "target.automerge"}));
  }
}

}  // namespace
