// The program's own ODS writer: a ZIP package of three entries ("mimetype" first and stored), its
// XML made of fixed texts and per-cell templates, streamed into the archive sheet by sheet.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "formula/value.hpp"
#include "interchange/archive_writer.hpp"
#include "interchange/formula_text.hpp"
#include "interchange/ods.hpp"
#include "model/cell_ref.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"
#include "model/value_display.hpp"

namespace tabrin::interchange::ods {

// Written by write_package as the package's first entry, and begun with false where the other two
// entries are begun with true, which keeps it stored as the package requires.
const std::string_view kMimetype = "application/vnd.oasis.opendocument.spreadsheet";

// The manifest lists only the package root and content.xml, because those, with mimetype, are the
// only entries write_package adds; it names no styles.xml or meta.xml since none are written.
const std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">\n"
    " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>\n"
    " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
    "</manifest:manifest>";

// The root start tag declares the OpenFormula namespace too: formulas are written "of:=...", and
// other spreadsheets treat a formula whose prefix is undeclared as an error.
const std::string_view kContentRootStart =
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\">";

// These macros paste string literals together, so every argument must itself be a string literal;
// they are undefined again after the two style tables that use them.
#define CURRENCY_NUMBER(places) \
  "<number:number number:decimal-places=\"" places "\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
// Makes a currency data style named "ce" plus the code, with the symbol before a grouped number;
// SYMBOL_FIRST("JPY", "¥", "0") gives the yen sign followed by a number with no decimals.
#define SYMBOL_FIRST(code, symbol, places)                                                                     \
  "<number:currency-style style:name=\"ce" code "\"><number:currency-symbol>" symbol "</number:currency-symbol>" \
  CURRENCY_NUMBER(places) "</number:currency-style>"
// Ties a cell style to a data style: cells only ever name a "co" style, and the reader follows it
// to the matching "ce" one.
#define CELL_STYLE(name, data) \
  "<style:style style:name=\"" name "\" style:family=\"table-cell\" style:data-style-name=\"" data "\"/>"

// append_cell builds a currency cell's style name as "co" plus the currency code, so each code
// that can reach it needs its "co" style here; EUR and CHF are written out by hand because their
// symbol or text comes after the number.
const std::string_view kFixedStyles =
    SYMBOL_FIRST("USD", "$", "2")
    "<number:currency-style style:name=\"ceEUR\">" CURRENCY_NUMBER("2")
    "<number:text> </number:text><number:currency-symbol>€</number:currency-symbol></number:currency-style>"
    SYMBOL_FIRST("GBP", "£", "2")
    SYMBOL_FIRST("JPY", "¥", "0")
    SYMBOL_FIRST("CNY", "¥", "2")
    "<number:currency-style style:name=\"ceCHF\">" CURRENCY_NUMBER("2")
    "<number:text> CHF</number:text></number:currency-style>"
    SYMBOL_FIRST("INR", "₹", "2")
    SYMBOL_FIRST("CAD", "$", "2")
    SYMBOL_FIRST("AUD", "$", "2")
    "<number:percentage-style style:name=\"cePct\"><number:number number:decimal-places=\"2\" "
    "number:min-integer-digits=\"1\"/><number:text>%</number:text></number:percentage-style>"
    "<number:date-style style:name=\"ceDate\"><number:year number:style=\"long\"/><number:text>-</number:text>"
    "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
    "</number:date-style>"
    CELL_STYLE("coUSD", "ceUSD") CELL_STYLE("coEUR", "ceEUR") CELL_STYLE("coGBP", "ceGBP")
    CELL_STYLE("coJPY", "ceJPY") CELL_STYLE("coCNY", "ceCNY") CELL_STYLE("coCHF", "ceCHF")
    CELL_STYLE("coINR", "ceINR") CELL_STYLE("coCAD", "ceCAD") CELL_STYLE("coAUD", "ceAUD")
    CELL_STYLE("coPct", "cePct") CELL_STYLE("coDate", "ceDate");

// Times of day, as the window shows them: "09:30" (H24) and "9:30 AM" (H12). A time cell keeps
// its number as a float (a day fraction, exactly as the workbook holds it); only its style says
// it is a time. Hours wrap at 24, so a date-time shows its time of day.
// clang-format off
const std::string_view kTimeStyles =
    "<number:time-style style:name=\"ceTimeH24\"><number:hours number:style=\"long\"/>"
    "<number:text>:</number:text><number:minutes number:style=\"long\"/></number:time-style>"
    "<number:time-style style:name=\"ceTimeH12\"><number:hours/><number:text>:</number:text>"
    "<number:minutes number:style=\"long\"/><number:text> </number:text><number:am-pm/>"
    "</number:time-style>"
    CELL_STYLE("coTimeH24", "ceTimeH24") CELL_STYLE("coTimeH12", "ceTimeH12");
// clang-format on

#undef CURRENCY_NUMBER
#undef SYMBOL_FIRST
#undef CELL_STYLE

// Drops characters XML cannot carry and ignores whether any were dropped; code that must report
// left-out characters calls append_xml_text itself.
std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_text(out, text, XmlPlace::Content, XmlUnsafe::Drop);
  return out;
}

