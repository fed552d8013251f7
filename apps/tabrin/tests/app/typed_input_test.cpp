// Typed cell input becomes one SetCells action: interpreted, with the format written only when
// the input implies one.
#include <gtest/gtest.h>

#include "doc/reader.hpp"
#include "harness.hpp"

namespace tabrin::app {
namespace {

using model::CellFormat;
using model::Currency;
using testing::Harness;

TEST(TypedInput, InterpretsEachInputAndKeepsFormatsWhereTheInputImpliesNone) {
  struct Case {
    const char* ref;
    const char* typed;
    const char* raw;
    CellFormat format;
  };
  const Case cases[] = {
      // B2 is a USD currency cell: a plain number keeps the currency.
      {"B2", "42", "42", CellFormat::currency(Currency::USD)},
      // Plain text gets the text format.
      {"A20", "hello", "hello", CellFormat::text()},
      {"C20", "12%", "0.12", CellFormat::percent()},
      // A currency typed with its symbol into a general cell.
      {"D20", "€5", "5", CellFormat::currency(Currency::EUR)},
      {"E20", "=B2*2", "=B2*2", CellFormat::currency(Currency::USD)},  // implied by B2
      {"F20", "7", "7", CellFormat::general()},
  };
  Harness h = Harness::sample();
  for (const auto& c : cases) {
    h.type_at(c.ref, c.typed);
    EXPECT_EQ(h.raw(c.ref), c.raw) << c.typed;
    EXPECT_EQ(h.format(c.ref), c.format) << c.typed;
  }
  EXPECT_EQ(h.shown("B2"), "$42.00");
}

TEST(TypedInput, EmptyTextClearsTheInputAndKeepsTheFormat) {
  Harness h = Harness::sample();
  h.type_at("C2", "");
  EXPECT_EQ(h.raw("C2"), "");
  EXPECT_EQ(h.format("C2"), CellFormat::currency(Currency::USD));
  const auto data = doc::read_sheet(h.doc(), 0, Currency::USD);
  EXPECT_FALSE(data.raw.contains(doc::CellCoord{2, 1}));
  EXPECT_EQ(data.formats.at(doc::CellCoord{2, 1}), CellFormat::currency(Currency::USD));
  EXPECT_DOUBLE_EQ(h.number("E2"), 2400);
}

TEST(TypedInput, OnlyMarkersDispatchNothing) {
  Harness h = Harness::sample();
  const Heads heads = h.doc().heads();
  h.type({grid::GridInput::marker(), grid::GridInput::marker()});
  h.type({});
  EXPECT_EQ(h.doc().heads(), heads);
  EXPECT_FALSE(h.app->take_dispatch_record().has_value());
}

TEST(TypedInput, GoesThroughTheTypedDispatchAndLeavesTheRecord) {
  Harness h = Harness::sample();
  const Heads before = h.doc().heads();
  h.type_at("A20", "one");
  h.type_at("A21", "two");
  // The record keeps the heads from before the first action since it was last taken.
  EXPECT_EQ(h.app->take_dispatch_record(), before);
  EXPECT_FALSE(h.app->take_dispatch_record().has_value());
}

TEST(TypedInput, UsesTheEffectiveCurrencyForTypedAmounts) {
  Harness h = Harness::sample();
  h.app->set_locale(model::Locale{Currency::GBP, model::DateFormat::Iso, model::TimeFormat::H24,
                                  model::Measurement::Metric});
  h.type_at("A22", "£3");
  EXPECT_EQ(h.format("A22"), CellFormat::currency(Currency::GBP));
}

}  // namespace
}  // namespace tabrin::app
