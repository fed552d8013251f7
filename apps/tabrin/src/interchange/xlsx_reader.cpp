// The XLSX reader: relationships resolved inside the package, the shared strings, the styles that
// mark dates, then each worksheet streamed cell by cell.
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "formula/references.hpp"
#include "interchange/archive.hpp"
#include "interchange/file_input.hpp"
#include "interchange/formula_text.hpp"
#include "interchange/sheet_builder.hpp"
#include "interchange/xlsx.hpp"
#include "interchange/xml.hpp"
#include "model/cell_ref.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::interchange::xlsx {

namespace {

// Keeps what follows the last namespace separator, or the whole name when there is none, so an
// element matches in any namespace.
std::string_view local_name(std::string_view name) {
  const std::size_t sep = name.rfind(xml::kSeparator);
  return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

// An attribute by local name, whatever its namespace (transitional and strict files differ).
const char* attribute(xml::Attributes attributes, std::string_view local) {
  // The list holds name and value pairs ended by a null name; the first match wins and a null list
  // gives nullptr.
  for (const char** a = attributes.list; a != nullptr && *a != nullptr; a += 2) {
    if (local_name(a[0]) == local) return a[1];
  }
  return nullptr;
}

// The relationship id attribute ("r:id"): local name "id" in a relationships namespace.
const char* relationship_id(xml::Attributes attributes) {
  for (const char** a = attributes.list; a != nullptr && *a != nullptr; a += 2) {
    const std::string_view name = a[0];
    // The name must contain "relationships" so a plain id attribute is not taken for r:id.
    if (local_name(name) == "id" && name.find("relationships") != std::string_view::npos) return a[1];
  }
  return nullptr;
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// A part name resolved against the folder of the part that refers to it.
std::string resolve_target(std::string_view base_dir, std::string_view target) {
  // Pieces of the base folder, then of the target, go onto one stack: "." and empty pieces are
  // dropped and ".." pops one, never past the root. Base "xl/worksheets" with target
  // "../media/a.png" gives "xl/media/a.png"; a target starting with '/' ignores the base.
  std::vector<std::string> parts;
  const auto push_path = [&](std::string_view path) {
    std::size_t start = 0;
    // The <= bound lets a path that does not end in a slash still yield its last piece; the break
    // stops after it.
    while (start <= path.size()) {
      const std::size_t slash = path.find('/', start);
      const std::string_view piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      if (piece == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!piece.empty() && piece != ".") {
        parts.emplace_back(piece);
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  if (!target.starts_with('/')) push_path(base_dir);
  push_path(target);
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back('/');
    out += p;
  }
  return out;
}

// "xl/workbook.xml" gives "xl"; a name with no slash lies at the root and gives the empty folder.
std::string_view dir_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash);
}

// The relationships part sits in a _rels folder beside the part: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string rels_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return fmt::format("_rels/{}.rels", part);
  return fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
}

struct Relationship {
  std::string type;
  std::string target;  // resolved part name
};

// Targets are resolved against base_; external targets and entries missing Id, Type or Target are
// dropped. by_id keeps the first of duplicate ids, while in_order keeps every entry in file order
// for callers that take the first of a type.
class RelsHandler : public xml::Handler {
 public:
  explicit RelsHandler(std::string base) : base_(std::move(base)) {}
  std::map<std::string, Relationship> by_id;
  std::vector<Relationship> in_order;
  void start(std::string_view name, xml::Attributes a) override {
    if (local_name(name) != "Relationship") return;
    const char* id = attribute(a, "Id");
    const char* type = attribute(a, "Type");
    const char* target = attribute(a, "Target");
    const char* mode = attribute(a, "TargetMode");
    if (id == nullptr || type == nullptr || target == nullptr) return;
    if (mode != nullptr && std::string_view(mode) == "External") return;
    Relationship rel{type, resolve_target(base_, target)};
    in_order.push_back(rel);
    by_id.emplace(id, std::move(rel));
  }
  void end(std::string_view) override {}
  void text(std::string_view) override {}

 private:
  std::string base_;
};

// Reads the sheet list in workbook order and the date system flag, which counts as set only for
// "1" or "true". A sheet lacking a name or a relationship id is left out, and failure is set once
// more than max_sheets are listed.
class WorkbookHandler : public xml::Handler {
 public:
  struct SheetRef {
    std::string name;
    std::string rel_id;
  };
  std::vector<SheetRef> sheets;
  bool date1904 = false;
  void start(std::string_view name, xml::Attributes a) override {
    const std::string_view local = local_name(name);
    if (local == "workbookPr") {
      if (const char* v = attribute(a, "date1904")) date1904 = std::string_view(v) == "1" || std::string_view(v) == "true";
    } else if (local == "sheet") {
      const char* sheet_name = attribute(a, "name");
      const char* rel = relationship_id(a);
      if (sheet_name != nullptr && rel != nullptr) sheets.push_back({sheet_name, rel});
      if (sheets.size() > max_sheets) {
        failure = fmt::format("an import must contain between one and {} sheets", max_sheets);
      }
    }
  }
  void end(std::string_view) override {}
  void text(std::string_view) override {}
};

// Collects the text of <t> elements inside a string item, leaving out phonetic runs (<rPh>).
class StringCollector {
 public:
  void start(std::string_view local) {
    if (local == "rPh") ++phonetic_;
    if (local == "t" && phonetic_ == 0) in_t_ = true;
  }
  void end(std::string_view local) {
    if (local == "rPh" && phonetic_ > 0) --phonetic_;
    if (local == "t") in_t_ = false;
  }
  // False when the item grows past the input limit.
  bool text(std::string_view chars) {
    if (!in_t_) return true;
    raw_.append(chars);
    // The test follows the append, so the text may pass the limit by one chunk before false comes
    // back.
    return raw_.size() <= doc::max_import_bytes;
  }
  std::string take() {
    std::string out = decode_escapes(raw_);
    raw_.clear();
    phonetic_ = 0;
    in_t_ = false;
    return out;
  }

 private:
  std::string raw_;
  int phonetic_ = 0;
  bool in_t_ = false;
};

// Every si adds one entry, an empty one included, so positions in strings match the indexes that
// s-type cells give.
class SharedStringsHandler : public xml::Handler {
 public:
  bool local_names_only() const override { return true; }
  std::vector<std::string> strings;
  void start(std::string_view name, xml::Attributes) override {
    const std::string_view local = local_name(name);
    if (local == "si") {
      in_item_ = true;
      // The test runs before the push, so failure is set when item max_shared_strings + 1 begins.
      if (strings.size() >= max_shared_strings) {
        failure = fmt::format("the shared string table has more than {} entries", max_shared_strings);
      }
      return;
    }
    if (in_item_) collector_.start(local);
  }
  void end(std::string_view name) override {
    const std::string_view local = local_name(name);
    if (local == "si") {
      strings.push_back(collector_.take());
      in_item_ = false;
      return;
    }
    if (in_item_) collector_.end(local);
  }
  void text(std::string_view chars) override {
    if (in_item_ && !collector_.text(chars)) failure = "a shared string is longer than the import limit";
  }

 private:
  StringCollector collector_;
  bool in_item_ = false;
};

// Gives each cellXfs entry a number kind in order, so a cell's s attribute indexes xf_kinds
// directly; xf elements outside cellXfs are ignored.
class StylesHandler : public xml::Handler {
 public:
  bool local_names_only() const override { return true; }
  std::vector<NumberKind> xf_kinds;  // by cell format index
  void start(std::string_view name, xml::Attributes a) override {
    const std::string_view local = local_name(name);
    if (local == "numFmt") {
      const char* id = attribute(a, "numFmtId");
      const char* code = attribute(a, "formatCode");
      if (id != nullptr && code != nullptr) {
        // Only custom formats read before an xf are known to it; an unreadable id is skipped.
        if (const auto n = model::parse_integer(id)) custom_[*n] = number_format_kind(code);
      }
    } else if (local == "cellXfs") {
      in_cell_xfs_ = true;
    } else if (local == "xf" && in_cell_xfs_) {
      NumberKind kind = NumberKind::Plain;
      if (const char* id = attribute(a, "numFmtId")) {
        if (const auto n = model::parse_integer(id)) {
          // A custom format with the same id wins over the built-in table; ids outside 0 to 999
          // with no custom entry stay Plain.
          const auto it = custom_.find(*n);
          if (it != custom_.end())
            kind = it->second;
          else if (*n >= 0 && *n < 1000)
            kind = builtin_number_format_kind(static_cast<unsigned>(*n));
        }
      }
      // Past 2^20 entries further xf elements are dropped, and cells naming them read as Plain in
      // number_value.
      if (xf_kinds.size() < (1u << 20)) xf_kinds.push_back(kind);
    }
  }
  void end(std::string_view name) override {
    if (local_name(name) == "cellXfs") in_cell_xfs_ = false;
  }
  void text(std::string_view) override {}

 private:
  std::map<long long, NumberKind> custom_;
  bool in_cell_xfs_ = false;
};

std::string outside_grid() { return outside_grid_message(); }

// Turns a streamed worksheet into builder calls, keeping a running position: a row without r
// follows the previous row and a cell without r sits one column right of the previous cell.
// begin_cell resets per-cell state, text gathers v, f and inline text, and finish_cell converts
// the typed value and hands it to the builder.
class WorksheetHandler : public xml::Handler {
 public:
  WorksheetHandler(SheetBuilder& builder, const std::vector<std::string>& strings,
                   const std::vector<NumberKind>& xf_kinds, bool date1904, std::string_view sheet_name)
      : builder_(builder),
        strings_(strings),
        xf_kinds_(xf_kinds),
        date1904_(date1904),
        sheet_name_(sheet_name) {}

  bool local_names_only() const override { return true; }

  void start(std::string_view name, xml::Attributes a) override {
    const std::string_view local = local_name(name);
    if (!in_cell_) {
      if (local == "sheetData") {
        in_data_ = true;
      } else if (local == "row" && in_data_) {
        // A row with no r follows the last one: after r="5", zero-based row 4, it is row 5.
        std::uint64_t row = next_row_;
        if (const char* r = attribute(a, "r")) {
          const auto n = model::parse_integer(r);
          // r is one-based, so 0 and values past max_rows fall outside the grid.
          if (!n || *n < 1 || *n > static_cast<long long>(doc::max_rows)) {
            failure = outside_grid();
            return;
          }
          row = static_cast<std::uint64_t>(*n - 1);
        }
        row_ = row;
        next_row_ = row + 1;
        // Each row restarts the implied column at the first one.
        next_col_ = 0;
      } else if (local == "c" && in_data_) {
        begin_cell(a);
      }
      return;
    }
    // Inside a cell only v, f and is change state; other elements within is (runs, t, rPh) go to
    // the inline collector.
    if (local == "v") {
      in_v_ = true;
    } else if (local == "f") {
      in_f_ = true;
      has_f_ = true;
      // The formula's type and shared index are kept for cell_formula when the cell closes.
      if (const char* t = attribute(a, "t")) f_type_ = t;
      if (const char* si = attribute(a, "si")) f_si_ = si;
    } else if (local == "is") {
      in_is_ = true;
    } else if (in_is_) {
      inline_.start(local);
    }
  }

  void end(std::string_view name) override {
    const std::string_view local = local_name(name);
    if (!in_cell_) {
      if (local == "sheetData") in_data_ = false;
      return;
    }
    if (local == "c") {
      finish_cell();
    } else if (local == "v") {
      in_v_ = false;
    } else if (local == "f") {
      in_f_ = false;
    } else if (local == "is") {
      in_is_ = false;
    } else if (in_is_) {
      inline_.end(local);
    }
  }

  void text(std::string_view chars) override {
    if (!in_cell_) return;
    // Text may arrive in several chunks, so it is appended and the size checked on each one.
    std::string* into = in_v_ ? &v_ : in_f_ ? &f_ : nullptr;
    if (into != nullptr) {
      into->append(chars);
      if (into->size() > doc::max_import_bytes) failure = "imported cell input is too large";
    } else if (in_is_ && !inline_.text(chars)) {
      failure = "imported cell input is too large";
    }
  }

 private:
  void begin_cell(xml::Attributes a) {
    in_cell_ = true;
    v_.clear();
    f_.clear();
    f_type_.clear();
    f_si_.clear();
    has_f_ = false;
    in_v_ = in_f_ = in_is_ = false;
    // Without a t attribute a cell is numeric, and without s it uses style 0.
    type_ = "n";
    style_ = 0;
    std::uint64_t col = next_col_;
    std::uint64_t row = row_;
    // One pass over the attributes (a cell has a handful).
    const char* r = nullptr;
    const char* t = nullptr;
    const char* s = nullptr;
    // Only the one-letter names r, t and s are wanted; the first of each is kept.
    for (const char** at = a.list; at != nullptr && *at != nullptr; at += 2) {
      const std::string_view local = local_name(at[0]);
      if (local.size() != 1) continue;
      const char** slot = local[0] == 'r' ? &r : local[0] == 't' ? &t : local[0] == 's' ? &s : nullptr;
      if (slot != nullptr && *slot == nullptr) *slot = at[1];
    }
    // An explicit reference overrides the running position; either is checked against the grid as
    // zero-based.
    if (r != nullptr) {
      const auto pos = model::parse_cell_ref(r);
      if (!pos) {
        failure = fmt::format("a cell has an unreadable reference {}", r);
        return;
      }
      col = pos->col;
      row = pos->row;
    }
    if (col >= doc::max_columns || row >= doc::max_rows) {
      failure = outside_grid();
      return;
    }
    col_ = static_cast<std::uint32_t>(col);
    cell_row_ = static_cast<std::uint32_t>(row);
    // A following cell without r lands one column to the right of this one.
    next_col_ = col + 1;
    if (t != nullptr) type_ = t;
    if (s != nullptr) {
      const auto n = model::parse_integer(s);
      // A negative or unreadable style is treated as 0.
      style_ = n && *n >= 0 ? static_cast<std::size_t>(*n) : 0;
    }
  }

  void finish_cell() {
    in_cell_ = false;
    // The cell's text and format, as cell_from_data gives them for the typed value, without
    // copying a shared string or building a value first.
    std::optional<std::string_view> text;
    model::CellFormat format = model::CellFormat::general();
    const auto as_text = [&](std::string_view t) {
      text = t;
      format = model::CellFormat::text();
    };
    const auto as_value = [&](const CellData& value) {
      scratch_ = cell_from_data(value);
      if (scratch_.text) text = *scratch_.text;
      format = scratch_.format;
    };
    // An s cell holds an index into the shared strings, whitespace trimmed; an empty v leaves no
    // text, and an index past the table fails the import.
    if (type_ == "s") {
      if (!v_.empty()) {
        const auto n = model::parse_integer(model::trim_unicode_space(v_));
        if (!n || *n < 0 || static_cast<std::uint64_t>(*n) >= strings_.size()) {
          failure = fmt::format("a cell refers to shared string {} that does not exist", v_);
          return;
        }
        as_text(strings_[static_cast<std::size_t>(*n)]);
      }
    } else if (type_ == "inlineStr") {
      // Decoded text lives in a member so the view given to add_text stays valid until the builder
      // copies it.
      inline_text_ = inline_.take();
      as_text(inline_text_);
    } else if (type_ == "str") {
      // A str cell is a formula's string result, its escapes still to decode.
      inline_text_ = decode_escapes(v_);
      as_text(inline_text_);
    } else if (type_ == "b") {
      // Any value other than "1" or "true" reads as false.
      if (!v_.empty()) as_value(CellData::of_bool(v_ == "1" || v_ == "true"));
    } else if (type_ == "e") {
      // A known error label becomes an error value; an unknown one is kept as text.
      if (const auto kind = file_error_from_label(model::trim_unicode_space(v_))) {
        as_value(CellData::of_error(*kind));
      } else if (!v_.empty()) {
        as_text(v_);
      }
    } else if (type_ == "d") {
      // A d cell keeps its date text as written.
      if (!v_.empty()) as_text(v_);
    } else if (!v_.empty()) {
      const auto x = model::parse_decimal(model::trim_unicode_space(v_));
      if (!x) {
        as_text(v_);
      } else {
        as_value(number_value(*x));
      }
    }
    std::optional<std::string> formula;
    // A formula with no value still reaches add_text, which then stores empty text for it.
    if (has_f_) formula = cell_formula();
    if (!builder_.add_text(cell_row_, col_, text, format,
                           formula ? std::optional<std::string_view>(*formula) : std::nullopt)) {
      // A size or budget failure in the builder becomes this handler's failure.
      failure = builder_.failure();
    }
  }

  // A number as its cell format shows it. Dates (date-times too) are day serials, moved to the
  // 1900 system from a 1904 workbook; a time of day or a duration keeps its number, which means
  // the same in both systems.
  CellData number_value(double x) const {
    // A style index past the table reads as Plain. The 1462 added days move a 1904 serial of 100
    // to 1562.
    switch (style_ < xf_kinds_.size() ? xf_kinds_[style_] : NumberKind::Plain) {
      case NumberKind::Date:
        return CellData::of_serial(date1904_ ? x + 1462.0 : x);
      case NumberKind::Time:
        return CellData::of_duration(x, model::TimeFormat::H24);
      case NumberKind::Time12:
        return CellData::of_duration(x, model::TimeFormat::H12);
      case NumberKind::Percent:
        return CellData::of_percentage(x);
      case NumberKind::Plain:
        break;
    }
    return CellData::of_float(x);
  }

  // The cell's formula in the program's syntax; shared formulas are expanded from their master.
  std::optional<std::string> cell_formula() {
    // Data table formulas are not carried over.
    if (f_type_ == "dataTable") return std::nullopt;
    const bool shared = f_type_ == "shared" && !f_si_.empty();
    // A cell with formula text keeps it; in a shared group it also becomes the master for its si,
    // replacing any earlier master.
    if (!model::trim_unicode_space(f_).empty()) {
      std::string normalized = normalize_formula(f_, FormulaSyntax::Xlsx, sheet_name_);
      if (shared) shared_[f_si_] = Master{cell_row_, col_, normalized};
      return normalized;
    }
    // A shared cell without text takes the master's formula moved by its distance: master at row
    // 2, column 1 and this cell at row 5, column 3 give dc 2 and dr 3. An si with no master yet
    // gives no formula.
    if (shared) {
      const auto it = shared_.find(f_si_);
      if (it == shared_.end()) return std::nullopt;
      const std::int64_t dc = std::int64_t{col_} - it->second.col;
      const std::int64_t dr = std::int64_t{cell_row_} - it->second.row;
      return formula::offset_references(it->second.formula, dc, dr);
    }
    return std::nullopt;
  }

  struct Master {
    std::uint32_t row;
    std::uint32_t col;
    std::string formula;
  };

  SheetBuilder& builder_;
  const std::vector<std::string>& strings_;
  const std::vector<NumberKind>& xf_kinds_;
  bool date1904_;
  std::string_view sheet_name_;
  // Latest master formula for each shared index, already in the program's syntax.
  std::unordered_map<std::string, Master> shared_;
  StringCollector inline_;
  bool in_data_ = false;
  bool in_cell_ = false;
  bool in_v_ = false;
  bool in_f_ = false;
  bool in_is_ = false;
  bool has_f_ = false;
  std::uint64_t row_ = 0;
  std::uint64_t next_row_ = 0;
  std::uint64_t next_col_ = 0;
  std::uint32_t cell_row_ = 0;
  std::uint32_t col_ = 0;
  std::string type_;
  std::size_t style_ = 0;
  std::string v_;
  std::string f_;
  std::string f_type_;
  std::string f_si_;
  CellText scratch_;         // a converted value's text
  std::string inline_text_;  // an inline or formula string's decoded text
};

}  // namespace

std::string decode_escapes(std::string_view text) {
  // Text without "_x" holds no escapes and is returned as it is.
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  const auto hex4 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    // An escape is exactly seven characters: _x, four hex digits of either case, then _; anything
    // else is copied one character at a time.
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      const char c = text[k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto v = hex4(i);
    if (!v) {
      out.push_back(text[i++]);
      continue;
    }
    i += 7;
    char32_t cp = *v;
    // A high surrogate joins a following escaped low one, so 0xD800 with 0xDC00 gives 0x10000; a
    // lone half becomes U+FFFD, and an unpaired high one consumes only its own seven characters.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const auto low = hex4(i);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        i += 7;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    model::append_utf8(out, cp);
  }
  return out;
}

// Ids not listed, 0 included, are Plain.
NumberKind builtin_number_format_kind(unsigned id) {
  if (id == 9 || id == 10) return NumberKind::Percent;                          // 0%, 0.00%
  if (id == 18 || id == 19) return NumberKind::Time12;                          // h:mm AM/PM, h:mm:ss AM/PM
  if (id == 20 || id == 21 || (id >= 45 && id <= 47)) return NumberKind::Time;  // h:mm, mm:ss, [h]:mm:ss
  // m/d/yyyy and the rest, m/d/yyyy h:mm, and the East Asian date formats.
  if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
    return NumberKind::Date;
  return NumberKind::Plain;
}

// Traced: "mm:ss" has a lone m and a time, so Time; "m/d" has a lone m and no time, so Date; "h:mm
// AM/PM" is Time12; "0.0%" is Percent.
NumberKind number_format_kind(std::string_view code) {
  // Only the first section decides; quoted text, escaped characters and bracketed parts (colours,
  // conditions, locales) say nothing, except elapsed-time brackets such as [h]. "m" is a month
  // unless it stands with hours or seconds and no date part (mm:ss, h:mm); "mmm" and longer are
  // always months.
  bool date = false, time = false, lone_m = false, am_pm = false, percent = false;
  const auto at_token = [&](std::size_t i, std::string_view token) {
    // Compares without regard to case and never reads past the end of the code.
    return code.size() - i >= token.size() && model::equals_ascii_nocase(code.substr(i, token.size()), token);
  };
  bool in_quotes = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (in_quotes) {
      if (c == '"') in_quotes = false;
      continue;
    }
    // Reading stops at the first ';' outside quotes.
    if (c == ';') break;
    switch (c) {
      case '"':
        in_quotes = true;
        break;
      case '\\':
      case '_':
      case '*':
        // These make the next character a literal, a space width or a fill, so it is skipped.
        ++i;
        break;
      case '[': {
        const std::size_t close = code.find(']', i);
        // An unclosed bracket makes the whole code Plain.
        if (close == std::string_view::npos) return NumberKind::Plain;
        const std::string_view inside = code.substr(i + 1, close - i - 1);
        // A bracket of only h, m or s letters, such as [h] or [mm], is elapsed time; [Red] and
        // other brackets are passed over.
        if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) time = true;
        i = close;
        break;
      }
      case '%':
        percent = true;
        break;
      case 'a':
      case 'A':
        if (at_token(i, "am/pm")) {
          am_pm = true;
          // i moves past the token so its letters are not read as date or time parts.
          i += 4;
        } else if (at_token(i, "a/p")) {
          am_pm = true;
          i += 2;
        }
        break;
      case 'd':
      case 'D':
      case 'y':
      case 'Y':
        date = true;
        break;
      case 'h': case 'H': case 's': case 'S':
        time = true;
        break;
      case 'm':
      case 'M': {
        std::size_t run = 1;
        while (i + 1 < code.size() && (code[i + 1] == 'm' || code[i + 1] == 'M')) ++run, ++i;
        if (run >= 3)
          date = true;
        else
          lone_m = true;
        break;
      }
      default:
        break;
    }
  }
  // Date wins over time, and time over percent.
  if (date || (lone_m && !time)) return NumberKind::Date;
  if (time) return am_pm ? NumberKind::Time12 : NumberKind::Time;
  if (percent) return NumberKind::Percent;
  return NumberKind::Plain;
}

