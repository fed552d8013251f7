// The XLSX writer: the package's parts written as our own XML and streamed into a ZIP archive,
// so that every number goes out with all its digits (the shortest text that reads back to the
// same double), texts at their full length, and a formula's empty result cached as an empty
// string. Worksheets use inline strings, so a sheet streams out row by row as it is written and
// costs no string table (only texts that need the format's "_xHHHH_" escapes go into one); every
// number format the program has sits in one fixed style sheet.
#include <array>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/utf8.hpp"
#include "formula/expr.hpp"
#include "interchange/archive_writer.hpp"
#include "interchange/formula_text.hpp"
#include "interchange/xlsx.hpp"
#include "model/cell_ref.hpp"
#include "model/text.hpp"
#include "model/typed_input.hpp"

namespace tabrin::interchange::xlsx {

namespace {

constexpr std::size_t kMaxNameChars = 31;

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) (void)model::decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

// XLSX caps a cell's text (and a cached formula string) at this many UTF-16 code units.
constexpr std::size_t kMaxCellChars = 32'767;

// The length Excel counts: UTF-16 code units, so a character beyond the Basic Multilingual Plane
// counts twice.
std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!common::is_utf8_continuation(c)) ++n;  // a character's first byte
    if (c >= 0xF0) ++n;                         // four-byte sequences need a surrogate pair
  }
  return n;
}

// An attribute value of the package's own parts (format codes, sheet names).
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  append_xml_text(out, text, XmlPlace::Attribute, XmlUnsafe::Drop);
  return out;
}

// A cell's text as XLSX stores it: characters XML cannot carry as "_xHHHH_", and a literal
// "_xHHHH_" escaped so that it reads back as written.
void append_cell_text(std::string& out, std::string_view text) {
  append_xml_text(out, text, XmlPlace::Content, XmlUnsafe::Escape);
}

// Every code number_format can give, in the order of the style sheet's cell formats 1, 2, ...
// (cell format 0 is the default, general).
constexpr std::array<std::string_view, 11> kFormatCodes = {
    "#,##0.00", "$#,##0.00", "#,##0.00 €", "£#,##0.00", "¥#,##0", "#,##0.00 \"CHF\"",
    "¥#,##0.00", "₹#,##0.00", "0.00%",     "yyyy-mm-dd", "hh:mm",
};
constexpr unsigned kFirstCustomFormatId = 164;  // ids below are the built-in formats

// The cell format index ("s") of a cell format: 0 for none.
unsigned style_index(model::CellFormat format) {
  const auto code = number_format(format);
  if (!code) return 0;
  for (std::size_t i = 0; i < kFormatCodes.size(); ++i) {
    if (kFormatCodes[i] == *code) return static_cast<unsigned>(i + 1);
  }
  return 0;
}

std::string styles_part() {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  out += fmt::format("<numFmts count=\"{}\">", kFormatCodes.size());
  for (std::size_t i = 0; i < kFormatCodes.size(); ++i) {
    out += fmt::format("<numFmt numFmtId=\"{}\" formatCode=\"{}\"/>", kFirstCustomFormatId + i,
                       escaped(kFormatCodes[i]));
  }
  out +=
      "</numFmts>"
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  out += fmt::format("<cellXfs count=\"{}\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>",
                     kFormatCodes.size() + 1);
  for (std::size_t i = 0; i < kFormatCodes.size(); ++i) {
    out += fmt::format(
        "<xf numFmtId=\"{}\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>",
        kFirstCustomFormatId + i);
  }
  out +=
      "</cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";
  return out;
}

std::string content_types_part(std::size_t sheets, bool shared_strings) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  for (std::size_t i = 1; i <= sheets; ++i) {
    out += fmt::format(
        "<Override PartName=\"/xl/worksheets/sheet{}.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
        i);
  }
  if (shared_strings) {
    out +=
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
  }
  out += "</Types>";
  return out;
}

constexpr std::string_view kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