// Like escape_text, but for an attribute value, so double quotes and line feeds also become
// references.
std::string escape_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_text(out, text, XmlPlace::Attribute, XmlUnsafe::Drop);
  return out;
}

// A sheet with no rows counts as zero wide even when it reports columns.
std::uint64_t widest_row(const InterchangeSheet& sheet) { return sheet.row_count() == 0 ? 0 : sheet.column_count(); }

// The longest row; 0 when there are no rows or only empty ones.
std::size_t widest_row(const std::vector<std::vector<InterchangeCell>>& rows) {
  std::size_t widest = 0;
  for (const auto& row : rows) widest = std::max(widest, row.size());
  return widest;
}

namespace {

// Shortest round-trip digits of a finite number, written out without an exponent.
std::string plain_decimal(double x) { return model::shortest_text(x, model::Notation::Plain); }

// A cell text as paragraph content: lines become paragraphs, runs of spaces that readers of ODF
// would collapse are written as <text:s/>, and tabs and carriage returns as character references
// (readers drop a <text:tab/> inside a cell's text, but keep the character). Characters XML
// cannot carry are left out; false when there were any.
bool append_paragraphs(std::string& out, std::string_view text) {
  bool kept_all = true;
  out += "<text:p>";
  std::size_t spaces = 0;
  bool line_start = true;
  // Writes the pending spaces. After a word the first stays literal, so three spaces become " "
  // plus <text:s text:c="2"/>; at a line start all three become <text:s text:c="3"/>.
  const auto flush_spaces = [&]() {
    if (spaces == 0) return;
    // The first space of a run is kept as it is unless it starts the line.
    std::size_t as_elements = spaces;
    if (!line_start) {
      out.push_back(' ');
      --as_elements;
    }
    if (as_elements == 1) out += "<text:s/>";
    else if (as_elements > 1) out += fmt::format("<text:s text:c=\"{}\"/>", as_elements);
    spaces = 0;
    line_start = false;
  };
  std::size_t run_start = 0;
  // The characters since the last space or line break, after the spaces before them.
  const auto flush_run = [&](std::size_t end) {
    if (end <= run_start) return;
    flush_spaces();
    kept_all &=
        append_xml_text(out, text.substr(run_start, end - run_start), XmlPlace::Content, XmlUnsafe::Drop);
    line_start = false;
  };
  // Only spaces and line feeds split the text; every other character, tab and carriage return
  // included, stays in a run for append_xml_text. Trace: "a  b" gives <text:p>a
  // <text:s/>b</text:p>.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != ' ' && c != '\n') continue;
    flush_run(i);
    run_start = i + 1;
    if (c == ' ') {
      ++spaces;
      continue;
    }
    // Spaces just before a line break go out inside the paragraph being closed, by the same rule
    // as between words.
    flush_spaces();
    out += "</text:p><text:p>";
    line_start = true;
  }
  // Spaces left pending here are the trailing ones, or all of a text made only of spaces: "  "
  // gives <text:p><text:s text:c="2"/></text:p>.
  flush_run(text.size());
  // Trailing spaces would be collapsed as well.
  if (spaces > 0) {
    if (spaces == 1) out += "<text:s/>";
    else out += fmt::format("<text:s text:c=\"{}\"/>", spaces);
  }
  out += "</text:p>";
  return kept_all;
}