Result<std::vector<InterchangeSheet>> read_workbook(const std::string& path) {
  // Reads the whole file into memory, then parses the bytes.
  TABRIN_TRY(const auto bytes, read_import_file(path));
  return read_workbook_bytes(bytes);
}

Result<std::vector<InterchangeSheet>> read_workbook_bytes(std::string_view bytes) {
  // Parts are read in a set order: the workbook is located and read, then its relationships, then
  // shared strings and styles, because each worksheet handler keeps references to those tables
  // while it parses.
  TABRIN_TRY(auto archive, Archive::open(bytes));

  // The workbook part: the package's office document relationship, else the usual name.
  std::string workbook_part = "xl/workbook.xml";
  if (archive.contains("_rels/.rels")) {
    RelsHandler root("");
    TABRIN_CHECK(xml::parse_part(archive, "_rels/.rels", root));
    // The first officeDocument relationship in file order decides.
    for (const auto& rel : root.in_order) {
      if (ends_with(rel.type, "/officeDocument")) {
        workbook_part = rel.target;
        break;
      }
    }
  }
  if (!archive.contains(workbook_part)) return common::make_error("the file is not an XLSX workbook (no workbook part)");

  WorkbookHandler workbook;
  TABRIN_CHECK(xml::parse_part(archive, workbook_part, workbook));

  RelsHandler rels(std::string(dir_of(workbook_part)));
  // Without this relationships part no sheet can be found, and the result is an empty list.
  if (const std::string rels_part = rels_of(workbook_part); archive.contains(rels_part)) {
    TABRIN_CHECK(xml::parse_part(archive, rels_part, rels));
  }

  SharedStringsHandler shared;
  StylesHandler styles;
  // Shared strings and styles are found through the workbook's relationships; a target absent from
  // the package is passed over.
  for (const auto& rel : rels.in_order) {
    if (ends_with(rel.type, "/sharedStrings") && archive.contains(rel.target)) {
      TABRIN_CHECK(xml::parse_part(archive, rel.target, shared));
    } else if (ends_with(rel.type, "/styles") && archive.contains(rel.target)) {
      TABRIN_CHECK(xml::parse_part(archive, rel.target, styles));
    }
  }

  ImportBudget budget;
  std::vector<InterchangeSheet> sheets;
  std::vector<std::string> file_names;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> origins;
  for (const auto& ref : workbook.sheets) {
    const auto rel = rels.by_id.find(ref.rel_id);
    // Sheets whose relationship is absent or not a worksheet are skipped before the budget counts
    // them.
    if (rel == rels.by_id.end() || !ends_with(rel->second.type, "/worksheet")) continue;  // chart sheets
    // One budget spans every sheet, so the cell and byte limits hold for the whole workbook.
    if (!budget.add_sheet()) return common::make_error(budget.failure);
    SheetBuilder builder(ref.name, budget);
    WorksheetHandler handler(builder, shared.strings, styles.xf_kinds, workbook.date1904, ref.name);
    if (!archive.contains(rel->second.target)) {
      return common::make_error(fmt::format("the worksheet {} is missing from the package", ref.name));
    }
    // With no declared size, reserving for 0 bytes keeps room for one entry.
    builder.reserve_for_part(archive.declared_size(rel->second.target).value_or(0));
    if (auto done = xml::parse_part(archive, rel->second.target, handler); !done) {
      // When the builder has recorded a budget failure, that message replaces the parser's error.
      return std::unexpected(budget.failure.empty() ? std::move(done.error()) : Error{budget.failure});
    }
    sheets.push_back(builder.finish());
    file_names.push_back(ref.name);
    // file_names and origins stay parallel to sheets.
    origins.push_back(builder.origin());
  }
  // Cross-sheet references are shifted only after every sheet is finished, since a formula may
  // name a sheet read after it.
  move_other_sheet_references(sheets, file_names, origins);
  return sheets;
}

}  // namespace tabrin::interchange::xlsx
