/*
 * Supplies fixed presentation data for sheet tabs: the labels of the tab menu entries, a tab
 * colour palette that repeats, and the rule for which characters a sheet name may contain.
 */
#include "model/sheet_tab.hpp"

#include "model/text.hpp"

namespace tabrin::model {

std::string_view sheet_tab_menu_label(const SheetTabMenuEntry& entry) {
  switch (entry.kind) {
    case SheetTabMenuKind::Rename:
      return "Rename";
    case SheetTabMenuKind::Duplicate:
      return "Duplicate";
    case SheetTabMenuKind::InsertSheet:
      return "Insert sheet";
    case SheetTabMenuKind::MoveLeft:
      return "Move left";
    case SheetTabMenuKind::MoveRight:
      return "Move right";
    case SheetTabMenuKind::Delete:
      return "Delete";
    case SheetTabMenuKind::Colour:
      return "Colour";
  }
  // Reached only for a kind outside the listed enumerators.
  return "";
}

std::array<float, 4> tab_color(std::uint32_t index) {
  static constexpr std::array<std::array<std::uint8_t, 3>, tab_color_count> palette{{
      {0xe2, 0x5b, 0x5b},
      {0xe0, 0x8a, 0x2a},
      {0x3f, 0xbb, 0x53},
      {0x54, 0x9b, 0xf5},
      {0xb1, 0x6c, 0xf0},
      {0xe2, 0x63, 0xb0},
  }};
  // The modulo makes any index valid by wrapping around the palette, so index tab_color_count maps
  // back to the first entry.
  const auto& rgb = palette[index % tab_color_count];
  constexpr float unit = 1.0f / 255.0f;
  // Channels scale from 0..255 to 0..1 floats, with alpha at full opacity.
  return {rgb[0] * unit, rgb[1] * unit, rgb[2] * unit, 1.0f};
}

bool sheet_name_char_allowed(char32_t cp) {
  // Refuses C0 controls, DEL and the C1 controls up to U+009F.
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  // Every Unicode white space, the ordinary space included, is refused as well.
  return !is_unicode_space(cp);
}

}  // namespace tabrin::model