// Appends one cell; false when characters of its text or formula had to be left out.
bool append_cell(std::string& out, const InterchangeCellView& cell) {
  // A cell without text is written empty even when it has a format or a formula.
  if (!cell.text) {
    out += "<table:table-cell/>";
    return true;
  }
  bool kept_all = true;
  std::string formula;
  // The formula is translated by ods_formula, then escaped as an attribute; kept_all starts from
  // whether its characters all survived.
  if (cell.formula) {
    formula = " table:formula=\"";
    kept_all = append_xml_text(formula, ods_formula(*cell.formula), XmlPlace::Attribute, XmlUnsafe::Drop);
    formula.push_back('"');
  }
  const std::string_view text = *cell.text;
  const model::CellFormat f = cell.format;
  // A Text format keeps numeric-looking text a string; otherwise cell_number decides, so "12" in a
  // General cell becomes float 12.
  const auto x = cell.format.kind == model::FormatKind::Text ? std::nullopt : cell_number(cell);
  if (x) {
    std::string style;
    // Date and time cells keep the value type float, with the day number as office:value; only
    // their style makes them dates or times.
    std::string_view type = "float";
    switch (f.kind) {
      case model::FormatKind::Currency:
        style = fmt::format(" table:style-name=\"co{}\"", model::Currency::code(f.currency_detail()));
        type = "currency";
        break;
      case model::FormatKind::Percent:
        style = " table:style-name=\"coPct\"";
        type = "percentage";
        break;
      case model::FormatKind::Date:
        style = " table:style-name=\"coDate\"";
        break;
      case model::FormatKind::Time:
        style = fmt::format(" table:style-name=\"coTime{}\"", model::time_format_name(f.time_detail()));
        break;
      default:
        break;
    }
    // office:value holds the number in plain digits; a Percent cell holding 0.25 is written as
    // type percentage, value 0.25, style coPct.
    out += fmt::format("<table:table-cell{}{} office:value-type=\"{}\" office:value=\"{}\">", style, formula, type,
                       plain_decimal(*x));
    // The paragraph is the value as its format displays it, so a reader that looks only at the
    // text sees the same thing.
    append_paragraphs(out, model::format_value(formula::Value::number(*x), f));
    out += "</table:table-cell>";
    return kept_all;
  }
  if (f.kind == model::FormatKind::Boolean) {
    // Reached only when the text is not a number; the text "true" in any letter case is written
    // true, and any other text is written false.
    const bool value = model::equals_ascii_nocase(text, "true");
    out += fmt::format("<table:table-cell{} office:value-type=\"boolean\" office:boolean-value=\"{}\"><text:p>{}</text:p></table:table-cell>",
                       formula, value ? "true" : "false", value ? "TRUE" : "FALSE");
    return kept_all;
  }
  // Everything else, including Text-format cells and text that does not read as a number, is a
  // string cell.
  out += fmt::format("<table:table-cell{} office:value-type=\"string\">", formula);
  kept_all &= append_paragraphs(out, text);
  out += "</table:table-cell>";
  return kept_all;
}

