// The sample workbook the screenshot mode opens: its sheets, values and formats.
#include <gtest/gtest.h>

#include "app/sample_workbook.hpp"
#include "doc/reader.hpp"
#include "harness.hpp"

namespace tabrin::app {
namespace {

using model::CellFormat;
using model::Currency;
using model::DateFormat;
using testing::Harness;

// Harness::sample() opens the sample workbook in the harness, so the checks that follow see it as
// it stands on opening, with no frame or edit in between.
TEST(SampleWorkbook, OpensBudgetThenSalesWithE2Selected) {
  Harness h = Harness::sample();
  EXPECT_TRUE(h.app->workbook_ready());
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Budget", "Sales"}));
  EXPECT_EQ(h.app->active_sheet(), 0u);
  EXPECT_EQ(h.app->grid().selection_label(), "E2");
  // The sheets take their map identifiers as identities, like any sheet the program makes itself.
  ASSERT_EQ(h.app->sheet_records().size(), 2u);
  // Only the first sheet's record is compared with the identity read from the document, and
  // value() assumes the document gives one for sheet 0.
  EXPECT_EQ(h.app->sheet_records()[0].id, doc::sheet_resource_id(h.doc(), 0).value());
  // A fresh sample workbook counts as saved.
  EXPECT_EQ(h.app->persistence().saved_heads(), h.doc().heads());
}

TEST(SampleWorkbook, BudgetValuesAndFormats) {
  Harness h = Harness::sample();
  struct Case {
    const char* ref;
    double value;
  };
  // F7's long fraction is the evaluated formula's double; EXPECT_DOUBLE_EQ allows only a few units
  // in the last place, so the literal must match it almost exactly.
  for (const Case& c : {Case{"E2", 3600}, Case{"F2", 1200}, Case{"B7", 2040}, Case{"E7", 6355}, Case{"B11", 560},
                        Case{"F7", 2118.3333333333335}, Case{"B9", 2600}, Case{"B12", 0.18}}) {
    EXPECT_DOUBLE_EQ(h.number(c.ref), c.value) << c.ref;
  }
  // cell_value takes column then row, both zero-based: (1, 9) is column B, row 10.
  EXPECT_EQ(h.app->grid().cell_value(1, 9).to_text(), "OK");  // B10
  EXPECT_EQ(h.raw("B10"), "=IF(B7>B9,\"OVER\",\"OK\")");
  EXPECT_EQ(h.raw("B2"), "1200");
  EXPECT_EQ(h.raw("G2"), "2024-01-15");

  EXPECT_EQ(h.format("B2"), CellFormat::currency(Currency::USD));
  EXPECT_EQ(h.format("E7"), CellFormat::currency(Currency::USD));
  EXPECT_EQ(h.format("F2"), CellFormat::number());
  EXPECT_EQ(h.format("F7"), CellFormat::number());
  EXPECT_EQ(h.format("B9"), CellFormat::currency(Currency::USD));
  EXPECT_EQ(h.format("B11"), CellFormat::currency(Currency::USD));
  EXPECT_EQ(h.format("B12"), CellFormat::percent());
  EXPECT_EQ(h.format("G2"), CellFormat::date(DateFormat::Iso));
  EXPECT_EQ(h.format("A2"), CellFormat::general());

  struct Shown {
    const char* ref;
    const char* text;
  };
  // Shown text applies each format to the value: USD currency adds the symbol and groups thousands
  // with two decimals, 3600 becomes $3,600.00; number drops the symbol; percent scales 0.18 to
  // 18.00%; the date keeps its ISO text.
  for (const Shown& c : {Shown{"E2", "$3,600.00"}, Shown{"F2", "1,200.00"}, Shown{"B7", "$2,040.00"},
                         Shown{"E7", "$6,355.00"}, Shown{"F7", "2,118.33"}, Shown{"B10", "OK"},
                         Shown{"B11", "$560.00"}, Shown{"B12", "18.00%"}, Shown{"G2", "2024-01-15"}}) {
    EXPECT_EQ(h.shown(c.ref), c.text) << c.ref;
  }
}

TEST(SampleWorkbook, SalesValuesAndFormats) {
  Harness h = Harness::sample();
  // The frame after switch_sheet lets the grid show Sales before its cells are read.
  h.app->switch_sheet(h.doc(), 1);
  h.frame();
  EXPECT_EQ(h.app->active_sheet(), 1u);
  EXPECT_DOUBLE_EQ(h.number("F2"), 55500);
  // G2 is (E2-B2)/B2, a fraction that cannot be held exactly, so it is compared within 1e-15.
  EXPECT_NEAR(h.number("G2"), 0.31666666666666665, 1e-15);
  EXPECT_DOUBLE_EQ(h.number("F6"), 55500 + 41400 + 67600 + 38000);
  EXPECT_EQ(h.format("B2"), CellFormat::currency(Currency::EUR));
  EXPECT_EQ(h.format("F6"), CellFormat::currency(Currency::EUR));
  EXPECT_EQ(h.format("G2"), CellFormat::percent());
  EXPECT_EQ(h.raw("G6"), "");
  EXPECT_EQ(h.raw("G2"), "=(E2-B2)/B2");
  // The EUR format groups with dots, separates decimals with a comma and puts its symbol after the
  // amount; the percent on the same sheet still shows a point.
  EXPECT_EQ(h.shown("F2"), "55.500,00 \xE2\x82\xAC");
  EXPECT_EQ(h.shown("G2"), "31.67%");
  EXPECT_EQ(h.shown("F6"), "202.500,00 \xE2\x82\xAC");
}

// Each helper is handed a reference that does not read as a cell (free text, empty, row zero) and
// still reports success.
TEST(SampleWorkbook, HelpersIgnoreReferencesThatDoNotRead) {
  automerge::Document doc;
  ASSERT_TRUE(write_sample_workbook(doc));
  const auto before = doc.heads();
  EXPECT_TRUE(sample_put_cell(doc, 0, "not a cell", "x"));
  EXPECT_TRUE(sample_format_cell(doc, 0, "", model::FormatKind::Currency));
  EXPECT_TRUE(sample_format_cell_plain(doc, 0, "A0", model::FormatKind::Percent));
  // Equal heads show that none of the three calls wrote anything to the document.
  EXPECT_EQ(doc.heads(), before);
}

}  // namespace
}  // namespace tabrin::app