std::string workbook_part(const std::vector<std::string>& names) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<bookViews><workbookView/></bookViews><sheets>";
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += fmt::format("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>", escaped(names[i]), i + 1, i + 1);
  }
  out += "</sheets></workbook>";
  return out;
}

std::string workbook_rels_part(std::size_t sheets, bool shared_strings) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 1; i <= sheets; ++i) {
    out += fmt::format(
        "<Relationship Id=\"rId{}\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet{}.xml\"/>",
        i, i);
  }
  out += fmt::format(
      "<Relationship Id=\"rId{}\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/>",
      sheets + 1);
  if (shared_strings) {
    out += fmt::format(
        "<Relationship Id=\"rId{}\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
        "Target=\"sharedStrings.xml\"/>",
        sheets + 2);
  }
  out += "</Relationships>";
  return out;
}

// The string table of the texts that needed escapes, each already escaped.
std::string shared_strings_part(const std::vector<std::string>& escaped) {
  std::string out = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"{}\" "
      "uniqueCount=\"{}\">",
      escaped.size(), escaped.size());
  for (const auto& text : escaped) {
    out += "<si><t xml:space=\"preserve\">";
    out += text;
    out += "</t></si>";
  }
  out += "</sst>";
  return out;
}

// Whether a formula parses. Only a cell showing an error can hold one that does not, so the
// parse is checked for those alone.
bool formula_parses(std::string_view formula, std::string_view value_text) {
  if (!value_text.starts_with('#')) return true;
  std::string_view body = formula;
  if (body.starts_with('=')) body.remove_prefix(1);
  return formula::parse_formula(body).has_value();
}

// Appends one cell; fails when its text is longer than a cell can hold.
class CellWriter {
 public:
  CellWriter(std::string& out, std::string_view sheet_name, std::vector<std::string>& shared)
      : out_(out), sheet_name_(sheet_name), shared_(shared) {}

  Result<void> write(std::uint32_t row, std::uint32_t col, const InterchangeCellView& cell) {
    const std::string_view t = *cell.text;
    const model::CellFormat f = cell.format;
    if (f != last_format_) {
      last_format_ = f;
      last_style_ = style_index(f);
    }
    const bool text_format = f.kind == model::FormatKind::Text;
    if (cell.formula && formula_parses(*cell.formula, t)) {
      std::string_view body = *cell.formula;
      if (body.starts_with('=')) body.remove_prefix(1);
      // The current value is cached beside the formula: a number with all its digits, anything
      // else (an error label, TRUE, an empty result) as a string.
      const auto x = text_format ? std::nullopt : cell_number(cell);
      if (!x) {
        if (auto fits = length(row, col, t); !fits) return fits;
      }
      open(row, col, x ? "" : "str");
      out_ += "<f>";
      append_xml_text(out_, xlsx_formula(body), XmlPlace::Content, XmlUnsafe::Drop);
      out_ += "</f><v>";
      if (x) {
        out_ += model::number_input_text(*x);
      } else {
        append_cell_text(out_, t);
      }
      out_ += "</v></c>";
      return {};
    }
    if (cell.formula) return string(row, col, *cell.formula);  // as typed: a broken <f> would spoil the file
    if (!text_format) {
      if (const auto x = cell_number(cell)) {
        open(row, col, "");
        out_ += "<v>";
        out_ += model::number_input_text(*x);
        out_ += "</v></c>";
        return {};
      }
    }
    if (f.kind == model::FormatKind::Boolean) {
      open(row, col, "b");
      out_ += model::equals_ascii_nocase(t, "true") ? "<v>1</v></c>" : "<v>0</v></c>";
      return {};
    }
    return string(row, col, t);
  }

 private:
  Result<void> length(std::uint32_t row, std::uint32_t col, std::string_view text) const {
    const std::size_t n = text.size() <= kMaxCellChars ? text.size() : utf16_length(text);
    if (n <= kMaxCellChars) return {};
    return common::make_error(fmt::format("the cell {}!{} holds {} characters, more than the {} an XLSX cell can hold",
                                       sheet_name_, model::cell_ref_text(col, row), n, kMaxCellChars));
  }

