// The ODS reader: content.xml streamed, tables to sheets; repeated rows and cells expanded only
// where they hold something, clamped to the grid and to the import limits.
#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include <fmt/format.h>

#include "interchange/archive.hpp"
#include "interchange/file_input.hpp"
#include "interchange/formula_text.hpp"
#include "interchange/ods.hpp"
#include "interchange/sheet_builder.hpp"
#include "interchange/xml.hpp"
#include "model/date_serial.hpp"
#include "model/numeric.hpp"

namespace tabrin::interchange::ods {

namespace {

// Expat in namespace mode joins a URI and a local name with a space (xml::kSeparator), so each
// prefix ends in a space and a full name is built by literal concatenation: NS_TABLE "table" is
// the table element's name as the handler receives it.
#define NS_TABLE "urn:oasis:names:tc:opendocument:xmlns:table:1.0 "
#define NS_OFFICE "urn:oasis:names:tc:opendocument:xmlns:office:1.0 "
#define NS_TEXT "urn:oasis:names:tc:opendocument:xmlns:text:1.0 "
#define NS_CALCEXT "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0 "
#define NS_STYLE "urn:oasis:names:tc:opendocument:xmlns:style:1.0 "
#define NS_NUMBER "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0 "
#define NS_DRAW "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0 "
#define NS_DR3D "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0 "

// Content a cell carries besides its own text: comments, and shapes anchored in the cell (a
// frame with its text box, a rectangle, a group, a 3D scene). Their paragraphs are not the cell's.
bool is_foreign_in_cell(std::string_view name) {
  // Any element in the drawing or 3D namespaces counts, by prefix, so every shape kind is covered
  // without listing them.
  return name == NS_OFFICE "annotation" || name.starts_with(NS_DRAW) || name.starts_with(NS_DR3D);
}

// A repeat count: at least 1, saturated far above the grid's size.
std::uint64_t repeat_count(const char* value) {
  // An absent attribute means a single occurrence.
  if (value == nullptr) return 1;
  std::uint64_t n = 0;
  const std::string_view v(value);
  const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // An overflowing count saturates at 2^40 rather than failing; a malformed count or a zero
  // becomes 1. from_chars stops at the first non-digit, so "12x" reads as 12.
  if (ec == std::errc::result_out_of_range) return std::uint64_t{1} << 40;
  if (ec != std::errc() || n == 0) return 1;
  return std::min<std::uint64_t>(n, std::uint64_t{1} << 40);
}

// One cell of the current row, kept until the row ends so it can be copied into every repeated row
// at once.
struct PendingCell {
  std::uint32_t col;
  std::uint64_t repeat;
  CellData value;
  std::optional<std::string> formula;
};

// Receives content.xml events. Styles are gathered from the automatic styles outside tables; each
// outermost table gets a SheetBuilder, each row collects PendingCells, and each row's end expands
// them into the builder.
class ContentHandler : public xml::Handler {
 public:
  explicit ContentHandler(ImportBudget& budget) : budget_(budget) {}
  // The three public vectors stay parallel, one entry per finished table, as
  // move_other_sheet_references expects.
  std::vector<InterchangeSheet> sheets;
  std::vector<std::string> file_names;  // of `sheets`, as the file spells them
  std::vector<std::pair<std::uint32_t, std::uint32_t>> origins;

