// The status line: a failed save leads it, and its bubble comes up for a new line and fades
// unless it was asked to stay.
#include "app/status_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "../grid/grid_fixture.hpp"

namespace tabrin::app {
namespace {

using namespace std::chrono_literals;
using model::CellFormat;

const vorn_ui::Instant kStart = vorn_ui::Instant{} + 1h;
const std::string kDot = "    \xC2\xB7    ";

TEST(StatusLine, AFailedSaveLeadsTheLineOnce) {
  const grid::GridView grid = grid::testing::window_grid();
  const std::string failure = "Could not save workbook: disk full";
  struct Case {
    const char* text;
    std::optional<std::string> failure;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"Ready", std::nullopt, std::nullopt},
      {"Added sheet", std::nullopt, "Added sheet"},
      {"Ready", failure, failure},
      {"", " " + failure + "\n", failure},
      {"Added sheet", failure, failure + kDot + "Added sheet"},
      {"Added sheet", "\t" + failure + " ", failure + kDot + "Added sheet"},
      // The failure is also the message when the save just failed: said once.
      {"Could not save workbook: disk full", failure, failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    StatusLine status;
    status.set_text(c.text);
    EXPECT_EQ(status.line(std::nullopt, grid, CellFormat::general(), c.failure), c.line);
  }
}

TEST(StatusLine, TheSelectionSummaryFollowsTheMessageOnceASheetIsInstalled) {
  grid::GridView grid = grid::testing::window_grid();
  grid::testing::install(grid, {grid::testing::number_cell(0, 0, 2), grid::testing::number_cell(0, 1, 4)});
  grid.select_range(0, 0, 0, 1);
  StatusLine status;
  status.set_text("Pasted");
  const std::string summary = "Sum 6.00    Avg 3.00    Count 2";
  EXPECT_EQ(status.line(std::nullopt, grid, CellFormat::general(), std::nullopt), "Pasted");
  EXPECT_EQ(status.summaries_computed(), 0u);
  const CommitKey key{{}, 0};
  EXPECT_EQ(status.line(key, grid, CellFormat::general(), std::nullopt), "Pasted" + kDot + summary);
  EXPECT_EQ(status.line(key, grid, CellFormat::general(), std::string("Could not save workbook: x")),
            "Could not save workbook: x" + kDot + "Pasted" + kDot + summary);
  EXPECT_EQ(status.summaries_computed(), 1u) << "the same selection is not summed again";
}

TEST(StatusLine, ANewLineBringsTheBubbleUpAndItFades) {
  StatusLine status;
  EXPECT_FALSE(status.visible(kStart));
  EXPECT_TRUE(status.refresh("Added sheet", kStart));
  EXPECT_EQ(status.shown(), "Added sheet");
  EXPECT_TRUE(status.visible(kStart));
  EXPECT_FALSE(status.refresh("Added sheet", kStart + 1s)) << "the same line is no change";
  EXPECT_FALSE(status.visible(kStart + 1min));

  // An empty line is a change, but there is nothing to bring up.
  EXPECT_TRUE(status.refresh("", kStart + 2min));
  EXPECT_FALSE(status.visible(kStart + 2min));
  EXPECT_TRUE(status.refresh("Pasted", kStart + 3min));
  EXPECT_TRUE(status.visible(kStart + 3min));
}

TEST(StatusLine, AMessageGivenAgainBringsTheBubbleUpAgain) {
  const std::string refusal = "Selection is too large to fill";
  StatusLine status;
  status.set_text(refusal);
  EXPECT_TRUE(status.refresh(refusal, kStart));
  EXPECT_FALSE(status.visible(kStart + 1min));

  // The same refusal again: the line reads as before, the bubble comes up again, once.
  status.set_text(refusal);
  EXPECT_TRUE(status.refresh(refusal, kStart + 2min));
  EXPECT_TRUE(status.visible(kStart + 2min));
  EXPECT_FALSE(status.refresh(refusal, kStart + 2min + 1s));
  EXPECT_FALSE(status.visible(kStart + 3min));

  // "Ready" (or nothing) is no message; given after one in the same frame, it takes its place.
  const std::string summary = "Sum 6.00    Avg 3.00    Count 2";
  EXPECT_TRUE(status.refresh(summary, kStart + 4min));
  for (const char* ready : {"Ready", " Ready\n", ""}) {
    SCOPED_TRACE(ready);
    status.set_text(refusal);
    status.set_text(ready);
    EXPECT_FALSE(status.refresh(summary, kStart + 5min));
    EXPECT_FALSE(status.visible(kStart + 5min));
  }
}

TEST(StatusLine, APokedBubbleStaysUpAndAFlashedOneFades) {
  struct Case {
    const char* name;
    bool poke;  // else flashed
    bool keep;  // the caller holds it up (a save failure, quitting, the pointer)
    bool up_later;
  };
  const Case cases[] = {
      {"poked", true, false, true},
      {"flashed", false, false, false},
      {"flashed and kept", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatusLine status;
    if (c.poke) {
      status.poke(kStart);
    } else {
      status.flash(kStart);
    }
    status.hold(c.keep);
    EXPECT_TRUE(status.visible(kStart));
    EXPECT_EQ(status.visible(kStart + 5min), c.up_later);
    // Only a bubble that will fade asks for frames while it is up.
    EXPECT_EQ(status.needs_frame(kStart + 1s), !c.up_later);
    EXPECT_FALSE(status.needs_frame(kStart + 5min));
  }
}

}  // namespace
}  // namespace tabrin::app
