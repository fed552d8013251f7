// TabrinOperation: a request that does not edit the workbook (import, export, navigation, the
// command palette, the formula view). Operations travel as JSON under the kind
// "tabrin.operation" and are handled by the application object. Field and variant order is
// significant, as for actions: it fixes the JSON member order, the array form and the order of
// names in the reader's messages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "common/error.hpp"

namespace tabrin::actions {

struct TabrinOperation {
  // 0-5: import or export; an absent `path` asks the user through the file chooser.
  struct ImportCsv {
    std::optional<std::string> path;
    friend bool operator==(const ImportCsv&, const ImportCsv&) = default;
  };
  struct ImportXlsx {
    std::optional<std::string> path;
    friend bool operator==(const ImportXlsx&, const ImportXlsx&) = default;
  };
  struct ImportOds {
    std::optional<std::string> path;
    friend bool operator==(const ImportOds&, const ImportOds&) = default;
  };
  struct ExportCsv {
    std::optional<std::string> path;
    friend bool operator==(const ExportCsv&, const ExportCsv&) = default;
  };
  struct ExportXlsx {
    std::optional<std::string> path;
    friend bool operator==(const ExportXlsx&, const ExportXlsx&) = default;
  };
  struct ExportOds {
    std::optional<std::string> path;
    friend bool operator==(const ExportOds&, const ExportOds&) = default;
  };
  // 6: opens the command palette (no fields; written as a bare string).
  struct OpenCommandPalette {
    friend bool operator==(const OpenCommandPalette&, const OpenCommandPalette&) = default;
  };
  // 7: selects the cell named by an A1 reference on the active sheet.
  struct GoToCell {
    std::string reference;
    friend bool operator==(const GoToCell&, const GoToCell&) = default;
  };
  // 8: switches between showing values and formulas (no fields).
  struct ToggleFormulaView {
    friend bool operator==(const ToggleFormulaView&, const ToggleFormulaView&) = default;
  };
  // 9: makes the sheet with this identity active.
  struct RevealSheet {
    std::string sheet_id;
    friend bool operator==(const RevealSheet&, const RevealSheet&) = default;
  };
  // 10: makes the sheet active and selects the cell (zero-based column and row).
  struct RevealCell {
    std::string sheet_id;
    std::uint32_t col = 0;
    std::uint32_t row = 0;
    friend bool operator==(const RevealCell&, const RevealCell&) = default;
  };

  using Variant = std::variant<ImportCsv, ImportXlsx, ImportOds, ExportCsv, ExportXlsx, ExportOds,
                               OpenCommandPalette, GoToCell, ToggleFormulaView, RevealSheet,
                               RevealCell>;
  static constexpr std::size_t variant_count = std::variant_size_v<Variant>;

  Variant value;

  TabrinOperation() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, TabrinOperation>)
  TabrinOperation(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit from any variant

  // The variant's name, e.g. "RevealCell".
  std::string_view name() const;

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // The JSON text of the operation; never fails.
  std::string serialize() const;

  // Reads an operation from its JSON bytes; the error is the reader's message.
  [[nodiscard]] static common::Result<TabrinOperation> deserialize(std::string_view bytes);

  // The JSON text as serialize() writes it, or an error when a text of the value is not valid
  // UTF-8 (serialize() would have had to alter it). Payloads are made with this.
  [[nodiscard]] common::Result<std::string> serialize_exact() const;

  friend bool operator==(const TabrinOperation&, const TabrinOperation&) = default;
};

inline constexpr std::string_view kOperationNames[TabrinOperation::variant_count] = {
    "ImportCsv",  "ImportXlsx", "ImportOds",         "ExportCsv",   "ExportXlsx", "ExportOds",
    "OpenCommandPalette", "GoToCell", "ToggleFormulaView", "RevealSheet", "RevealCell"};

}  // namespace tabrin::actions