  void start(std::string_view name, xml::Attributes a) override {
    // While in a cell, every element belongs to the cell's content, so none of the table-level
    // branches below apply.
    if (in_cell_) {
      cell_start(name, a);
      return;
    }
    // Style elements are only looked at outside tables.
    if (table_depth_ == 0 && read_style(name, a)) return;
    if (name == NS_TABLE "table") {
      // Only the outermost table starts a sheet; deeper tables only raise the depth, so their end
      // tags do not close the sheet.
      if (table_depth_++ > 0) return;  // tables nested in a cell are not sheets
      column_styles_.clear();
      columns_seen_ = 0;
      // Past the sheet limit the failure stops the parser and no builder is made, so the table's
      // end adds nothing.
      if (!budget_.add_sheet()) {
        failure = budget_.failure;
        return;
      }
      const char* table_name = a.find(NS_TABLE "name");
      // A table without a name gets "Sheet" plus the sheet count (the third table becomes
      // "Sheet3"), while sheet_name_ stays empty because it is the name the file's formulas use.
      builder_.emplace(table_name != nullptr ? table_name : fmt::format("Sheet{}", budget_.sheets), budget_);
      sheet_name_ = table_name != nullptr ? table_name : "";
      row_ = 0;
    } else if (table_depth_ == 1 && name == NS_TABLE "table-column") {
      // Column default styles are kept as ranges of columns; columns_seen_ moves on even for
      // unstyled columns, so later ranges start at the right column. At most 1024 ranges are kept.
      const std::uint64_t repeat = repeat_count(a.find(NS_TABLE "number-columns-repeated"));
      if (const char* style = a.find(NS_TABLE "default-cell-style-name");
          style != nullptr && column_styles_.size() < 1024) {
        column_styles_.push_back({columns_seen_, repeat, style});
      }
      columns_seen_ += repeat;
    } else if (table_depth_ == 1 && name == NS_TABLE "table-row") {
      // The row's repeat is known at its start; cells gathered until its end are copied into every
      // repeated row.
      row_repeat_ = repeat_count(a.find(NS_TABLE "number-rows-repeated"));
      col_ = 0;
      pending_.clear();
    } else if (table_depth_ == 1 &&
               (name == NS_TABLE "table-cell" || name == NS_TABLE "covered-table-cell")) {
      // Covered cells (hidden under a merged area) are read like ordinary cells.
      begin_cell(a);
    }
  }

  void end(std::string_view name) override {
    // Clearing here ties an am-pm element only to the time style that encloses it.
    if (name == NS_NUMBER "time-style") time_style_.clear();
    if (in_cell_) {
      // A depth of zero means this end tag is the cell's own.
      if (cell_depth_ == 0) {
        finish_cell();
      } else {
        cell_end(name);
      }
      return;
    }
    if (name == NS_TABLE "table") {
      // The end of a nested table only lowers the depth.
      if (--table_depth_ > 0) return;
      // The builder is absent when the sheet limit refused this table.
      if (builder_) {
        sheets.push_back(builder_->finish());
        file_names.push_back(sheet_name_);
        origins.push_back(builder_->origin());
      }
      builder_.reset();
    } else if (table_depth_ == 1 && name == NS_TABLE "table-row") {
      finish_row();
    }
  }

  void text(std::string_view chars) override {
    // Only text inside a paragraph, and outside comments and shapes, belongs to the cell;
    // whitespace between elements is dropped.
    if (in_cell_ && paragraph_depth_ > 0 && foreign_depth_ == 0) append_text(chars);
  }

 private:
  // The same handler reads every cell, so every per-cell field is reset here; a cell without its
  // own style takes its column's default style.
  void begin_cell(xml::Attributes a) {
    in_cell_ = true;
    cell_depth_ = 0;
    paragraph_depth_ = 0;
    foreign_depth_ = 0;
    paragraphs_ = 0;
    text_.clear();
    col_repeat_ = repeat_count(a.find(NS_TABLE "number-columns-repeated"));
    const char* type = a.find(NS_OFFICE "value-type");
    const char* calc_type = a.find(NS_CALCEXT "value-type");
    type_ = type != nullptr ? type : "";
    // Such a cell's displayed text is its error label, checked in cell_value.
    error_cell_ = calc_type != nullptr && std::string_view(calc_type) == "error";
    const auto copy = [](const char* v) { return v != nullptr ? std::optional<std::string>(v) : std::nullopt; };
    value_ = copy(a.find(NS_OFFICE "value"));
    date_value_ = copy(a.find(NS_OFFICE "date-value"));
    time_value_ = copy(a.find(NS_OFFICE "time-value"));
    boolean_value_ = copy(a.find(NS_OFFICE "boolean-value"));
    string_value_ = copy(a.find(NS_OFFICE "string-value"));
    formula_ = copy(a.find(NS_TABLE "formula"));
    const char* style = a.find(NS_TABLE "style-name");
    cell_style_ = style != nullptr ? style : column_style(col_);
  }