  void open(std::uint32_t row, std::uint32_t col, std::string_view type) {
    out_ += "<c r=\"";
    out_ += model::cell_ref_text(col, row);
    out_.push_back('"');
    if (last_style_ != 0) out_ += fmt::format(" s=\"{}\"", last_style_);
    if (!type.empty()) {
      out_ += " t=\"";
      out_ += type;
      out_.push_back('"');
    }
    out_.push_back('>');
  }

  // A string goes inline, unless writing it needed "_xHHHH_" escapes: readers that do not decode
  // inline strings still take the escaped "_" ("_x005F_") out of a shared string, so such a text
  // goes into the string table.
  Result<void> string(std::uint32_t row, std::uint32_t col, std::string_view text) {
    if (auto fits = length(row, col, text); !fits) return fits;
    const std::size_t cell_start = out_.size();
    open(row, col, "inlineStr");
    out_ += "<is><t xml:space=\"preserve\">";
    const std::size_t text_start = out_.size();
    append_cell_text(out_, text);
    if (out_.find("_x", text_start) != std::string::npos) {
      std::string escaped = out_.substr(text_start);
      out_.resize(cell_start);
      open(row, col, "s");
      out_ += fmt::format("<v>{}</v></c>", shared_.size());
      shared_.push_back(std::move(escaped));
      return {};
    }
    out_ += "</t></is></c>";
    return {};
  }

  std::string& out_;
  std::string_view sheet_name_;
  std::vector<std::string>& shared_;
  model::CellFormat last_format_ = model::CellFormat::general();
  unsigned last_style_ = 0;
};

// One worksheet part, streamed into the open archive entry in pieces of about 256 KiB.
Result<void> write_sheet(ArchiveWriter& zip, const InterchangeSheet& sheet,
                         std::vector<std::string>& shared) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  const auto cells = sheet.stored_cells();
  if (!cells.empty() && sheet.row_count() > 0 && sheet.column_count() > 0) {
    out += fmt::format("<dimension ref=\"A1:{}\"/>",
                       model::cell_ref_text(static_cast<std::uint32_t>(sheet.column_count() - 1),
                                            static_cast<std::uint32_t>(sheet.row_count() - 1)));
  }
  out += "<sheetData>";
  constexpr std::size_t flush_at = 256 * 1024;
  CellWriter writer(out, sheet.name, shared);
  bool in_row = false;
  std::uint32_t row = 0;
  for (const auto& [at, cell] : cells) {
    if (!cell.text) continue;
    if (!in_row || at.row != row) {
      if (in_row) out += "</row>";
      row = at.row;
      in_row = true;
      out += fmt::format("<row r=\"{}\">", std::uint64_t{row} + 1);
    }
    if (auto written = writer.write(at.row, at.col, cell); !written) return written;
    if (out.size() >= flush_at) {
      if (auto flushed = zip.write(out); !flushed) return flushed;
      out.clear();
    }
  }
  if (in_row) out += "</row>";
  out += "</sheetData></worksheet>";
  return zip.write(out);
}

}  // namespace

