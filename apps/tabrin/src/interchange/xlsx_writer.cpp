// The XLSX writer over libxlsxwriter in its constant-memory mode: rows go out in order as they are
// written, so a sheet with one far cell costs one cell.
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <xlsxwriter.h>

#include "interchange/formula_text.hpp"
#include "interchange/xlsx.hpp"
#include "model/text.hpp"

namespace tabrin::interchange::xlsx {

namespace {

constexpr std::size_t kMaxNameChars = 31;

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) (void)model::decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Text as XLSX stores it: a literal "_xHHHH_" would read back as an escape, so its "_" is itself
// escaped.
std::string xlsx_text(std::string_view text) {
  std::string safe = xml_safe_text(text);
  if (safe.find("_x") == std::string::npos) return safe;
  std::string out;
  out.reserve(safe.size() + 8);
  for (std::size_t i = 0; i < safe.size(); ++i) {
    if (safe[i] == '_' && i + 6 < safe.size() && safe[i + 1] == 'x' && is_hex(safe[i + 2]) && is_hex(safe[i + 3]) &&
        is_hex(safe[i + 4]) && is_hex(safe[i + 5]) && safe[i + 6] == '_') {
      out += "_x005F_";
    } else {
      out.push_back(safe[i]);
    }
  }
  return out;
}

struct WorkbookCloser {
  void operator()(lxw_workbook* wb) const {
    if (wb != nullptr) workbook_close(wb);
  }
};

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

Result<void> write_workbook(const std::vector<InterchangeSheet>& sheets, const std::string& path) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new_opt(path.c_str(), &options));
  if (!workbook) return std::unexpected(fmt::format("could not create the workbook {}", path));
  const auto fail = [&](lxw_error error) {
    // Closing writes the file; the caller removes it, so only the first error matters.
    return std::unexpected(std::string(lxw_strerror(error)));
  };

  std::map<std::string, lxw_format*> formats;  // one format object per distinct code
  // The formats met so far, searched before any code text is built: a sheet uses a handful.
  std::vector<std::pair<model::CellFormat, lxw_format*>> recent;
  constexpr std::size_t max_recent = 16;
  const auto format_for = [&](const model::CellFormat& f) -> lxw_format* {
    for (const auto& [seen, format] : recent) {
      if (seen == f) return format;
    }
    const auto code = number_format(f);
    lxw_format* format = nullptr;
    if (code) {
      auto it = formats.find(*code);
      if (it == formats.end()) {
        lxw_format* added = workbook_add_format(workbook.get());
        format_set_num_format(added, code->c_str());
        it = formats.emplace(*code, added).first;
      }
      format = it->second;
    }
    if (recent.size() < max_recent) recent.emplace_back(f, format);
    return format;
  };

  std::vector<std::string> original_names;
  original_names.reserve(sheets.size());
  for (const auto& sheet : sheets) original_names.push_back(sheet.name);
  const std::vector<std::string> names = worksheet_names(original_names);

  for (std::size_t s = 0; s < sheets.size(); ++s) {
    if (const lxw_error e = workbook_validate_sheet_name(workbook.get(), names[s].c_str()); e != LXW_NO_ERROR) {
      return fail(e);
    }
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook.get(), names[s].c_str());
    if (worksheet == nullptr) return std::unexpected(fmt::format("could not add the worksheet {}", names[s]));
    for (const auto& [at, cell] : sheets[s].stored_cells()) {
      if (!cell.text) continue;
      const lxw_row_t row = at.row;
      const lxw_col_t col = static_cast<lxw_col_t>(at.col);
      const std::string_view t = *cell.text;
      lxw_format* format = format_for(cell.format);
      lxw_error e = LXW_NO_ERROR;
      if (cell.formula) {
        const std::string f = xlsx_formula(xml_safe_text(*cell.formula));
        const auto x = cell_number(cell);
        if (t.empty()) {
          e = worksheet_write_formula(worksheet, row, col, f.c_str(), format);
        } else if (x && cell.format.kind != model::FormatKind::Text) {
          e = worksheet_write_formula_num(worksheet, row, col, f.c_str(), format, *x);
        } else {
          e = worksheet_write_formula_str(worksheet, row, col, f.c_str(), format, xlsx_text(t).c_str());
        }
      } else if (const auto x = cell_number(cell)) {
        if (format != nullptr) {
          e = worksheet_write_number(worksheet, row, col, *x, format);
        } else if (cell.format.kind == model::FormatKind::Text) {
          e = worksheet_write_string(worksheet, row, col, xlsx_text(t).c_str(), nullptr);
        } else {
          e = worksheet_write_number(worksheet, row, col, *x, nullptr);
        }
      } else if (cell.format.kind == model::FormatKind::Boolean) {
        e = worksheet_write_boolean(worksheet, row, col, model::equals_ascii_nocase(t, "true") ? 1 : 0, nullptr);
      } else {
        e = worksheet_write_string(worksheet, row, col, xlsx_text(t).c_str(), format);
      }
      if (e != LXW_NO_ERROR) return fail(e);
    }
  }
  const lxw_error closed = workbook_close(workbook.release());
  if (closed != LXW_NO_ERROR) return fail(closed);
  return {};
}

}  // namespace tabrin::interchange::xlsx