// "Sheet1!B2", with the sheet's name quoted when it is more than letters, digits and "_".
std::string cell_name(std::string_view sheet, std::uint32_t col, std::uint32_t row) {
  // A sheet name is plain only when it is non-empty and all ASCII letters, digits and "_";
  // anything else, an empty name included, is quoted, and each quote inside is doubled, so "Q1's"
  // becomes 'Q1''s'.
  const bool plain = !sheet.empty() && std::all_of(sheet.begin(), sheet.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  std::string name;
  if (plain) {
    name = sheet;
  } else {
    name = "'";
    for (const char c : sheet) {
      if (c == '\'') name.push_back(c);
      name.push_back(c);
    }
    name.push_back('\'');
  }
  return fmt::format("{}!{}", name, model::cell_ref_text(col, row));
}

// One repeated element stands for any number of empty cells; a count of 0 writes nothing.
void append_empty_cells(std::string& out, std::uint64_t count) {
  if (count == 0) return;
  if (count == 1) {
    out += "<table:table-cell/>";
  } else {
    out += fmt::format("<table:table-cell table:number-columns-repeated=\"{}\"/>", count);
  }
}

// Returns a failed step's error from the enclosing function at once, so nothing is written after a
// failure; the enclosing function must return a Result.
#define TRY_WRITE(expr)                                                                \
  do {                                                                                 \
    if (auto done_ = (expr); !done_) return std::unexpected(std::move(done_.error())); \
  } while (false)

// Writes one table into the open content.xml entry, batching XML in out and appending to left_out
// the name of each cell whose characters were dropped.
Result<void> write_table(ArchiveWriter& zip, const InterchangeSheet& sheet, std::string_view name,
                         std::vector<std::string>& left_out) {
  std::string out = fmt::format("<table:table table:name=\"{}\">", escape_attribute(name));
  // At least one column, so an empty sheet still declares a column and its filler row has a cell.
  const std::uint64_t width = std::max<std::uint64_t>(widest_row(sheet), 1);
  out += fmt::format("<table:table-column table:number-columns-repeated=\"{}\"/>", width);
  // The buffer size is checked only after a cell, so a single cell can carry it past this mark
  // before it is flushed.
  constexpr std::size_t flush_at = 256 * 1024;
  const auto flush = [&]() -> Result<void> {
    auto done = zip.write(out);
    out.clear();
    return done;
  };
  const auto empty_rows = [&](std::uint64_t count) {
    if (count == 0) return;
    if (count == 1) {
      out += "<table:table-row>";
    } else {
      out += fmt::format("<table:table-row table:number-rows-repeated=\"{}\">", count);
    }
    append_empty_cells(out, width);
    out += "</table:table-row>";
  };
  // At least one row, so a sheet with nothing stored still gets one row of empty cells.
  const std::uint64_t rows = std::max<std::uint64_t>(sheet.row_count(), 1);
  const auto cells = sheet.stored_cells();
  std::uint64_t next_row = 0;
  // The cells must come in row order and, within a row, in column order: a row ends at the first
  // cell of another row, and gaps are found by subtraction. With width 3 and one cell at row 2,
  // column 1, this writes a row repeated twice, then one empty cell, the cell, and one empty cell.
  for (auto it = cells.begin(); it != cells.end();) {
    const std::uint32_t row = (*it).at.row;
    empty_rows(row - next_row);
    out += "<table:table-row>";
    std::uint64_t col = 0;
    for (; it != cells.end(); ++it) {
      const auto [at, cell] = *it;
      if (at.row != row) break;
      append_empty_cells(out, at.col - col);
      if (!append_cell(out, cell)) left_out.push_back(cell_name(sheet.name, at.col, at.row));
      col = std::uint64_t{at.col} + 1;
      if (out.size() >= flush_at) TRY_WRITE(flush());
    }
    // Pads the row out to the declared width; min keeps the subtraction from wrapping if a cell
    // lies past that width.
    append_empty_cells(out, width - std::min(width, col));
    out += "</table:table-row>";
    next_row = std::uint64_t{row} + 1;
  }
  // Fills up to the sheet's row count: a count of 5 with the last stored cell in row 2 adds one
  // row repeated twice.
  empty_rows(rows - std::min(rows, next_row));
  out += "</table:table>";
  // The last flush carries the closing tag and whatever else is still buffered.
  return flush();
}

}  // namespace