std::optional<std::string> number_format(model::CellFormat format) {
  using model::FormatKind;
  switch (format.kind) {
    case FormatKind::Number:
      return "#,##0.00";
    case FormatKind::Currency:
      switch (format.currency_detail()) {
        case model::Currency::USD:
        case model::Currency::CAD:
        case model::Currency::AUD:
          return "$#,##0.00";
        case model::Currency::EUR:
          return "#,##0.00 €";
        case model::Currency::GBP:
          return "£#,##0.00";
        case model::Currency::JPY:
          return "¥#,##0";
        case model::Currency::CHF:
          return "#,##0.00 \"CHF\"";
        case model::Currency::CNY:
          return "¥#,##0.00";
        case model::Currency::INR:
          return "₹#,##0.00";
      }
      return "$#,##0.00";
    case FormatKind::Percent:
      return "0.00%";
    case FormatKind::Date:
      return "yyyy-mm-dd";
    case FormatKind::Time:
      return "hh:mm";
    case FormatKind::General:
    case FormatKind::Boolean:
    case FormatKind::Text:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string sanitize_sheet_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\') c = '_';
  }
  if (!out.empty() && out.front() == '\'') out.front() = '_';
  if (!out.empty() && out.back() == '\'') out.back() = '_';
  return out;
}

std::vector<std::string> worksheet_names(const std::vector<std::string>& names) {
  std::set<std::string> used;
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& original : names) {
    std::string name = sanitize_sheet_name(xml_safe_text(original));
    if (name.empty()) name = "Sheet";
    const std::string base = first_chars(name, kMaxNameChars);
    std::string chosen = base;
    if (used.contains(model::unicode_lower(base))) {
      for (std::uint64_t n = 2;; ++n) {
        const std::string suffix = fmt::format(" ({})", n);
        std::string candidate = first_chars(base, kMaxNameChars - suffix.size()) + suffix;
        if (!used.contains(model::unicode_lower(candidate))) {
          chosen = std::move(candidate);
          break;
        }
      }
    }
    used.insert(model::unicode_lower(chosen));
    out.push_back(std::move(chosen));
  }
  return out;
}

namespace {

Result<void> write_package(const std::vector<InterchangeSheet>& sheets, ArchiveWriter& zip) {
  // A workbook needs one sheet at least.
  const std::vector<InterchangeSheet> blank = sheets.empty() ? std::vector{InterchangeSheet("Sheet1", 1, 1)}
                                                             : std::vector<InterchangeSheet>{};
  const std::vector<InterchangeSheet>& all = sheets.empty() ? blank : sheets;
  std::vector<std::string> original_names;
  original_names.reserve(all.size());
  for (const auto& sheet : all) original_names.push_back(sheet.name);
  const std::vector<std::string> names = worksheet_names(original_names);

  std::vector<std::string> shared;
  for (std::size_t s = 0; s < all.size(); ++s) {
    if (auto begun = zip.begin(fmt::format("xl/worksheets/sheet{}.xml", s + 1), true); !begun) return begun;
    if (auto written = write_sheet(zip, all[s], shared); !written) return written;
    if (auto ended = zip.end_entry(); !ended) return ended;
  }
  if (auto done = zip.add("xl/styles.xml", styles_part()); !done) return done;
  if (auto done = zip.add("xl/workbook.xml", workbook_part(names)); !done) return done;
  if (!shared.empty()) {
    if (auto done = zip.add("xl/sharedStrings.xml", shared_strings_part(shared)); !done) return done;
  }
  if (auto done = zip.add("xl/_rels/workbook.xml.rels", workbook_rels_part(all.size(), !shared.empty()));
      !done) {
    return done;
  }
  if (auto done = zip.add("_rels/.rels", kRootRels); !done) return done;
  if (auto done = zip.add("[Content_Types].xml", content_types_part(all.size(), !shared.empty())); !done)
    return done;
  return zip.close();
}

}  // namespace

Result<void> write_workbook(const std::vector<InterchangeSheet>& sheets, const std::string& path) {
  ArchiveWriter zip(path);
  if (!zip.ok())
    return common::make_error(fmt::format("could not create the workbook {}: {}", path, zip.open_failure()));
  return write_package(sheets, zip);
}

Result<void> write_workbook(const std::vector<InterchangeSheet>& sheets, int fd) {
  ArchiveWriter zip(fd);
  if (!zip.ok()) return common::make_error(fmt::format("could not create the workbook: {}", zip.open_failure()));
  return write_package(sheets, zip);
}
}  // namespace tabrin::interchange::xlsx
