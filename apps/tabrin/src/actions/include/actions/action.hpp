// TabrinAction: the value of one edit of the workbook document. Every change made to an open
// workbook is one of these 24 variants; the shell, clipboard, fill handle and imports build them,
// and other clients of the action framework send them as JSON. Values are plain data: they own
// their texts and lists, compare by value, and carry no behaviour beyond their encoding.
//
// Field order in every variant is significant: it is the order of the members in the JSON text,
// of the elements in the array form, and of the variant names in the reader's messages.
//
// Shared conventions:
// - `sheet`, `idx`, `from` are the sheet's place in the tab order when the action was built and
//   `to`, `at` (of InsertSheet) the place asked for; nothing ever consults them. An existing sheet
//   is found by its identity `sheet_id`; inserted and moved sheets are placed by their anchors.
// - `col`, `row`, `c0`, `r0`, `c1`, `r1` and the row/column `at` are zero-based grid coordinates;
//   a rectangle's two corners are both inclusive.
// - Identities (`sheet_id`, `new_sheet_id`, `chart_id`, ...) are texts; the ones an action
//   creates are version-4 UUIDs in hyphenated lower case.
// - `raw` is a cell's input exactly as stored ("=" starts a formula, "" clears the input) and
//   `fmt` a canonical cell-format text such as "general" or "currency:EUR".
//
// Validation and application live with the document code (doc unit); this header only defines
// the values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/error.hpp"
#include "model/cell_format.hpp"