  // Reads the automatic styles that say how a number is shown: date styles, time styles (and
  // which of them have an AM/PM part), and the cell styles that use them. True for an element of
  // those.
  bool read_style(std::string_view name, xml::Attributes a) {
    // Style sets and the style map are capped (4096 and 65536 entries) so a file cannot grow them
    // without bound.
    if (name == NS_NUMBER "time-style") {
      const char* style = a.find(NS_STYLE "name");
      time_style_ = style != nullptr ? style : "";
      if (!time_style_.empty() && time_styles_.size() < 4096) time_styles_.insert(time_style_);
      return true;
    }
    if (name == NS_NUMBER "date-style") {
      const char* style = a.find(NS_STYLE "name");
      if (style != nullptr && date_styles_.size() < 4096) date_styles_.insert(style);
      return true;
    }
    // An am-pm element inside a time style marks that style as twelve-hour.
    if (name == NS_NUMBER "am-pm") {
      if (!time_style_.empty() && twelve_hour_styles_.size() < 4096) twelve_hour_styles_.insert(time_style_);
      return true;
    }
    if (name == NS_STYLE "style") {
      const char* style = a.find(NS_STYLE "name");
      const char* data = a.find(NS_STYLE "data-style-name");
      // A later definition of the same cell style replaces an earlier one.
      if (style != nullptr && data != nullptr && data_styles_.size() < 65536) data_styles_[style] = data;
      return true;
    }
    return false;
  }

  // The first range containing the column wins; comparing by difference avoids adding first and
  // count. A range starting at 2 with count 3 covers columns 2 to 4.
  std::string column_style(std::uint64_t col) const {
    for (const auto& c : column_styles_) {
      if (col >= c.first && col - c.first < c.count) return c.style;
    }
    return {};
  }

  // Twelve-hour only when the cell style's data style held an am-pm part.
  model::TimeFormat time_format_of_cell() const {
    const auto data = data_styles_.find(cell_style_);
    const bool twelve = data != data_styles_.end() && twelve_hour_styles_.contains(data->second);
    return twelve ? model::TimeFormat::H12 : model::TimeFormat::H24;
  }

  // A float whose cell style shows it as a date or a time (as this program writes them): the
  // number is the day serial or fraction as it stands, read with that format.
  std::optional<CellData> styled_float(double x) const {
    // Time styles are checked before date styles, so a name in both sets reads as a duration.
    const auto data = data_styles_.find(cell_style_);
    if (data == data_styles_.end()) return std::nullopt;
    if (time_styles_.contains(data->second)) return CellData::of_duration(x, time_format_of_cell());
    if (date_styles_.contains(data->second)) return CellData::of_serial(x);
    return std::nullopt;
  }

  // Every element inside the cell raises cell_depth_, so end() can tell the cell's own end tag;
  // everything under a comment or shape raises foreign_depth_ as well.
  void cell_start(std::string_view name, xml::Attributes a) {
    ++cell_depth_;
    if (foreign_depth_ > 0 || is_foreign_in_cell(name)) {
      ++foreign_depth_;
      return;
    }
    if (name == NS_TEXT "p" || name == NS_TEXT "h") {
      // Each top-level paragraph after the first starts with a line feed: paragraphs "a" and "b"
      // give "a\nb". Paragraphs nested in a paragraph add none.
      if (paragraph_depth_++ == 0 && paragraphs_++ > 0) append_text("\n");
    } else if (paragraph_depth_ > 0) {
      if (name == NS_TEXT "s") {
        // The size is checked before appending, so a huge space count (up to 2^40) is refused
        // instead of allocated.
        const std::uint64_t n = repeat_count(a.find(NS_TEXT "c"));
        if (n > doc::max_import_bytes || text_.size() + n > doc::max_import_bytes) {
          failure = "imported cell input is too large";
          return;
        }
        text_.append(static_cast<std::size_t>(n), ' ');
      } else if (name == NS_TEXT "tab") {
        append_text("\t");
      } else if (name == NS_TEXT "line-break") {
        append_text("\n");
      }
    }
  }

