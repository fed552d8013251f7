// The real program in a virtual X display with a settings file it cannot read in place of the shared
// one: a named pipe nobody writes to, a 2 GiB sparse file, a link to /dev/zero. None of them holds
// the start: the window opens with the default locale, says in its status pill why the settings were
// not read, takes typed cells and ends promptly on SIGTERM. Skips only when no X server (or
// xdotool) is available.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "doc/reader.hpp"
#include "tabrin_window.hpp"
#include "testkit/process.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Unreadable {
  const char* name;
  std::function<bool(const fs::path&)> make;
  const char* why;  // how the status names it, after the path
};

const Unreadable kUnreadable[] = {
    {"NamedPipe", [](const fs::path& file) { return ::mkfifo(file.c_str(), 0600) == 0; },
     "is a named pipe, not a regular file"},
    {"SparseTwoGiB",
     [](const fs::path& file) {
       std::ofstream(file, std::ios::binary) << R"({"locale":["EUR","EU","H12","Metric"]})";
       fs::resize_file(file, std::uintmax_t{2} << 30);
       return fs::file_size(file) == (std::uintmax_t{2} << 30);
     },
     "is larger than the 64 KiB a settings file may hold"},
    {"LinkToDevZero",
     [](const fs::path& file) {
       fs::create_symlink("/dev/zero", file);
       return fs::is_symlink(file);
     },
     "is a character device, not a regular file"},
};

void PrintTo(const Unreadable& c, std::ostream* out) { *out << c.name; }

class SettingsWindowTest : public testing::TabrinWindowTest, public ::testing::WithParamInterface<Unreadable> {
 protected:
  fs::path settings_file() const { return root() / "config" / "vorn" / "settings.json"; }
};

TEST_P(SettingsWindowTest, AnUnreadableSettingsFileLeavesTheDefaultsAndIsNamed) {
  const Unreadable& c = GetParam();
  fs::create_directories(settings_file().parent_path());
  ASSERT_TRUE(c.make(settings_file()));
  const std::string line =
      "Could not read settings: " + settings_file().string() + " " + c.why + "; using the default locale";
  const testing::ExpectedPill pill = testing::expected_pill(line);
  ASSERT_GT(pill.text_pixels, 100u) << "the expected pill was not found";

  // The pointer waits where the pill will be, in the window centred on the screen, before the
  // program starts: the pill is told as the workbook opens, and a pointer over it keeps it shown
  // for as long as the test needs to look, however late the test gets to look.
  const int hover_x = pill.box.right - 4, hover_y = pill.box.top - 8;
  ASSERT_TRUE(xdotool({"mousemove", std::to_string((screen_width_ - 1280) / 2 + hover_x),
                       std::to_string((screen_height_ - 800) / 2 + hover_y)}));
  // The window appears: it does not wait on the file.
  ASSERT_TRUE(start_serving()) << log("tabrin.log");
  const unsigned long shown_window = wait_window(program_);
  ASSERT_NE(shown_window, 0u) << "the window did not appear; " << log("tabrin.log");
  ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(shown_window), std::to_string(hover_x),
                       std::to_string(hover_y)}));
  std::vector<std::string> sheets;
  ASSERT_TRUE(testkit::wait_until([&] { return !(sheets = sheet_ids()).empty(); }, 120s))
      << "the workbook did not open; " << log("tabrin.log");
  ASSERT_TRUE(focus(program_));

  std::size_t differing = pill.text.size();
  testkit::wait_until(
      [&] {
        if (const auto shown = capture(program_)) differing = testing::text_mismatch(*shown, pill);
        return differing <= pill.text_pixels / 20 || testkit::ended(program_);
      },
      120s);
  EXPECT_LE(differing, pill.text_pixels / 20) << "the status pill does not read \"" << line << "\"";

  // A cell typed now is taken and saved.
  ASSERT_TRUE(keys({"ctrl+g", "=C3", "Return"}));
  ASSERT_TRUE(wait_selection("tabrin.range:" + sheets.at(0) + ":C3")) << "the name box did not go to C3";
  ASSERT_TRUE(keys({"=7", "Return"}));
  const auto saved = saved_when([](automerge::Document& doc) { return doc::cell_raw(doc, 0, 2, 2) == "7"; });
  EXPECT_TRUE(saved.has_value()) << "the typed cell was not saved; " << log("tabrin.log");

  // SIGTERM ends it: no read of the settings file holds the window.
  const int code = finish(program_, SIGTERM, 30s);
  program_ = -1;
  EXPECT_EQ(code, 0) << log("tabrin.log");
}

INSTANTIATE_TEST_SUITE_P(Unreadable, SettingsWindowTest, ::testing::ValuesIn(kUnreadable),
                         [](const ::testing::TestParamInfo<Unreadable>& info) { return info.param.name; });

}  // namespace
}  // namespace tabrin::app