namespace tabrin::actions {

// One cell's new input and, when `fmt` is present, its new format (absent leaves it unchanged).
struct CellWrite {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::string raw;
  std::optional<std::string> fmt;
  friend bool operator==(const CellWrite&, const CellWrite&) = default;
};

// One cell's new format.
struct FormatWrite {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::string fmt;
  friend bool operator==(const FormatWrite&, const FormatWrite&) = default;
};

// A sheet produced by an import: its tab name, the identity the new sheet receives, its cells.
struct ImportedSheet {
  std::string name;
  std::string sheet_id;
  std::vector<CellWrite> cells;
  friend bool operator==(const ImportedSheet&, const ImportedSheet&) = default;
};

// A cell given to the builders: raw text at a column and row, with an optional format (absent
// leaves the cell's format alone).
struct CellInput {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::string raw;
  std::optional<model::CellFormat> fmt;
  friend bool operator==(const CellInput&, const CellInput&) = default;
};

// A format given to the builders.
struct FormatInput {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  model::CellFormat fmt;
  friend bool operator==(const FormatInput&, const FormatInput&) = default;
};

// A sheet an import produced, before it becomes an ImportedSheet: its name and its cells.
struct InterchangeSheetInput {
  std::string name;
  std::vector<CellInput> cells;
};

struct TabrinAction {
  // 0: appends each imported sheet as a new sheet, then writes its cells.
  struct ImportSheets {
    std::vector<ImportedSheet> sheets;
    friend bool operator==(const ImportSheets&, const ImportSheets&) = default;
  };
  // 1: sets one cell's input; a present `fmt` also sets its format.
  struct SetCell {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::uint32_t col = 0;
    std::uint32_t row = 0;
    std::string raw;
    std::optional<std::string> fmt;
    friend bool operator==(const SetCell&, const SetCell&) = default;
  };
  // 2: sets one cell's format, leaving its input.
  struct SetFormat {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::uint32_t col = 0;
    std::uint32_t row = 0;
    std::string fmt;
    friend bool operator==(const SetFormat&, const SetFormat&) = default;
  };
  // 3: writes several cells of one sheet, in list order (input first, then format).
  struct SetCells {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::vector<CellWrite> cells;
    friend bool operator==(const SetCells&, const SetCells&) = default;
  };
  // 4: sets the format of several cells of one sheet.
  struct SetFormats {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::vector<FormatWrite> cells;
    friend bool operator==(const SetFormats&, const SetFormats&) = default;
  };
  // 5: appends a new empty sheet.
  struct AddSheet {
    std::string name;
    std::string new_sheet_id;
    friend bool operator==(const AddSheet&, const AddSheet&) = default;
  };
  // 6: inserts a new empty sheet between the anchor sheets.
  struct InsertSheet {
    std::uint64_t at = 0;
    std::optional<std::string> before_sheet_id;
    std::optional<std::string> after_sheet_id;
    std::string name;
    std::string new_sheet_id;
    friend bool operator==(const InsertSheet&, const InsertSheet&) = default;
  };
  // 7: deletes the sheet.
  struct DeleteSheet {
    std::uint64_t idx = 0;
    std::string sheet_id;
    friend bool operator==(const DeleteSheet&, const DeleteSheet&) = default;
  };
  // 8: renames the sheet.
  struct RenameSheet {
    std::uint64_t idx = 0;
    std::string sheet_id;
    std::string name;
    friend bool operator==(const RenameSheet&, const RenameSheet&) = default;
  };
  // 9: moves the sheet between the anchor sheets.
  struct MoveSheet {
    std::uint64_t from = 0;
    std::string sheet_id;
    std::uint64_t to = 0;
    std::optional<std::string> before_sheet_id;
    std::optional<std::string> after_sheet_id;
    friend bool operator==(const MoveSheet&, const MoveSheet&) = default;
  };
  // 10: adds a copy of the sheet under the new identity.
  struct DuplicateSheet {
    std::uint64_t idx = 0;
    std::string sheet_id;
    std::string new_sheet_id;
    friend bool operator==(const DuplicateSheet&, const DuplicateSheet&) = default;
  };
  // 11: sets the tab colour to a palette index; absent removes it.
  struct SetSheetColor {
    std::uint64_t idx = 0;
    std::string sheet_id;
    std::optional<std::uint32_t> color;
    friend bool operator==(const SetSheetColor&, const SetSheetColor&) = default;
  };
  // 12-15: insert or delete one row or column at `at`.
  struct InsertRow {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::uint32_t at = 0;
    friend bool operator==(const InsertRow&, const InsertRow&) = default;
  };
  struct DeleteRow {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::uint32_t at = 0;
    friend bool operator==(const DeleteRow&, const DeleteRow&) = default;
  };
  struct InsertColumn {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::uint32_t at = 0;
    friend bool operator==(const InsertColumn&, const InsertColumn&) = default;
  };
  struct DeleteColumn {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::uint32_t at = 0;
    friend bool operator==(const DeleteColumn&, const DeleteColumn&) = default;
  };
  // 16: sets the workbook's display settings; each absent one is removed from the workbook so
  // that the user's locale applies to it.
  struct SetDocSettings {
    std::optional<model::Currency> currency;
    std::optional<model::DateFormat> date_format;
    std::optional<model::TimeFormat> time_format;
    friend bool operator==(const SetDocSettings&, const SetDocSettings&) = default;
  };
  // 17: creates the chart with this identity, or replaces it. `kind` is "column" or "line".
  struct PutChart {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::string chart_id;
    std::string title;
    std::string kind;
    std::uint32_t c0 = 0;
    std::uint32_t r0 = 0;
    std::uint32_t c1 = 0;
    std::uint32_t r1 = 0;
    friend bool operator==(const PutChart&, const PutChart&) = default;
  };
  // 18: deletes the chart.
  struct DeleteChart {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::string chart_id;
    friend bool operator==(const DeleteChart&, const DeleteChart&) = default;
  };
  // 19: creates a comment thread anchored at the rectangle, open and without replies.
  struct PutComment {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::string comment_id;
    std::uint32_t c0 = 0;
    std::uint32_t r0 = 0;
    std::uint32_t c1 = 0;
    std::uint32_t r1 = 0;
    std::string author;
    std::string body;
    friend bool operator==(const PutComment&, const PutComment&) = default;
  };
  // 20: adds a reply to the thread.
  struct ReplyComment {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::string comment_id;
    std::string reply_id;
    std::string author;
    std::string body;
    friend bool operator==(const ReplyComment&, const ReplyComment&) = default;
  };
  // 21: replaces the thread's body.
  struct EditComment {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::string comment_id;
    std::string body;
    friend bool operator==(const EditComment&, const EditComment&) = default;
  };
  // 22: deletes the thread with its replies.
  struct DeleteComment {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::string comment_id;
    friend bool operator==(const DeleteComment&, const DeleteComment&) = default;
  };
  // 23: marks the thread resolved (true) or reopened (false).
  struct SetCommentResolved {
    std::uint64_t sheet = 0;
    std::string sheet_id;
    std::string comment_id;
    bool resolved = false;
    friend bool operator==(const SetCommentResolved&, const SetCommentResolved&) = default;
  };

  // The alternatives in declaration order; `value.index()` is the variant's number.
  using Variant =
      std::variant<ImportSheets, SetCell, SetFormat, SetCells, SetFormats, AddSheet, InsertSheet,
                   DeleteSheet, RenameSheet, MoveSheet, DuplicateSheet, SetSheetColor, InsertRow,
                   DeleteRow, InsertColumn, DeleteColumn, SetDocSettings, PutChart, DeleteChart,
                   PutComment, ReplyComment, EditComment, DeleteComment, SetCommentResolved>;
  static constexpr std::size_t variant_count = std::variant_size_v<Variant>;

