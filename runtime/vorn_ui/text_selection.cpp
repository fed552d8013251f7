/*
 * Copies to and pastes from SDL's system clipboard whenever video is initialised and local mode is
 * off; otherwise a string kept in this process, guarded by a mutex, stands in for it. Both ways
 * report empty text on paste as nothing.
 */
#include "vorn_ui/text_selection.hpp"

#include <SDL.h>

#include <atomic>
#include <mutex>

namespace vorn_ui::text_selection {
namespace {

// Set by use_local_clipboard; when true the system clipboard is never touched.
std::atomic<bool> g_force_local{false};
std::mutex g_mutex;
// Empty until the first local copy, so a paste before then returns nothing.
std::optional<std::string> g_local;

bool system_clipboard_available() {
  return !g_force_local.load() && SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

}  // namespace

void use_local_clipboard(bool local) { g_force_local.store(local); }

bool clipboard_copy(std::string_view text) {
  if (system_clipboard_available()) return SDL_SetClipboardText(std::string(text).c_str()) == 0;
  std::lock_guard lock(g_mutex);
  g_local = std::string(text);
  return true;
}

std::optional<std::string> clipboard_paste() {
  if (system_clipboard_available()) {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* raw = SDL_GetClipboardText();
    if (!raw) return std::nullopt;
    std::string text(raw);
    SDL_free(raw);
    if (text.empty()) return std::nullopt;
    return text;
  }
  std::lock_guard lock(g_mutex);
  // An empty local copy counts as nothing, as an empty system clipboard does above.
  if (g_local && g_local->empty()) return std::nullopt;
  return g_local;
}

}  // namespace vorn_ui::text_selection
