// The real program in a virtual X display shares the clipboard with other X programs: cells
// copied in it arrive in xclip as tab- and line-separated text, and text that xclip owns pastes
// into cells; cells cut on one sheet move to another. Skips only when no X server (or xdotool,
// xclip) is available.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automerge/document.hpp"
#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "harness.hpp"
#include "model/cell_ref.hpp"
#include "vorn_ui/offscreen.hpp"
#include "tabrin_window.hpp"
#include "testkit/process.hpp"

namespace tabrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ClipboardWindowTest : public testing::TabrinWindowTest {
 protected:
  void SetUp() override {
    peers_.push_back("xclip");
    TabrinWindowTest::SetUp();
  }

  // Selects a cell or range through the name box, and waits until the window has.
  bool go_to(const std::string& ref) {
    std::optional<std::string> now;
    return keys({"ctrl+g", "=" + ref, "Return"}) &&
           testkit::wait_until([&] { return (now = selection()) && now->ends_with(":" + ref); }, 120s);
  }

  // Waits until the saved workbook satisfies `done`.
  bool wait_for_saved_workbook(const std::function<bool(automerge::Document&)>& done) {
    return saved_when(done).has_value();
  }

  // Waits until the saved workbook's first sheet satisfies `done`.
  bool wait_for_saved(const std::function<bool(const doc::SheetData&)>& done) {
    return wait_for_saved_workbook(
        [&](automerge::Document& doc) { return done(doc::read_sheet(doc, 0, model::Currency::USD)); });
  }

  static std::string raw(const doc::SheetData& sheet, std::uint32_t col, std::uint32_t row) {
    const auto it = sheet.raw.find(doc::CellCoord{col, row});
    return it == sheet.raw.end() ? std::string() : it->second;
  }

};

TEST_F(ClipboardWindowTest, CopiedCellsReachXclipAndXclipTextPastesIntoCells) {
  ASSERT_NO_FATAL_FAILURE(open_window());

  // A1:B2 holds 1, x / 2, =A2*3 (shown as 6).
  ASSERT_TRUE(go_to("A1"));
  ASSERT_TRUE(keys({"=1", "Return", "=2", "Return"}));
  ASSERT_TRUE(go_to("B1"));
  ASSERT_TRUE(keys({"=x", "Return", "==A2*3", "Return"}));
  ASSERT_TRUE(go_to("A1:B2"));
  ASSERT_TRUE(keys({"ctrl+c"}));
  std::optional<std::string> copied;
  testkit::wait_until([&] { return (copied = clipboard()) == "1\tx\n2\t6"; }, 60s);
  EXPECT_EQ(copied, "1\tx\n2\t6");

  // Text another program owns pastes as typed input.
  ASSERT_TRUE(own_clipboard("7\t8\n9\t=D5+E5\n"));
  ASSERT_TRUE(go_to("D5"));
  ASSERT_TRUE(keys({"ctrl+v"}));
  const bool saved = wait_for_saved([](const doc::SheetData& sheet) {
    return raw(sheet, 3, 4) == "7" && raw(sheet, 4, 4) == "8" && raw(sheet, 3, 5) == "9" &&
           raw(sheet, 4, 5) == "=D5+E5";
  });
  EXPECT_TRUE(saved) << "the pasted cells were not saved";
  EXPECT_TRUE(wait_for_saved([](const doc::SheetData& sheet) { return raw(sheet, 3, 6).empty(); }))
      << "the final line feed wrote no third row";
}

// Whether `rect` of the window looks as the same rectangle painted offscreen (a few levels of
// rounding apart), with some text in it.
bool looks_as_painted(const testkit::Pixels& shown, const vorn_ui::OffscreenRenderer& expected, const vorn_ui::Rect& rect) {
  int dark = 0;
  for (int y = static_cast<int>(rect.top) + 2; y < static_cast<int>(rect.bottom) - 1; ++y) {
    for (int x = static_cast<int>(rect.left) + 2; x < static_cast<int>(rect.right) - 1; ++x) {
      const auto got = shown.at(x, y);
      const auto want = expected.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const std::array<float, 3> w{want.r, want.g, want.b};
      for (int k = 0; k < 3; ++k)
        if (std::abs(got[k] - static_cast<int>(w[k] * 255 + 0.5f)) > 3) return false;
      if (got[0] + got[1] + got[2] < 3 * 128) ++dark;
    }
  }
  return dark > 10;
}

