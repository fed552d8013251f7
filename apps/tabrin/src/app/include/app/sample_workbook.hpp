// The sample workbook that the screenshot mode opens: a "Budget" sheet and a "Sales" sheet of
// fixed content, written straight into an empty document (no action, no history of edits).
#pragma once

#include <cstddef>
#include <string_view>

#include "automerge/document.hpp"
#include "common/error.hpp"
#include "model/cell_format.hpp"

namespace tabrin::app {

// Each writer hands up the first write the store refuses.
// Writes a raw input into the cell named in A1 notation; does nothing when the name does not read.
[[nodiscard]] common::Result<void> sample_put_cell(automerge::Document& doc, std::size_t sheet,
                                                   std::string_view ref, std::string_view raw);
// Sets a format of `kind` with detail 1 (EUR for a currency) / detail 0 (USD, ISO, plain kinds).
[[nodiscard]] common::Result<void> sample_format_cell(automerge::Document& doc, std::size_t sheet,
                                                      std::string_view ref, model::FormatKind kind);
[[nodiscard]] common::Result<void> sample_format_cell_plain(automerge::Document& doc, std::size_t sheet,
                                                            std::string_view ref, model::FormatKind kind);

// Appends "Budget" and then "Sales" with their cells and formats. Meant for a document without
// sheets; the sheets take their map identifiers as identities.
[[nodiscard]] common::Result<void> write_sample_workbook(automerge::Document& doc);

}  // namespace tabrin::app