  void cell_end(std::string_view name) {
    --cell_depth_;
    if (foreign_depth_ > 0) {
      --foreign_depth_;
      return;
    }
    // The depth check keeps a stray end tag from driving the count negative.
    if ((name == NS_TEXT "p" || name == NS_TEXT "h") && paragraph_depth_ > 0) --paragraph_depth_;
  }

  void append_text(std::string_view chars) {
    text_.append(chars);
    // The failure stops the parser at once.
    if (text_.size() > doc::max_import_bytes) failure = "imported cell input is too large";
  }

  CellData cell_value() {
    const std::string_view type = type_;
    // A label that is not a known error falls through to the typed value.
    if (error_cell_) {
      if (const auto kind = file_error_from_label(text_)) return CellData::of_error(*kind);
    }
    // The number comes from office:value; without a readable one the displayed text is kept. A
    // percentage stays a fraction, 0.125 for 12.5%.
    if (type == "float" || type == "percentage" || type == "currency") {
      if (value_) {
        if (const auto x = model::parse_decimal(*value_)) {
          if (type == "percentage") return CellData::of_percentage(*x);
          if (type == "float") {
            // Only plain floats consult the cell style to become dates or durations.
            if (auto styled = styled_float(*x)) return std::move(*styled);
          }
          return CellData::of_float(*x);
        }
      }
      return text_.empty() ? CellData::empty() : CellData::of_text(text_);
    }
    // Dates and times are day serials, as in every other file; a value that does not read keeps
    // its text.
    if (type == "date") {
      if (!date_value_) return CellData::empty();
      if (const auto serial = date_value_serial(*date_value_)) return CellData::of_serial(*serial);
      return CellData::of_iso_date(*date_value_);
    }
    if (type == "time") {
      if (!time_value_) return CellData::empty();
      if (const auto days = time_value_days(*time_value_))
        return CellData::of_duration(*days, time_format_of_cell());
      return CellData::of_iso_duration(*time_value_);
    }
    if (type == "boolean") {
      if (!boolean_value_) return CellData::empty();
      // Only "true" or "1" read as true; any other value is false.
      return CellData::of_bool(*boolean_value_ == "true" || *boolean_value_ == "1");
    }
    // The string-value attribute, when present, wins over the paragraphs' text.
    if (type == "string") return CellData::of_text(string_value_ ? *string_value_ : text_);
    if (type == "void") return CellData::empty();
    // No value type: the text, when there is any.
    return text_.empty() ? CellData::empty() : CellData::of_text(text_);
  }

  // in_cell_ is cleared first so the following elements are table-level again; after a failure
  // nothing more is added.
  void finish_cell() {
    in_cell_ = false;
    if (!failure.empty()) return;
    CellData value = cell_value();
    std::optional<std::string> formula;
    if (formula_ && !formula_->empty()) formula = normalize_formula(*formula_, FormulaSyntax::Ods, sheet_name_);
    const std::uint64_t start = col_;
    // The column advances by the full repeat even for empty cells: an empty cell repeated 1000
    // times followed by a value puts the value in column 1000.
    col_ += col_repeat_;
    // Empty repeats that pad a row to the sheet's width are dropped before the grid check, so they
    // never count as content past the grid.
    if (value.kind == CellData::Kind::Empty && !formula) return;  // empty repeats never become cells
    if (start + col_repeat_ > doc::max_columns) {
      // Content past the last column would be lost: the import is refused, as for XLSX files.
      failure = outside_grid_message();
      return;
    }
    pending_.push_back({static_cast<std::uint32_t>(start), col_repeat_, std::move(value), std::move(formula)});
  }

