// amtool run as a user would run it: deep documents, directories, devices and missing files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "automerge/document.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;  // -1 when the tool ended by a signal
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

  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), AMTOOL_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome o;
    if (spawned != 0) {
      o.err = "cannot start amtool";
      return o;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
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
      {{"json", "/dev/zero"}, "amtool: /dev/zero is larger than 128 MiB\n"},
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

}  // namespace
