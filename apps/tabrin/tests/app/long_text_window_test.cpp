// The real program in a virtual X display with a cell of 32,768 characters (the longest input a cell
// takes): the cursor moves onto it and off it with the arrow keys, it can be edited, and a key
// typed in the next cell is saved within seconds. Skips only when no X server (or xdotool) is
// available.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "tabrin_window.hpp"
#include "testkit/wait.hpp"

namespace tabrin::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Each step's effect is waited for this long: a frozen window misses it by minutes.
constexpr auto kStep = 45s;

class LongTextWindowTest : public testing::TabrinWindowTest {
 protected:
  // The selection's range resource, asked with a short timeout so that a window that stopped
  // answering fails the wait instead of holding it.
  std::optional<std::string> quick_selection() {
    const json reply = ask({{"id", "tree" + std::to_string(++asks_)}, {"resources", "actions"}}, 0, 10s);
    if (!reply.is_object() || !reply.contains("resources") || reply["resources"].empty()) return std::nullopt;
    for (const auto& sheet : reply["resources"][0]["children"])
      for (const auto& child : sheet["children"])
        if (child["kind"] == "tabrin.range") return child["id"].get<std::string>();
    return std::nullopt;
  }
  bool selected(const std::string& ref) {
    const std::string id = "tabrin.range:" + sheet_ + ":" + ref;
    return testkit::wait_until([&] { return quick_selection() == id; }, kStep);
  }
  bool saved_cell(std::uint32_t col, std::uint32_t row, const std::string& raw) {
    return saved_when(
               [&](automerge::Document& doc) { return doc::cell_raw(doc, 0, col, row).value_or("") == raw; },
               kStep)
        .has_value();
  }

  std::string sheet_;
};

TEST_F(LongTextWindowTest, ALongCellIsPassedOverEditedAndTheNextCellSaved) {
  std::string text;
  while (text.size() < 32768) text += "Quarterly revenue by region, ";
  text.resize(32768);
  automerge::Document seed;
  const std::size_t sheet = doc::add_default_sheet(seed, "Sheet1").value();
  ASSERT_TRUE(doc::set_cell_raw(seed, sheet, 12, 0, text));  // M1
  seed_workbook(seed);
  ASSERT_NO_FATAL_FAILURE(open_window());
  const auto ids = sheet_ids();
  ASSERT_EQ(ids.size(), 1u);
  sheet_ = ids[0];

  // Onto M1 from L1, and off it downwards: each move is taken and answered.
  ASSERT_TRUE(keys({"ctrl+g", "=L1", "Return"}));
  ASSERT_TRUE(selected("L1"));
  ASSERT_TRUE(keys({"Right"}));
  ASSERT_TRUE(selected("M1")) << "the cursor did not land on the long cell";
  ASSERT_TRUE(keys({"Down"}));
  ASSERT_TRUE(selected("M2")) << "the window did not take the key after the long cell was shown";

  // A key typed in the next cell is saved.
  ASSERT_TRUE(keys({"=7", "Return"}));
  EXPECT_TRUE(saved_cell(12, 1, "7")) << "M2 was not saved";
  ASSERT_TRUE(selected("M3"));

  // Back up over it and into it: its last character replaced, committed and saved.
  ASSERT_TRUE(keys({"Up", "Up"}));
  ASSERT_TRUE(selected("M1"));
  ASSERT_TRUE(keys({"F2", "End", "BackSpace", "=!", "Return"}));
  EXPECT_TRUE(saved_cell(12, 0, text.substr(0, text.size() - 1) + "!"))
      << "the edited long cell was not saved";
  ASSERT_TRUE(selected("M2"));
  ASSERT_TRUE(keys({"Left"}));
  EXPECT_TRUE(selected("L2"));
}

}  // namespace
}  // namespace tabrin::app