  // The row counter advances even for rows with no content, keeping later rows in place.
  void finish_row() {
    const std::uint64_t first = row_;
    row_ += row_repeat_;
    if (pending_.empty() || !builder_) return;
    // row_ is one past the last repeated row, so content reaching beyond the grid's rows is
    // refused.
    if (row_ > doc::max_rows) {
      failure = outside_grid_message();
      return;
    }
    const std::uint64_t last = row_;
    // Each pending cell is added for every repeated row and column: a row repeated 3 times holding
    // a cell repeated 2 times gives 6 add calls. The builder's budget stops an expansion that
    // passes the cell limit.
    for (std::uint64_t r = first; r < last; ++r) {
      for (const auto& cell : pending_) {
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{cell.col} + cell.repeat, doc::max_columns);
        for (std::uint64_t c = cell.col; c < end; ++c) {
          if (!builder_->add(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c), cell.value, cell.formula)) {
            failure = builder_->failure();
            return;
          }
        }
      }
    }
    pending_.clear();
  }

  // Shared by every sheet, so the limits count the whole workbook.
  ImportBudget& budget_;
  std::optional<SheetBuilder> builder_;
  std::string sheet_name_;
  int table_depth_ = 0;
  std::uint64_t row_ = 0;
  std::uint64_t row_repeat_ = 1;
  std::uint64_t col_ = 0;
  std::vector<PendingCell> pending_;

  bool in_cell_ = false;
  int cell_depth_ = 0;
  int paragraph_depth_ = 0;
  int foreign_depth_ = 0;  // inside a comment or a shape: nothing of it is the cell's text
  // Top-level paragraphs read so far in the cell, used to place line feeds between them.
  int paragraphs_ = 0;
  std::uint64_t col_repeat_ = 1;
  std::string type_;
  bool error_cell_ = false;
  std::optional<std::string> value_, date_value_, time_value_, boolean_value_, string_value_, formula_;
  std::string text_;

  // Styles: date and time styles, time styles with AM/PM, the data style of each cell style, the
  // default cell styles of the current table's columns, and the style of the current cell.
  struct ColumnStyle {
    std::uint64_t first;
    std::uint64_t count;
    std::string style;
  };
  std::string time_style_;  // the time style being read
  std::set<std::string> twelve_hour_styles_;
  std::set<std::string> time_styles_;
  std::set<std::string> date_styles_;
  std::map<std::string, std::string> data_styles_;
  std::vector<ColumnStyle> column_styles_;
  // Columns declared so far in the current table, where the next column-style range starts.
  std::uint64_t columns_seen_ = 0;
  std::string cell_style_;
};

// Digits at text[i] as a number; none when there are none or they overflow.
std::optional<std::uint64_t> read_digits(std::string_view text, std::size_t& i, std::size_t max_digits = 18) {
  // Reads at most max_digits digits; when more digits follow, the result is none rather than a
  // truncated number. With 18 digits the value stays below 10^18 and cannot overflow.
  const std::size_t start = i;
  std::uint64_t n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < max_digits) {
    n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
    ++i;
  }
  if (i == start || (i < text.size() && text[i] >= '0' && text[i] <= '9')) return std::nullopt;
  return n;
}

// Digits with an optional fraction ("30", "30.25").
std::optional<double> read_decimal(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
  if (i == start) return std::nullopt;
  return model::parse_decimal(text.substr(start, i - start));
}

}  // namespace

