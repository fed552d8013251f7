/*
 * Builds the benchmark workbook on a sheet named Data: each row holds a number, chained formulas,
 * a text, a decimal and an IF, and column A gets a USD currency format. Every write passes through
 * must, which ends the process at the store's first error, and the document is committed once
 * after all rows.
 */
#include "workbook_fixture.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "doc/writer.hpp"
#include "model/cell_format.hpp"

namespace tabrin::bench {

namespace {

// A workbook the store refuses to build would measure nothing: stop with the store's message.
template <class T>
void must(const common::Result<T>& written) {
  if (written) return;
  std::fprintf(stderr, "setup failed: %s\n", written.error().message.c_str());
  std::exit(1);
}

}  // namespace

automerge::Document make_workbook(std::uint32_t rows) {
  automerge::Document doc;
  must(doc::add_default_sheet(doc, "Data"));
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint32_t n = r + 1;
    must(doc::set_cell_raw(doc, 0, 0, r, fmt::format("{}", (r * 37) % 1000)));
    must(doc::set_cell_raw(doc, 0, 1, r, fmt::format("=A{}*2", n)));
    must(doc::set_cell_raw(doc, 0, 2, r, fmt::format("=B{}+A{}", n, n)));
    must(doc::set_cell_raw(doc, 0, 3, r, fmt::format("item {}", n)));
    must(doc::set_cell_raw(doc, 0, 4, r, fmt::format("=SUM(A{0}:C{0})", n)));
    must(doc::set_cell_raw(doc, 0, 5, r, fmt::format("{}.5", r % 100)));
    must(doc::set_cell_raw(doc, 0, 6, r, fmt::format("=IF(F{}>50,\"high\",\"low\")", n)));
    // Column H chains down the sheet: row 1 is =E1/2 with nothing above it, row 2 (r = 1) is
    // =E2/2+H1, so each H depends on every H above it.
    must(doc::set_cell_raw(doc, 0, 7, r, r == 0 ? std::string("=E1/2") : fmt::format("=E{}/2+H{}", n, r)));
    must(doc::set_cell_format(doc, 0, 0, r, model::CellFormat::currency(model::Currency::USD)));
  }
  doc.commit();
  return doc;
}

}  // namespace tabrin::bench