TEST_F(ClipboardWindowTest, CellsCutOnOneSheetMoveToTheSheetTheyArePastedOn) {
  // A workbook of two sheets: Sheet1 A1:A3 holds a heading, 1 and =A2*10 (as a percentage);
  // Second holds its own cells at A2:A3.
  automerge::Document seed;
  const std::size_t first = doc::add_default_sheet(seed, "Sheet1").value();
  const std::size_t second = doc::add_default_sheet(seed, "Second").value();
  EXPECT_TRUE(doc::set_cell_raw(seed, first, 0, 0, "Heading"));
  EXPECT_TRUE(doc::set_cell_raw(seed, first, 0, 1, "1"));
  EXPECT_TRUE(doc::set_cell_raw(seed, first, 0, 2, "=A2*10"));
  EXPECT_TRUE(doc::set_cell_format(seed, first, 0, 2, model::CellFormat::percent()));
  EXPECT_TRUE(doc::set_cell_raw(seed, second, 0, 1, "keep"));
  EXPECT_TRUE(doc::set_cell_raw(seed, second, 0, 2, "these"));
  // Where the second sheet's tab and its D10 are, and how the tab looks once the workbook is
  // open, from the same workbook laid out and painted offscreen.
  testing::Harness expected = testing::Harness::with_document(std::move(*automerge::Document::load(seed.save())));
  ASSERT_EQ(expected.app->shell_layout().tabs.size(), 2u);
  const vorn_ui::Rect tab = expected.app->shell_layout().tabs.at(1).rect;
  vorn_ui::OffscreenRenderer painted(1280, 800);
  ASSERT_TRUE(painted.render_resilient(expected.frame(), expected.theme.colors.window));
  expected.app->switch_sheet(expected.doc(), second);
  expected.frame();
  const vorn_ui::Rect d10 = expected.app->grid().cell_rect(3, 9);

  seed_workbook(seed);
  ASSERT_NO_FATAL_FAILURE(open_window());
  // The window shows the workbook's second tab as painted.
  ASSERT_TRUE(testkit::wait_until(
      [&] {
        const auto shown = capture(program_);
        return shown && shown->width == 1280 && shown->height == 800 && looks_as_painted(*shown, painted, tab);
      },
      120s))
      << "the window never showed the workbook's second tab";

  // Each step waits for its effect before the next is sent.
  const std::vector<std::string> ids = sheet_ids();
  ASSERT_EQ(ids.size(), 2u);
  const std::string range = "tabrin.range:";
  ASSERT_TRUE(go_to("A2:A3")) << "now " << selection().value_or("none");
  ASSERT_TRUE(keys({"ctrl+x"}));
  std::optional<std::string> cut;
  ASSERT_TRUE(testkit::wait_until([&] { return (cut = clipboard()) == "1\n1000.00%"; }, 60s))
      << "the cut cells did not reach the clipboard: " << cut.value_or("(nothing)");
  ASSERT_TRUE(click(tab));
  std::optional<std::string> now;
  ASSERT_TRUE(testkit::wait_until([&] { return (now = selection()) && now->starts_with(range + ids[1] + ":"); }, 120s))
      << "the second sheet's tab did not show it; now " << now.value_or("none");
  ASSERT_TRUE(click(d10));
  ASSERT_TRUE(wait_selection(range + ids[1] + ":D10")) << "now " << selection().value_or("none");
  ASSERT_TRUE(keys({"ctrl+v"}));

  const auto cell = [](automerge::Document& doc, std::size_t sheet, std::string_view ref) {
    const auto pos = model::parse_cell_ref(ref);
    return doc::cell_raw(doc, sheet, pos->col, pos->row).value_or("");
  };
  std::string seen;
  const bool moved = wait_for_saved_workbook([&](automerge::Document& doc) {
    seen.clear();
    for (const auto& [sheet, ref] : {std::pair{first, "A1"}, std::pair{first, "A2"}, std::pair{first, "A3"},
                                     std::pair{second, "A2"}, std::pair{second, "A3"}, std::pair{second, "D10"},
                                     std::pair{second, "D11"}})
      seen += fmt::format("{}!{}={} ", sheet == first ? "Sheet1" : "Second", ref, cell(doc, sheet, ref));
    const auto formats = doc::read_sheet(doc, second, model::Currency::USD).formats;
    const auto d11 = formats.find(doc::CellCoord{3, 10});
    return seen ==
               "Sheet1!A1=Heading Sheet1!A2= Sheet1!A3= Second!A2=keep Second!A3=these Second!D10=1 "
               "Second!D11==A2*10 " &&
           d11 != formats.end() && d11->second == model::CellFormat::percent();
  });
  EXPECT_TRUE(moved) << "the saved workbook holds " << seen;
}

}  // namespace
}  // namespace tabrin::app
