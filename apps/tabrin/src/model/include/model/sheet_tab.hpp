// Sheet-tab menu labels, tab colours and the name box's character filter: small lookups the
// shell uses around the sheet tabs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tabrin::model {

enum class SheetTabMenuKind : std::uint8_t {
  Rename,
  Duplicate,
  InsertSheet,
  MoveLeft,
  MoveRight,
  Delete,
  Colour
};

struct SheetTabMenuEntry {
  SheetTabMenuKind kind = SheetTabMenuKind::Rename;
  std::optional<std::uint32_t> colour;  // the colour index of a Colour entry, when it has one
  friend bool operator==(const SheetTabMenuEntry&, const SheetTabMenuEntry&) = default;
};

std::string_view sheet_tab_menu_label(const SheetTabMenuEntry& entry);

inline constexpr std::uint32_t tab_color_count = 6;

// Red, green, blue and alpha in 0 to 1; indices beyond the palette wrap around.
std::array<float, 4> tab_color(std::uint32_t index);

// Whether the name box accepts a typed character: no white space, no C0 controls, no
// U+007F to U+009F.
bool sheet_name_char_allowed(char32_t cp);

}  // namespace tabrin::model
