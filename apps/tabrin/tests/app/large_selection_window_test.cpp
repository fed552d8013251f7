// The real program under a virtual X display: the whole sheet selected from the name box, a cell
// added with Control+click, then "Format as currency" from the command palette. The program does
// not hang or end; it shows the refusal in its status pill (compared with the pill the same code
// paints offscreen) and goes on taking and saving edits. The whole of column A selected, "Fill
// down" from the palette is refused, and the same refusal given again (from the palette, then with
// Control+D) brings the pill up again each time. Skips only when no X server can be started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "doc/reader.hpp"
#include "harness.hpp"
#include "tabrin_window.hpp"
#include "testkit/process.hpp"
#include "vorn_ui/offscreen.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRefusal = "Selection is too large to format";

class LargeSelectionWindow : public testing::TabrinWindowTest {
 protected:
  std::optional<doc::SheetData> saved_sheet() const {
    auto doc = saved_document();
    if (!doc) return std::nullopt;
    return doc::read_sheet(*doc, 0, model::Currency::USD);
  }
};

TEST_F(LargeSelectionWindow, WholeSheetFormatFromThePaletteIsRefusedAndTheWindowAnswers) {
  const testing::ExpectedPill pill = testing::expected_pill(kRefusal);
  ASSERT_GT(pill.box.right - pill.box.left, 100) << "the expected pill was not found";
  const std::size_t text_pixels = pill.text_pixels;
  ASSERT_GT(text_pixels, 100u);

  ASSERT_NO_FATAL_FAILURE(open_window());

  // The whole sheet from the name box, a cell added with Control+click, then the palette.
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+g"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "A1:XFD1048576"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  // The name box as the same code paints it with the whole sheet selected: shown once the window
  // has taken the selection, and no longer once it has handled the click.
  testing::Harness mirror = testing::Harness::sample();
  mirror.app->add_sheet(mirror.doc());
  mirror.frame();
  mirror.app->grid().select_range(0, 0, 16383, 1048575);
  vorn_ui::OffscreenRenderer whole(1280, 800);
  ASSERT_TRUE(whole.render_resilient(mirror.frame(), mirror.theme.colors.window));
  const vorn_ui::Rect name_box = mirror.app->shell_layout().name_box;
  int difference = 0;
  ASSERT_TRUE(shows(whole, name_box, &difference, 2)) << "the name box did not select the whole sheet; " << difference
                                                      << " pixels differ";
  ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(window(program_)), "640", "400"}));
  // The window reads the modifiers as it handles the click: Control stays down until it has.
  ASSERT_TRUE(xdotool({"keydown", "ctrl"}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  const bool clicked = testkit::wait_until(
      [&] {
        const auto shown = capture(program_);
        return shown && testing::differing_pixels(*shown, whole, name_box, 2) > 0;
      },
      120s);
  ASSERT_TRUE(xdotool({"keyup", "ctrl"}));
  ASSERT_TRUE(clicked) << "the Control+click did not reach the window";
  ASSERT_TRUE(xdotool({"key", "ctrl+k"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "Format as currency"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  // The pointer over the pill keeps it shown for as long as the test needs to look.
  ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(window(program_)), std::to_string(pill.box.right - 4),
                       std::to_string(pill.box.top - 8)}));

  std::size_t differing = pill.text.size();
  std::optional<testkit::Pixels> shown;
  testkit::wait_until(
      [&] {
        if ((shown = capture(program_))) differing = testing::text_mismatch(*shown, pill);
        return differing <= text_pixels / 20 || testkit::ended(program_);
      },
      120s);
  ASSERT_FALSE(testkit::ended(program_)) << "the program ended";
  EXPECT_LE(differing, text_pixels / 20) << "the status pill does not read \"" << kRefusal << "\"";
  if (differing > text_pixels / 20 && shown) {
    std::ofstream ppm(fs::temp_directory_path() / "large-selection-window.ppm", std::ios::binary);
    ppm << "P6\n" << shown->width << " " << shown->height << "\n255\n";
    for (const auto& p : shown->rgb)
      for (const int c : p) ppm.put(static_cast<char>(c));
  }

  // The window still answers: an edit typed now is saved, and no format reached the document.
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+g"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "C3"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "7"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  std::optional<doc::SheetData> sheet;
  const bool saved = testkit::wait_until(
      [&] {
        sheet = saved_sheet();
        if (!sheet) return false;
        const auto c3 = sheet->raw.find(doc::CellCoord{2, 2});
        return c3 != sheet->raw.end() && c3->second == "7";
      },
      120s);
  ASSERT_TRUE(saved) << "the edit made after the refusal was not saved";
  EXPECT_TRUE(sheet->formats.empty()) << sheet->formats.size() << " formats, the first at column "
                                      << sheet->formats.begin()->first.col << ", row "
                                      << sheet->formats.begin()->first.row;
  EXPECT_FALSE(testkit::ended(program_));
}

// Dark pixels of the pill's box: its ground while it is shown, none once it has faded.
std::size_t pill_ground(const testkit::Pixels& shown, const testing::ExpectedPill& pill) {
  std::size_t dark = 0;
  for (int y = pill.box.top; y < pill.box.bottom; ++y)
    for (int x = pill.box.left; x < pill.box.right; ++x)
      if (const auto p = shown.at(x, y); p[0] < 90 && p[1] < 90 && p[2] < 90) ++dark;
  return dark;
}

TEST_F(LargeSelectionWindow, TheSameRefusalGivenAgainIsShownAgain) {
  constexpr const char* kFill = "Selection is too large to fill";
  const testing::ExpectedPill pill = testing::expected_pill(kFill);
  ASSERT_GT(pill.box.right - pill.box.left, 100) << "the expected pill was not found";
  ASSERT_GT(pill.text_pixels, 100u);
  const std::size_t box = static_cast<std::size_t>(pill.box.right - pill.box.left) *
                          static_cast<std::size_t>(pill.box.bottom - pill.box.top);

  ASSERT_NO_FATAL_FAILURE(open_window());
  const std::string sheet = sheet_ids().at(0);
  // The whole of column A from the name box (a click on its header selects only its laid-out rows).
  ASSERT_TRUE(keys({"ctrl+g", "=A1:A1048576", "Return"}));
  ASSERT_TRUE(wait_selection("tabrin.range:" + sheet + ":A1:A1048576"))
      << "now " << selection().value_or("none");

  // The pointer stays away from the pill: nothing but the refusal brings it up.
  ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(window(program_)), "300", "300"}));
  const unsigned long shown_in = window(program_);
  std::size_t differing = pill.text.size();
  const auto pill_shown = [&] {
    const auto shown = testing::grab_pill(display(), shown_in, pill);
    if (shown) differing = testing::text_mismatch(*shown, pill);
    return shown && differing <= pill.text_pixels / 20;
  };
  const auto pill_gone = [&] {
    const auto shown = testing::grab_pill(display(), shown_in, pill);
    return shown && pill_ground(*shown, pill) < box / 100;
  };
  const std::vector<std::pair<const char*, std::vector<std::string>>> refusals = {
      {"the palette's Fill down", {"ctrl+k", "=Fill down", "Return"}},
      {"the palette's Fill down again", {"ctrl+k", "=Fill down", "Return"}},
      {"Control+D", {"ctrl+d"}},
  };
  for (const auto& [what, sequence] : refusals) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(testkit::wait_until(pill_gone, 60s)) << "the pill did not fade";
    ASSERT_TRUE(keys(sequence));
    EXPECT_TRUE(testkit::wait_until(pill_shown, 60s, 20ms))
        << "the status pill did not come up reading \"" << kFill << "\"; " << differing << " pixels differ";
  }
  EXPECT_FALSE(testkit::ended(program_));
}

}  // namespace
}  // namespace tabrin::app