std::optional<double> date_value_serial(std::string_view text) {
  std::size_t i = 0;
  // A leading minus makes the year negative.
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  const auto year = read_digits(text, i, 9);
  if (!year || i >= text.size() || text[i++] != '-') return std::nullopt;
  const auto month = read_digits(text, i, 2);
  if (!month || i >= text.size() || text[i++] != '-') return std::nullopt;
  const auto day = read_digits(text, i, 2);
  // The day is only range-checked here, 1 to 31, independent of the month.
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  const auto y = static_cast<std::int64_t>(*year);
  double serial = model::date_serial(negative ? -y : y, static_cast<std::uint32_t>(*month), static_cast<std::uint32_t>(*day));
  if (i < text.size() && text[i] == 'T') {
    ++i;
    const auto hours = read_digits(text, i, 2);
    if (!hours || i >= text.size() || text[i++] != ':') return std::nullopt;
    const auto minutes = read_digits(text, i, 2);
    if (!minutes) return std::nullopt;
    double seconds = 0;
    if (i < text.size() && text[i] == ':') {
      ++i;
      const auto s = read_decimal(text, i);
      if (!s) return std::nullopt;
      seconds = *s;
    }
    // Hour 24 and seconds up to 60.999 (a leap second) are accepted.
    if (*hours > 24 || *minutes > 59 || seconds >= 61) return std::nullopt;
    // The time of day becomes a fraction of a day: 06:00 gives 21600 / 86400 = 0.25.
    serial += (static_cast<double>(*hours) * 3600 + static_cast<double>(*minutes) * 60 + seconds) / 86400;
  }
  // A zone ("Z", "+01:00") is not applied: serials hold the wall-clock time as written.
  if (i < text.size() && text[i] != 'Z' && text[i] != '+' && text[i] != '-') return std::nullopt;
  return serial;
}

// Reads an ISO 8601 duration as days: "PT12H30M" gives 12/24 + 30/1440, about 0.5208.
std::optional<double> time_value_days(std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  if (i >= text.size() || text[i++] != 'P') return std::nullopt;
  double days = 0;
  bool any = false;
  bool in_time = false;
  while (i < text.size()) {
    // Only the first T switches to time units; a second T fails in read_decimal.
    if (text[i] == 'T' && !in_time) {
      in_time = true;
      ++i;
      continue;
    }
    const auto n = read_decimal(text, i);
    // Every number must be followed by a unit letter.
    if (!n || i >= text.size()) return std::nullopt;
    const char unit = text[i++];
    if (!in_time && unit == 'D') days += *n;
    else if (!in_time && unit == 'W') days += *n * 7;
    else if (in_time && unit == 'H') days += *n / 24;
    else if (in_time && unit == 'M') days += *n / 1440;
    else if (in_time && unit == 'S') days += *n / 86400;
    else return std::nullopt;  // years and months, or a unit out of place
    any = true;
  }
  // "P" or "PT" alone holds no part and reads as none.
  if (!any) return std::nullopt;
  return negative ? -days : days;
}

Result<std::vector<InterchangeSheet>> read_workbook(const std::string& path) {
  // The file is read once into memory; the archive then works on those bytes.
  TABRIN_TRY(const auto bytes, read_import_file(path));
  return read_workbook_bytes(bytes);
}

Result<std::vector<InterchangeSheet>> read_workbook_bytes(std::string_view bytes) {
  TABRIN_TRY(auto archive, Archive::open(bytes));
  // An archive without content.xml is refused as not being an OpenDocument spreadsheet.
  if (!archive.contains("content.xml")) {
    return common::make_error("the file is not an OpenDocument spreadsheet (no content.xml)");
  }
  // One budget for the whole workbook, so the cell, byte and sheet limits add up across tables.
  ImportBudget budget;
  ContentHandler handler(budget);
  TABRIN_CHECK(xml::parse_part(archive, "content.xml", handler));
  // Once every table is finished, references to other sheets are shifted by each target sheet's
  // origin.
  move_other_sheet_references(handler.sheets, handler.file_names, handler.origins);
  return std::move(handler.sheets);
}

}  // namespace tabrin::interchange::ods