  Variant value;

  TabrinAction() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, TabrinAction>)
  TabrinAction(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit from any variant

  // The variant's name, e.g. "SetCell".
  std::string_view name() const;

  // The variant `T` when the action holds it, else null.
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // The JSON text of the action (compact, every field written, absent optionals as null).
  // Never fails; texts that are not valid UTF-8 are written with U+FFFD in place of bad bytes.
  std::string serialize() const;

  // Reads an action from its JSON bytes; the error is the reader's message.
  [[nodiscard]] static common::Result<TabrinAction> deserialize(std::string_view bytes);

  // The JSON text as serialize() writes it, or an error when a text of the value is not valid
  // UTF-8 (serialize() would have had to alter it). Payloads are made with this.
  [[nodiscard]] common::Result<std::string> serialize_exact() const;

  // A diagnostic text naming the variant and every field with its value, in declaration order.
  std::string debug_text() const;

  // Builders: they only assemble values (no document is read, nothing is checked), and every
  // sheet, chart, comment or reply they create gets a fresh version-4 UUID (see uuid.hpp).
  static TabrinAction set_cell(std::uint64_t sheet, std::string sheet_id, std::uint32_t col,
                               std::uint32_t row, std::string raw,
                               std::optional<model::CellFormat> fmt);
  static TabrinAction set_cells(std::uint64_t sheet, std::string sheet_id,
                                std::vector<CellInput> cells);
  static TabrinAction set_formats(std::uint64_t sheet, std::string sheet_id,
                                  const std::vector<FormatInput>& cells);
  // A chart over the rectangle as given; "line" when `line`, else "column".
  static TabrinAction new_chart(std::uint64_t sheet, std::string sheet_id, std::string title,
                                bool line, std::uint32_t c0, std::uint32_t r0, std::uint32_t c1,
                                std::uint32_t r1);
  // Reads "title | type | range" (type column or line in any case; range "A1:B2" or one
  // reference) into a PutChart for the existing chart; absent when the text does not read.
  static std::optional<TabrinAction> edit_chart_from_text(std::uint64_t sheet,
                                                          std::string sheet_id,
                                                          std::string chart_id,
                                                          std::string_view text);
  static TabrinAction put_comment(std::uint64_t sheet, std::string sheet_id, std::uint32_t c0,
                                  std::uint32_t r0, std::uint32_t c1, std::uint32_t r1,
                                  std::string author, std::string body);
  static TabrinAction reply_comment(std::uint64_t sheet, std::string sheet_id,
                                    std::string comment_id, std::string author, std::string body);
  static TabrinAction edit_comment(std::uint64_t sheet, std::string sheet_id,
                                   std::string comment_id, std::string body);
  static TabrinAction add_sheet(std::string name);
  static TabrinAction insert_sheet(std::uint64_t at, std::optional<std::string> before_sheet_id,
                                   std::optional<std::string> after_sheet_id, std::string name);
  static TabrinAction rename_sheet(std::uint64_t idx, std::string sheet_id, std::string name);
  static TabrinAction duplicate_sheet(std::uint64_t idx, std::string sheet_id);
  // One ImportedSheet per input sheet: blank names become "Imported", cells are sorted by row
  // then column (stable), and `cell_count` grows by each sheet's cell count, saturating.
  static TabrinAction import_sheets(std::vector<InterchangeSheetInput> sheets,
                                    std::uint64_t& cell_count);

  friend bool operator==(const TabrinAction&, const TabrinAction&) = default;
};

// The input for the sum selection action: "=SUM(first:last)" over `col` from `first_row` to
// `last_row`, placed at `result_row` of the same column, with no format.
CellInput sum_cell_write(std::uint32_t col, std::uint32_t first_row, std::uint32_t last_row,
                         std::uint32_t result_row);

// Splits off the next "|"-separated part of `rest`, trimmed of white space; absent once the
// text is used up (`done` tracks that the last part was taken).
std::optional<std::string> next_trimmed_part(std::string_view& rest, bool& done);

// The variant names in declaration order.
inline constexpr std::string_view kActionNames[TabrinAction::variant_count] = {
    "ImportSheets", "SetCell",         "SetFormat",     "SetCells",       "SetFormats",
    "AddSheet",     "InsertSheet",     "DeleteSheet",   "RenameSheet",    "MoveSheet",
    "DuplicateSheet", "SetSheetColor", "InsertRow",     "DeleteRow",      "InsertColumn",
    "DeleteColumn", "SetDocSettings",  "PutChart",      "DeleteChart",    "PutComment",
    "ReplyComment", "EditComment",     "DeleteComment", "SetCommentResolved"};

}  // namespace tabrin::actions
