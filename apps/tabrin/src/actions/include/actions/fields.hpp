// The field lists of the action and operation variants and of the records they hold, in
// declaration order. The JSON writer and reader and the diagnostic text walk these lists, so the
// order and the names are kept in this one place.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "actions/action.hpp"
#include "actions/operation.hpp"

namespace tabrin::actions::fields {

// For a type T: visit(v, f) calls f(name, member) for each field in order (const and non-const),
// count(tag<T>) is the number of fields, record_name(tag<T>) the record's own name.
template <class T>
struct tag {};

// Passes the member's spelling as the field name, so JSON member names and diagnostic names are
// exactly the C++ member names; renaming a member renames its field.
#define TABRIN_F(member) f(std::string_view(#member), v.member);
// Defines two visit overloads with the same body, a non-const one so a reader can fill members and
// a const one so writers can read them, plus count and record_name. N and NAME are written by hand
// and are not derived from the list. N must equal the number of TABRIN_F entries (CellWrite lists
// 4, PutChart 9).
#define TABRIN_FIELDS(T, N, NAME, ...)                                       \
  template <class F>                                                         \
  void visit(T& v, F&& f) {                                                  \
    __VA_ARGS__                                                              \
  }                                                                          \
  template <class F>                                                         \
  void visit(const T& v, F&& f) {                                            \
    __VA_ARGS__                                                              \
  }                                                                          \
  constexpr std::size_t count(tag<T>) { return N; }                          \
  constexpr std::string_view record_name(tag<T>) { return NAME; }

using A = TabrinAction;
using O = TabrinOperation;

// The entries in each list must follow the struct's declaration order, since that order is the
// JSON member order. A member left out of its list is skipped by every walk over the type.
// record_name matters for the three list-element records, which DebugWriter names inside lists;
// top-level actions are named through kActionNames instead.
TABRIN_FIELDS(CellWrite, 4, "CellWrite", TABRIN_F(col) TABRIN_F(row) TABRIN_F(raw) TABRIN_F(fmt))
TABRIN_FIELDS(FormatWrite, 3, "FormatWrite", TABRIN_F(col) TABRIN_F(row) TABRIN_F(fmt))
TABRIN_FIELDS(ImportedSheet, 3, "ImportedSheet",
              TABRIN_F(name) TABRIN_F(sheet_id) TABRIN_F(cells))

TABRIN_FIELDS(A::ImportSheets, 1, "ImportSheets", TABRIN_F(sheets))
TABRIN_FIELDS(A::SetCell, 6, "SetCell",
              TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(col) TABRIN_F(row) TABRIN_F(raw)
                  TABRIN_F(fmt))
TABRIN_FIELDS(A::SetFormat, 5, "SetFormat",
              TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(col) TABRIN_F(row) TABRIN_F(fmt))
TABRIN_FIELDS(A::SetCells, 3, "SetCells", TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(cells))
TABRIN_FIELDS(A::SetFormats, 3, "SetFormats", TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(cells))
TABRIN_FIELDS(A::AddSheet, 2, "AddSheet", TABRIN_F(name) TABRIN_F(new_sheet_id))
TABRIN_FIELDS(A::InsertSheet, 5, "InsertSheet",
              TABRIN_F(at) TABRIN_F(before_sheet_id) TABRIN_F(after_sheet_id) TABRIN_F(name)
                  TABRIN_F(new_sheet_id))
TABRIN_FIELDS(A::DeleteSheet, 2, "DeleteSheet", TABRIN_F(idx) TABRIN_F(sheet_id))
TABRIN_FIELDS(A::RenameSheet, 3, "RenameSheet", TABRIN_F(idx) TABRIN_F(sheet_id) TABRIN_F(name))
TABRIN_FIELDS(A::MoveSheet, 5, "MoveSheet",
              TABRIN_F(from) TABRIN_F(sheet_id) TABRIN_F(to) TABRIN_F(before_sheet_id)
                  TABRIN_F(after_sheet_id))
TABRIN_FIELDS(A::DuplicateSheet, 3, "DuplicateSheet",
              TABRIN_F(idx) TABRIN_F(sheet_id) TABRIN_F(new_sheet_id))
TABRIN_FIELDS(A::SetSheetColor, 3, "SetSheetColor",
              TABRIN_F(idx) TABRIN_F(sheet_id) TABRIN_F(color))
TABRIN_FIELDS(A::InsertRow, 3, "InsertRow", TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(at))
TABRIN_FIELDS(A::DeleteRow, 3, "DeleteRow", TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(at))
TABRIN_FIELDS(A::InsertColumn, 3, "InsertColumn",
              TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(at))
TABRIN_FIELDS(A::DeleteColumn, 3, "DeleteColumn",
              TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(at))
TABRIN_FIELDS(A::SetDocSettings, 3, "SetDocSettings",
              TABRIN_F(currency) TABRIN_F(date_format) TABRIN_F(time_format))
TABRIN_FIELDS(A::PutChart, 9, "PutChart",
              TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(chart_id) TABRIN_F(title)
                  TABRIN_F(kind) TABRIN_F(c0) TABRIN_F(r0) TABRIN_F(c1) TABRIN_F(r1))
TABRIN_FIELDS(A::DeleteChart, 3, "DeleteChart",
              TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(chart_id))
TABRIN_FIELDS(A::PutComment, 9, "PutComment",
              TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(comment_id) TABRIN_F(c0) TABRIN_F(r0)
                  TABRIN_F(c1) TABRIN_F(r1) TABRIN_F(author) TABRIN_F(body))
TABRIN_FIELDS(A::ReplyComment, 6, "ReplyComment",
              TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(comment_id) TABRIN_F(reply_id)
                  TABRIN_F(author) TABRIN_F(body))
TABRIN_FIELDS(A::EditComment, 4, "EditComment",
              TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(comment_id) TABRIN_F(body))
TABRIN_FIELDS(A::DeleteComment, 3, "DeleteComment",
              TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(comment_id))
TABRIN_FIELDS(A::SetCommentResolved, 4, "SetCommentResolved",
              TABRIN_F(sheet) TABRIN_F(sheet_id) TABRIN_F(comment_id) TABRIN_F(resolved))

TABRIN_FIELDS(O::ImportCsv, 1, "ImportCsv", TABRIN_F(path))
TABRIN_FIELDS(O::ImportXlsx, 1, "ImportXlsx", TABRIN_F(path))
TABRIN_FIELDS(O::ImportOds, 1, "ImportOds", TABRIN_F(path))
TABRIN_FIELDS(O::ExportCsv, 1, "ExportCsv", TABRIN_F(path))
TABRIN_FIELDS(O::ExportXlsx, 1, "ExportXlsx", TABRIN_F(path))
TABRIN_FIELDS(O::ExportOds, 1, "ExportOds", TABRIN_F(path))
TABRIN_FIELDS(O::GoToCell, 1, "GoToCell", TABRIN_F(reference))
TABRIN_FIELDS(O::RevealSheet, 1, "RevealSheet", TABRIN_F(sheet_id))
TABRIN_FIELDS(O::RevealCell, 3, "RevealCell", TABRIN_F(sheet_id) TABRIN_F(col) TABRIN_F(row))

// Unit variants: no field list.
template <class F>
void visit(const O::OpenCommandPalette&, F&&) {}
// The unit variants have only a const visit overload, which never calls f, and no record_name.
template <class F>
void visit(const O::ToggleFormulaView&, F&&) {}
// A count of 0 marks a variant with no fields.
constexpr std::size_t count(tag<O::OpenCommandPalette>) { return 0; }
// TABRIN_FIELDS and TABRIN_F are undefined right after this, so neither macro reaches files that
// include this header.
constexpr std::size_t count(tag<O::ToggleFormulaView>) { return 0; }

#undef TABRIN_FIELDS
#undef TABRIN_F

}  // namespace tabrin::actions::fields
