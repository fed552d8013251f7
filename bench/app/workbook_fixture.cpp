#include "workbook_fixture.hpp"

#include <fmt/format.h>

#include "doc/writer.hpp"
#include "model/cell_format.hpp"

namespace tabrin::bench {

automerge::Document make_workbook(std::uint32_t rows) {
  automerge::Document doc;
  doc::add_default_sheet(doc, "Data");
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint32_t n = r + 1;
    doc::set_cell_raw(doc, 0, 0, r, fmt::format("{}", (r * 37) % 1000));
    doc::set_cell_raw(doc, 0, 1, r, fmt::format("=A{}*2", n));
    doc::set_cell_raw(doc, 0, 2, r, fmt::format("=B{}+A{}", n, n));
    doc::set_cell_raw(doc, 0, 3, r, fmt::format("item {}", n));
    doc::set_cell_raw(doc, 0, 4, r, fmt::format("=SUM(A{0}:C{0})", n));
    doc::set_cell_raw(doc, 0, 5, r, fmt::format("{}.5", r % 100));
    doc::set_cell_raw(doc, 0, 6, r, fmt::format("=IF(F{}>50,\"high\",\"low\")", n));
    doc::set_cell_raw(doc, 0, 7, r, r == 0 ? std::string("=E1/2") : fmt::format("=E{}/2+H{}", n, r));
    doc::set_cell_format(doc, 0, 0, r, model::CellFormat::currency(model::Currency::USD));
  }
  doc.commit();
  return doc;
}

}  // namespace tabrin::bench
