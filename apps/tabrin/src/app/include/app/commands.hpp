// The named commands of the shell: the toolbar's menus, what the toolbar and its menus run, the
// rows of the document-settings popover and the sheet-tab menu's entries. Values, not numbers:
// nothing is computed from a command's position in a list.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "model/cell_format.hpp"
#include "model/sheet_tab.hpp"

namespace tabrin::app {

// Interchange formats and the two ways a file goes (the numbers match the interchange unit's own
// formats).
enum class InterchangeFormat : std::uint8_t { Csv = 0, Xlsx = 1, Ods = 2 };
enum class Direction : std::uint8_t { Import = 0, Export = 1 };

// The toolbar's menus; None when none is open (or the item opens none).
enum class ToolbarMenu : std::uint8_t { None, File, Format, More };

// Commands without an argument.
enum class ShellCommand : std::uint8_t { NewSheet, ClearFormat, DocSettings, ToggleFormulas, AutoSum };

// Gives the selected cells a format.
struct ApplyFormat {
  model::CellFormat format;
  friend bool operator==(const ApplyFormat&, const ApplyFormat&) = default;
};

// Opens the file chooser for an import or an export.
struct TransferFile {
  Direction direction = Direction::Import;
  InterchangeFormat format = InterchangeFormat::Csv;
  friend bool operator==(const TransferFile&, const TransferFile&) = default;
};

// What a toolbar item or a menu entry runs.
using MenuCommand = std::variant<ShellCommand, ApplyFormat, TransferFile>;

// Whether a command is the given one without an argument.
inline bool is_command(const std::optional<MenuCommand>& command, ShellCommand shell) {
  const ShellCommand* own = command ? std::get_if<ShellCommand>(&*command) : nullptr;
  return own && *own == shell;
}

// The rows of the document-settings popover, top to bottom.
enum class SettingKind : std::uint8_t { Currency, Date, Time };
inline constexpr SettingKind kSettingKinds[] = {SettingKind::Currency, SettingKind::Date, SettingKind::Time};

// A chip of the popover: its row and the setting's byte (the absent byte for "Default").
struct SettingChoice {
  SettingKind kind = SettingKind::Currency;
  std::uint8_t value = 0;
  friend bool operator==(const SettingChoice&, const SettingChoice&) = default;
};

// A sheet-tab menu entry or colour swatch: the entry's kind, and for a Colour swatch its colour
// index (none for the swatch that clears the colour).
using TabMenuCommand = model::SheetTabMenuEntry;

}  // namespace tabrin::app
