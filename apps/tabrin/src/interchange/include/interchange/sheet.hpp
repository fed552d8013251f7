// The grid every reader produces and every writer consumes, the snapshot that turns a sheet of the
// document into such a grid, and the limits that bound every import.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "doc/grid.hpp"
#include "doc/predicates.hpp"
#include "doc/records.hpp"
#include "model/cell_format.hpp"

namespace tabrin::interchange {

using InterchangeSheet = doc::InterchangeSheet;
using InterchangeCell = doc::InterchangeCell;
using InterchangeCellView = doc::InterchangeCellView;

// Failures carry the message text the user sees.
using common::Error;
using common::Result;

// ---- Import limits -----------------------------------------------------------------------------
inline constexpr std::uint64_t max_import_file_bytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t max_import_cells = doc::max_import_cells;  // populated, all sheets
inline constexpr std::uint64_t max_csv_area = 1'000'000;
// The archives behind XLSX and ODS files.
inline constexpr std::uint64_t max_archive_entries = 10'000;
inline constexpr std::uint64_t max_inflated_bytes = 256ull * 1024 * 1024;  // all parts read
inline constexpr std::size_t max_shared_strings = 1'048'576;
inline constexpr std::size_t max_sheets = doc::max_import_sheets;
inline constexpr std::size_t max_xml_depth = 256;

// The message of an import that passes the populated-cell limit.
std::string too_many_cells_message();
// The message of an import with content past the grid's last column or row.
std::string outside_grid_message();
// The message of an import with a cell whose input is longer than one cell may hold; `sheet` is
// the sheet's name in the file, `col` and `row` the cell's place there (zero-based).
std::string cell_too_long_message(std::string_view sheet, std::uint32_t col, std::uint32_t row);
// A sheet name for the workbook from a name a file gives (or a file name): cut to the longest
// sheet name the workbook takes, at a character boundary.
std::string import_sheet_name(std::string_view name);

// The sheet recalculated, with the formats its formulas imply, laid out as a grid from A1.
InterchangeSheet sheet_grid(const doc::SheetData& sheet);

// ---- Typed values of the file readers -----------------------------------------------------------
enum class FileErrorKind : std::uint8_t { DivZero, NotAvailable, BadName, Null, BadNumber, BadReference, BadValue, GettingData };

struct CellData {
  enum class Kind : std::uint8_t {
    Empty,
    Integer,
    Float,
    Text,
    Boolean,
    DateTime,
    IsoDateTime,
    IsoDuration,
    Error,
    Duration,
    Percentage
  };
  Kind kind = Kind::Empty;
  std::int64_t integer = 0;
  double number = 0;  // Float, DateTime (a day serial), Duration (days), Percentage (0.125 for 12.5%)
  model::TimeFormat time_style = model::TimeFormat::H24;  // how a Duration is shown
  bool boolean = false;
  FileErrorKind error = FileErrorKind::DivZero;
  std::string text;  // Text, IsoDateTime, IsoDuration

  static CellData empty() { return {}; }
  static CellData of_float(double x) { return make(Kind::Float, [&](CellData& d) { d.number = x; }); }
  static CellData of_text(std::string t) { return make(Kind::Text, [&](CellData& d) { d.text = std::move(t); }); }
  static CellData of_iso_date(std::string t) { return make(Kind::IsoDateTime, [&](CellData& d) { d.text = std::move(t); }); }
  static CellData of_iso_duration(std::string t) { return make(Kind::IsoDuration, [&](CellData& d) { d.text = std::move(t); }); }
  static CellData of_bool(bool b) { return make(Kind::Boolean, [&](CellData& d) { d.boolean = b; }); }
  static CellData of_serial(double x) { return make(Kind::DateTime, [&](CellData& d) { d.number = x; }); }
  static CellData of_duration(double days, model::TimeFormat style = model::TimeFormat::H24) {
    return make(Kind::Duration, [&](CellData& d) {
      d.number = days;
      d.time_style = style;
    });
  }
  static CellData of_percentage(double x) {
    return make(Kind::Percentage, [&](CellData& d) { d.number = x; });
  }
  static CellData of_integer(std::int64_t n) { return make(Kind::Integer, [&](CellData& d) { d.integer = n; }); }
  static CellData of_error(FileErrorKind e) { return make(Kind::Error, [&](CellData& d) { d.error = e; }); }

 private:
  template <class Fill>
  static CellData make(Kind kind, Fill&& fill) {
    CellData d;
    d.kind = kind;
    fill(d);
    return d;
  }
};

struct CellText {
  std::optional<std::string> text;
  model::CellFormat format;
  friend bool operator==(const CellText&, const CellText&) = default;
};

// A typed value of a file as the cell text and format the program keeps; numbers keep their
// full value (model::number_input_text).
CellText cell_from_data(const CellData& value);
// The same, taking over the text of a text value instead of copying it.
CellText cell_from_data(CellData&& value);

// The error a spreadsheet writes as "#DIV/0!", "#N/A", ...; absent for any other text.
std::optional<FileErrorKind> file_error_from_label(std::string_view label);

// ---- Texts going into XML ---------------------------------------------------------------------
// `text` without the characters XML cannot carry (C0 controls but tab, line feed and carriage
// return; U+FFFE, U+FFFF); invalid UTF-8 becomes U+FFFD.
std::string xml_safe_text(std::string_view text);

// Where an escaped text goes: element content, or a double-quoted attribute value.
enum class XmlPlace : std::uint8_t { Content, Attribute };
// What becomes of the characters XML cannot carry.
enum class XmlUnsafe : std::uint8_t {
  // Written as the "_xHHHH_" escape of XLSX strings; a text's own "_xHHHH_" is escaped in turn
  // ("_x005F_xHHHH_"), so that every reader that decodes the escapes gets the text back as it was.
  Escape,
  // Left out; the caller is told that something was.
  Drop,
};

// The one escaping routine of both writers: appends `text` to `out` with "&", "<" and ">" as
// entities, tab and carriage return as character references (XML readers turn a literal carriage
// return into a line feed, and tabs in cell text would be collapsed), and in an attribute value
// also line feed and tab (which readers turn into spaces there) and the double quote. Invalid
// UTF-8 becomes U+FFFD. False when a character was dropped.
bool append_xml_text(std::string& out, std::string_view text, XmlPlace place, XmlUnsafe unsafe);

// The number a writer stores for a cell: its exact value when the grid kept one, else its text
// read as a standard decimal number. Never NaN or an infinity (those go out as texts), and never
// a negative zero (written as 0, like every stored number).
std::optional<double> cell_number(const InterchangeCellView& cell);
std::optional<double> cell_number(const InterchangeCell& cell);

}  // namespace tabrin::interchange
