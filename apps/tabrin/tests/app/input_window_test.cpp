// The real program in a virtual X display: text another program puts on the clipboard reads as
// the amounts the window itself shows, cells clicked while a formula is typed go in at the caret
// and keep the rest of the formula, and Delete over a whole column clears it. Positions come from
// a mirror of the same workbook laid out by the same code. Skips only when no X server (or
// xdotool, xclip) is available.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automerge/document.hpp"
#include "doc/reader.hpp"
#include "doc/writer.hpp"
#include "harness.hpp"
#include "model/cell_ref.hpp"
#include "tabrin_window.hpp"
#include "testkit/process.hpp"

namespace tabrin::app {
namespace {

using namespace std::chrono_literals;

class InputWindowTest : public testing::TabrinWindowTest {
 protected:
  void SetUp() override {
    peers_.push_back("xclip");
    TabrinWindowTest::SetUp();
  }

  // Seeds `doc` as the workbook, opens the window on it, and lays out a mirror of it.
  testing::Harness open_on(automerge::Document& doc) {
    testing::Harness mirror =
        testing::Harness::with_document(std::move(*automerge::Document::load(doc.save())));
    mirror.frame();
    seed_workbook(doc);
    open_window();
    return mirror;
  }

  // Selects a cell or range through the name box.
  bool select(const std::string& ref) { return keys({"ctrl+g", "=" + ref, "Return"}); }

  // Waits until the saved workbook's first sheet satisfies `done`.
  bool saved_sheet(const std::function<bool(const doc::SheetData&)>& done) {
    return saved_when(
               [&](automerge::Document& doc) { return done(doc::read_sheet(doc, 0, model::Currency::USD)); })
        .has_value();
  }

  static std::string raw(const doc::SheetData& sheet, std::string_view ref) {
    const auto pos = model::parse_cell_ref(ref);
    const auto it = sheet.raw.find(doc::CellCoord{pos->col, pos->row});
    return it == sheet.raw.end() ? std::string() : it->second;
  }

  static std::optional<model::CellFormat> format(const doc::SheetData& sheet, std::string_view ref) {
    const auto pos = model::parse_cell_ref(ref);
    const auto it = sheet.formats.find(doc::CellCoord{pos->col, pos->row});
    if (it == sheet.formats.end()) return std::nullopt;
    return it->second;
  }

};

automerge::Document one_sheet(std::optional<model::Currency> currency = std::nullopt) {
  automerge::Document doc;
  EXPECT_TRUE(doc::add_default_sheet(doc, "Sheet1"));
  if (currency) {
    model::WorkbookSettings settings;
    settings.currency = *currency;
    EXPECT_TRUE(doc::set_doc_settings(doc, settings));
  }
  return doc;
}

TEST_F(InputWindowTest, AmountsFromAnotherProgramReadAsTheWindowShowsThem) {
  automerge::Document doc = one_sheet(model::Currency::EUR);
  ASSERT_NO_FATAL_FAILURE(open_on(doc));
  // What a window with the euro shows, and text with commas that reads as no number.
  ASSERT_TRUE(own_clipboard("3,00 €\t1.234,50 €\t$1,234.50\n1,234\t3,5\t1,2,3\n"));
  ASSERT_TRUE(select("B2"));
  ASSERT_TRUE(keys({"ctrl+v"}));
  const model::CellFormat eur = model::CellFormat::currency(model::Currency::EUR);
  std::string seen;
  const bool pasted = saved_sheet([&](const doc::SheetData& sheet) {
    seen.clear();
    for (const char* ref : {"B2", "C2", "D2", "B3", "C3", "D3"})
      seen += std::string(ref) + "=" + raw(sheet, ref) + " ";
    return seen == "B2=3 C2=1234.5 D2=1234.5 B3=1234 C3=3,5 D3=1,2,3 " && format(sheet, "B2") == eur &&
           format(sheet, "C2") == eur &&
           format(sheet, "D2") == model::CellFormat::currency(model::Currency::USD) &&
           format(sheet, "B3") == model::CellFormat::number() &&
           format(sheet, "C3") == model::CellFormat::text();
  });
  EXPECT_TRUE(pasted) << "the saved sheet holds " << seen;

  // The same cells copied in this window put the same text on the clipboard again.
  ASSERT_TRUE(select("B2:C2"));
  ASSERT_TRUE(keys({"ctrl+c"}));
  std::optional<std::string> copied;
  testkit::wait_until([&] { return (copied = clipboard()) == "3,00 €\t1.234,50 €"; }, 60s);
  EXPECT_EQ(copied, "3,00 €\t1.234,50 €");
}

TEST_F(InputWindowTest, CellsClickedWhileTypingAFormulaKeepItsClosingParenthesis) {
  automerge::Document doc = one_sheet();
  testing::Harness mirror = open_on(doc);
  if (HasFatalFailure()) return;
  const auto& grid = mirror.app->grid();
  ASSERT_TRUE(select("C3"));
  ASSERT_TRUE(keys({"==SUM()", "Left"}));
  ASSERT_TRUE(click(grid.cell_rect(0, 5)));  // A6
  ASSERT_TRUE(click(grid.cell_rect(0, 6)));  // A7
  ASSERT_TRUE(keys({"Return"}));
  std::string seen;
  const bool saved =
      saved_sheet([&](const doc::SheetData& sheet) { return (seen = raw(sheet, "C3")) == "=SUM(A7)"; });
  EXPECT_TRUE(saved) << "C3 holds " << seen;
}

TEST_F(InputWindowTest, DeleteOverAWholeColumnClearsItAndKeepsTheNextColumn) {
  // More filled cells in column A than one action may clear.
  automerge::Document doc = one_sheet();
  for (std::uint32_t row = 0; row < 20'000; ++row)
    ASSERT_TRUE(doc::set_cell_raw(doc, 0, 0, row, std::to_string(row + 1)));
  ASSERT_TRUE(doc::set_cell_raw(doc, 0, 0, 1'048'575, "last"));
  ASSERT_TRUE(doc::set_cell_raw(doc, 0, 1, 0, "keep"));
  ASSERT_NO_FATAL_FAILURE(open_on(doc));
  ASSERT_TRUE(select("A1:A1048576"));
  ASSERT_TRUE(keys({"Delete"}));
  std::size_t left = 0;
  std::string b1;
  const bool cleared = saved_sheet([&](const doc::SheetData& sheet) {
    left = 0;
    for (const auto& [at, text] : sheet.raw)
      if (at.col == 0 && !text.empty()) ++left;
    b1 = raw(sheet, "B1");
    return left == 0 && b1 == "keep";
  });
  EXPECT_TRUE(cleared) << left << " cells of column A left, B1 holds " << b1;
}

}  // namespace
}  // namespace tabrin::app