std::vector<std::string> table_names(const std::vector<std::string>& names) {
  // Readers refuse two tables whose names differ only in case and rename the second; naming it
  // here keeps every sheet's name predictable.
  std::set<std::string> used;
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& original : names) {
    // An empty name becomes "Sheet"; a name whose lowercase form is taken gets " (2)", " (3)" and
    // so on, the first free one. ["", "sheet", "Sheet (2)"] gives "Sheet", "sheet (2)" and "Sheet
    // (2) (2)".
    std::string chosen = original.empty() ? std::string("Sheet") : original;
    if (used.contains(model::unicode_lower(chosen))) {
      for (std::uint64_t n = 2;; ++n) {
        std::string candidate = fmt::format("{} ({})", chosen, n);
        if (!used.contains(model::unicode_lower(candidate))) {
          chosen = std::move(candidate);
          break;
        }
      }
    }
    // Generated names are recorded too, so no later sheet can take one of them.
    used.insert(model::unicode_lower(chosen));
    out.push_back(std::move(chosen));
  }
  return out;
}

namespace {

// Writes the three entries in a fixed order and closes the archive; any failed step returns its
// error at once, leaving the archive unclosed.
Result<std::vector<std::string>> write_package(const std::vector<InterchangeSheet>& sheets, ArchiveWriter& zip) {
  TRY_WRITE(zip.begin("mimetype", false));
  TRY_WRITE(zip.write(kMimetype));
  TRY_WRITE(zip.end_entry());
  TRY_WRITE(zip.begin("META-INF/manifest.xml", true));
  TRY_WRITE(zip.write(kManifest));
  TRY_WRITE(zip.end_entry());
  TRY_WRITE(zip.begin("content.xml", true));
  TRY_WRITE(zip.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
  TRY_WRITE(zip.write(kContentRootStart));
  // Both style tables are written before the body, so every style name a cell uses is declared
  // earlier in the document.
  TRY_WRITE(zip.write("<office:automatic-styles>"));
  TRY_WRITE(zip.write(kFixedStyles));
  TRY_WRITE(zip.write(kTimeStyles));
  TRY_WRITE(zip.write("</office:automatic-styles>"));
  TRY_WRITE(zip.write("<office:body><office:spreadsheet>"));
  std::vector<std::string> names;
  names.reserve(sheets.size());
  // Names lose the characters XML cannot carry before duplicates are resolved, so names that
  // differed only in those characters still get distinct table names.
  for (const auto& sheet : sheets) names.push_back(xml_safe_text(sheet.name));
  names = table_names(names);
  std::vector<std::string> left_out;
  // left_out collects across all sheets; a failed write stops at that sheet.
  for (std::size_t s = 0; s < sheets.size(); ++s) TRY_WRITE(write_table(zip, sheets[s], names[s], left_out));
  TRY_WRITE(zip.write("</office:spreadsheet></office:body></office:document-content>"));
  TRY_WRITE(zip.end_entry());
  TRY_WRITE(zip.close());
  // On success, the names of the cells, as sheet!reference, whose text or formula lost characters;
  // empty when none did.
  return left_out;
}

}  // namespace

Result<std::vector<std::string>> write_workbook(const std::vector<InterchangeSheet>& sheets,
                                                const std::string& path) {
  ArchiveWriter zip(path);
  // A file that cannot be created is reported before anything is written, with the archive
  // writer's own reason.
  if (!zip.ok()) return common::make_error(fmt::format("could not create {}: {}", path, zip.open_failure()));
  return write_package(sheets, zip);
}

// The same as the path overload, writing to an already open descriptor.
Result<std::vector<std::string>> write_workbook(const std::vector<InterchangeSheet>& sheets, int fd) {
  ArchiveWriter zip(fd);
  if (!zip.ok()) return common::make_error(fmt::format("could not create the workbook: {}", zip.open_failure()));
  return write_package(sheets, zip);
}

}  // namespace tabrin::interchange::ods
