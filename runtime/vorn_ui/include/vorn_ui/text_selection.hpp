// The clipboard. With a window the system clipboard (through SDL); without one, and always in
// screenshot mode, a clipboard local to the process, so that copy and paste still work.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn_ui::text_selection {

// Puts text on the clipboard; false when the system refused it.
bool clipboard_copy(std::string_view text);
// The clipboard's text; nothing when it is empty or holds no text.
std::optional<std::string> clipboard_paste();

// Forces the process-local clipboard on or off (screenshot mode turns it on).
void use_local_clipboard(bool local);

}  // namespace vorn_ui::text_selection
