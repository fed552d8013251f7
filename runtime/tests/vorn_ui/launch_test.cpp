/*
 * Tests the launch layer: parsing the command line into a window mode, a shot mode with its
 * request, or a usage error; the window title and usage text; the exit codes of run_or_exit; and
 * the demo program run as a child process. parse_command_line returns a variant, so each test
 * picks the alternative it expects with holds_alternative or std::get. The DemoProgram tests write
 * into a per-process temporary folder that is removed before and after each test, and they read
 * the PNG header of the shots.
 */
#include "vorn_ui/launch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "testkit/process.hpp"

namespace {

using namespace vorn_ui;
using namespace vorn_ui::launch;
namespace fs = std::filesystem;

// Wraps parse_command_line so that tests can pass a braced list of strings.
Invocation parse(std::vector<std::string> args) { return parse_command_line(args); }

TEST(CommandLine, ModesAndRequests) {
  EXPECT_TRUE(std::holds_alternative<WindowMode>(parse({})));

  // With only an output path, the scene and size stay unset and the scale is 1.0.
  auto shot = std::get<ShotMode>(parse({"--shot", "out/a.png"})).request;
  EXPECT_EQ(shot.output, fs::path("out/a.png"));
  EXPECT_FALSE(shot.scene.has_value());
  EXPECT_FALSE(shot.size.has_value());
  EXPECT_EQ(shot.scale, 1.0);

  shot = std::get<ShotMode>(parse({"--shot", "a.png", "--scene", "Charts", "--size", "320x200"})).request;
  EXPECT_EQ(shot.scene, "Charts");  // passed on exactly; the application decides what it means
  EXPECT_EQ(shot.size, (std::pair{320u, 200u}));
  // 16384 is the largest side accepted, and an empty scene name is kept as given.
  shot = std::get<ShotMode>(parse({"--shot", "a.png", "--size", "16384x1", "--scene", ""})).request;
  EXPECT_EQ(shot.size, (std::pair{16384u, 1u}));
  EXPECT_EQ(shot.scene, "");
}

TEST(CommandLine, UsageErrors) {
  // Each line breaks one rule: anything but --shot, a missing value, an unknown option, a size
  // side of 0 or above 16384, a sign, extra or leading characters, or an option given twice.
  const std::vector<std::vector<std::string>> bad = {
      {"--help"},
      {"file.png"},
      {"--shot"},
      {"--shot", "--scene"},
      {"--shot", "a.png", "--scene"},
      {"--shot", "a.png", "--bogus", "x"},
      {"--shot", "a.png", "--size", "0x10"},
      {"--shot", "a.png", "--size", "10x"},
      {"--shot", "a.png", "--size", "16385x10"},
      {"--shot", "a.png", "--size", "-5x10"},
      {"--shot", "a.png", "--size", "10x10x"},
      {"--shot", "a.png", "--size", " 10x10"},
      {"--shot", "a.png", "--scene", "a", "--scene", "b"},
      {"--shot", "a.png", "--size", "1x1", "--size", "2x2"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_TRUE(std::holds_alternative<UsageError>(parse(args))) << joined;
  }
  EXPECT_EQ(std::get<UsageError>(parse({"--shot", "a.png", "--size", "wide"})).message,
            "--size wants WIDTHxHEIGHT in pixels, each 1 to 16384, not \"wide\"");
}

TEST(CommandLine, TitleAndUsageText) {
  // The title is the last dot-separated part with its first letter upper-cased, as "plain" gives
  // "Plain", and "Application" for an empty id.
  EXPECT_EQ(window_title("org.example.tabrin"), "Tabrin");
  EXPECT_EQ(window_title("plain"), "Plain");
  EXPECT_EQ(window_title(""), "Application");
  LaunchDescription d;
  d.shot_scenes = {"file", "format"};
  EXPECT_EQ(usage_text("tabrin", d),
            "usage: tabrin\n       tabrin --shot OUT.png [--scene NAME] [--size WxH]\nscenes: file format\n");
}

// run_or_exit takes argc and argv with the program name first; a usage error returns 2 without
// calling render_shot, a finished shot returns 0, and an error from the shot callback returns 1.
TEST(RunOrExit, UsageExitsWithTwoAndShotCallsTheCallback) {
  LaunchDescription d;
  std::optional<ShotRequest> seen;
  d.render_shot = [&](const ShotRequest& r) -> Result<void> {
    seen = r;
    EXPECT_EQ(clock::now(), clock::shot_instant());  // shots run at a fixed instant
    return {};
  };
  const char* usage[] = {"prog", "--nope"};
  EXPECT_EQ(run_or_exit(d, 2, usage), 2);
  EXPECT_FALSE(seen.has_value());
  const char* shot[] = {"prog", "--shot", "x.png", "--scene", "file"};
  EXPECT_EQ(run_or_exit(d, 5, shot), 0);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->output, fs::path("x.png"));
  EXPECT_EQ(seen->scene, "file");
  // After the shot, now() no longer returns the fixed instant, so it was held only while the
  // callback ran.
  EXPECT_NE(clock::now(), clock::shot_instant());

  d.render_shot = [](const ShotRequest&) -> Result<void> { return make_error("Tabrin screenshot failed: boom"); };
  EXPECT_EQ(run_or_exit(d, 5, shot), 1);
}

// The demo program end to end: usage text, and shots written to disk.
class DemoProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes from sharing a folder, and removing the folder
    // first clears leftovers from an earlier run.
    dir_ = fs::temp_directory_path() / ("vorn_ui_demo_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::vector<std::uint8_t> read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(DemoProgram, UnknownArgumentsPrintUsageAndExitWithTwo) {
  for (std::vector<std::string> args : {std::vector<std::string>{VORN_UI_DEMO_PATH, "--window"},
                                        {VORN_UI_DEMO_PATH, "--shot", "a.png", "--size", "big"}}) {
    auto r = tabrin::testkit::run_program(args);
    EXPECT_EQ(r.exit_code, 2) << r.output;
    EXPECT_NE(r.output.find("usage: vorn_ui_demo\n       vorn_ui_demo --shot OUT.png [--scene NAME] [--size WxH]\n"),
              std::string::npos)
        << r.output;
  }
}

TEST_F(DemoProgram, ShotWritesTheSamePngEveryTime) {
  fs::path first = dir_ / "nested" / "one.png";
  fs::path second = dir_ / "two.png";
  // The first shot goes into a folder that does not exist yet, so the program has to create it.
  auto a = tabrin::testkit::run_program({VORN_UI_DEMO_PATH, "--shot", first.string(), "--size", "320x200"});
  ASSERT_EQ(a.exit_code, 0) << a.output;
  EXPECT_NE(a.output.find("demo: wrote shot to " + first.string()), std::string::npos);
  auto b = tabrin::testkit::run_program({VORN_UI_DEMO_PATH, "--shot", second.string(), "--scene", "plain", "--size", "320x200"});
  ASSERT_EQ(b.exit_code, 0) << b.output;
  auto png = read(first);
  ASSERT_GT(png.size(), 24u);
  // The default scene and "plain" give byte-identical files at the same size.
  EXPECT_EQ(png, read(second));
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(png[at]) << 24) | (std::uint32_t(png[at + 1]) << 16) | (std::uint32_t(png[at + 2]) << 8) |
           png[at + 3];
  };
  // A PNG stores the width at byte 16 and the height at byte 20, big-endian, inside its IHDR
  // chunk.
  EXPECT_EQ(be32(16), 320u);
  EXPECT_EQ(be32(20), 200u);
}

TEST_F(DemoProgram, ShotThatCannotBeWrittenFails) {
  // A regular file sitting where the output folder should be makes folder creation fail, which
  // must end with exit code 1.
  fs::create_directories(dir_);
  fs::path blocker = dir_ / "file";
  std::ofstream(blocker) << "x";
  auto r = tabrin::testkit::run_program({VORN_UI_DEMO_PATH, "--shot", (blocker / "out.png").string()});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("demo screenshot failed: could not create folder"), std::string::npos) << r.output;
}

}  // namespace
