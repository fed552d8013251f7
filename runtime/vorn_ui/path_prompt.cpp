/*
 * Provides a typed-path prompt that stands in when the desktop file chooser cannot be reached.
 * PromptHost takes waiting picks from the portal's queue one at a time, opens a PathPrompt for
 * each, routes input to it and hands its answer back to the pick. Inside the prompt, Tab runs
 * complete_path over the folder being typed, and Enter runs check_path, which expands the text and
 * validates it for opening or saving. When saving, replacing an existing file needs a second Enter
 * on the same text.
 */
#include "vorn_ui/path_prompt.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "common/utf8.hpp"

#include "vorn_ui/surface.hpp"

namespace vorn_ui::widget::path_prompt {
namespace {

namespace fs = std::filesystem;

// Folders with more entries than this are completed from their first entries only.
constexpr std::size_t kMaxListed = 20'000;
// Completion lists at most this many candidate names in the message line; any further names are
// only counted.
constexpr std::size_t kMaxCandidatesShown = 8;

// The field starts with the home folder in it, so a path typed over it arrives as
// "/home/me//tmp/a.csv" or "/home/me/~/a.csv": as in other path prompts, "//" starts again at the
// root and "/~/" at the home folder.
std::string_view restarted(std::string_view typed) {
  // Only the last restart counts. Worked example: in "/home/me//tmp/a.csv" the "//" is at index 8,
  // so dropping nine characters leaves "/tmp/a.csv". The "/~/" check then runs on what remains, so
  // "/a/~/b" becomes "~/b" for expand to resolve.
  if (const auto at = typed.rfind("//"); at != std::string_view::npos) typed.remove_prefix(at + 1);
  if (const auto at = typed.rfind("/~/"); at != std::string_view::npos) typed.remove_prefix(at + 1);
  return typed;
}

// Resolves typed text to a path: "~" and "~/..." go under home, absolute paths stand as typed, and
// anything else is joined onto base. No normalisation is done, so ".." and "." stay in the result.
fs::path expand(std::string_view typed, const fs::path& base, const fs::path& home) {
  typed = restarted(typed);
  if (typed == "~") return home;
  if (typed.starts_with("~/")) return home / std::string(typed.substr(2));
  fs::path p{std::string(typed)};
  if (p.is_absolute()) return p;
  return base / p;
}

// The longest common start of two texts, cut back to a whole UTF-8 character.
std::string common_start(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return std::string(a.substr(0, common::utf8_char_start(a, n)));
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

PathCompletion complete_path(std::string_view typed, const fs::path& base, const fs::path& home) {
  // A lone "~" becomes "~/" without listing anything, so the next Tab lists the home folder.
  if (typed == "~") return {"~/", {}};
  const std::size_t slash = typed.rfind('/');
  const std::string folder_part = slash == std::string_view::npos ? "" : std::string(typed.substr(0, slash + 1));
  const std::string_view start = slash == std::string_view::npos ? typed : typed.substr(slash + 1);
  const fs::path folder = expand(folder_part.empty() ? "." : folder_part, base, home);

  std::vector<std::string> names;
  std::error_code ec;
  // Listing errors end the loop quietly, so an unreadable folder yields no names and the text
  // comes back unchanged.
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (std::size_t listed = 0; !ec && it != fs::directory_iterator() && listed < kMaxListed; it.increment(ec), ++listed) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(start)) continue;
    // An empty start does not begin with a dot, so hidden names appear only once a dot has been
    // typed.
    if (name.starts_with('.') && !start.starts_with('.')) continue;  // hidden unless asked for
    std::error_code kind;
    // The trailing slash lets a unique folder match be descended into by the next Tab. If the kind
    // cannot be read, the name is kept without it.
    if (it->is_directory(kind)) name += '/';
    names.push_back(std::move(name));
  }
  if (names.empty()) return {std::string(typed), {}};
  std::sort(names.begin(), names.end());
  if (names.size() == 1) return {folder_part + names.front(), {}};
  std::string shared = names.front();
  // Worked example: typed "docs/re" matching "report1.csv" and "reports/" yields "docs/report",
  // with both names as candidates.
  for (const auto& n : names) shared = common_start(shared, n);
  return {folder_part + shared, std::move(names)};
}

std::expected<fs::path, std::string> check_path(std::string_view typed, bool saving, const fs::path& base,
                                                const fs::path& home) {
  if (blank(typed)) return std::unexpected(std::string(saving ? "Type the path to save to" : "Type the path of a file"));
  const fs::path path = expand(typed, base, home);
  const std::string shown = path.string();
  std::error_code ec;
  // A failed status leaves st reporting no file, so a missing target is refused when opening but
  // accepted when saving.
  const fs::file_status st = fs::status(path, ec);
  if (saving) {
    // A trailing slash is refused even when nothing exists there, because the text names a folder.
    if (typed.ends_with('/') || fs::is_directory(st))
      return std::unexpected(fmt::format("{} is a folder; add a file name to it", shown));
    const fs::path folder = path.parent_path();
    std::error_code fec;
    const fs::file_status fst = fs::status(folder, fec);
    if (!fs::exists(fst)) return std::unexpected(fmt::format("There is no folder {}", folder.string()));
    if (!fs::is_directory(fst)) return std::unexpected(fmt::format("{} is not a folder", folder.string()));
    if (fs::exists(st) && !fs::is_regular_file(st))
      return std::unexpected(fmt::format("{} is not a regular file", shown));
    return path;
  }
  if (!fs::exists(st)) return std::unexpected(fmt::format("There is no file {}", shown));
  if (fs::is_directory(st)) return std::unexpected(fmt::format("{} is a folder; choose a file in it", shown));
  if (!fs::is_regular_file(st)) return std::unexpected(fmt::format("{} is not a regular file", shown));
  return path;
}

PathPrompt::PathPrompt(portal::PickRequest request, std::string reason, fs::path base, fs::path home)
    : request_(std::move(request)), reason_(std::move(reason)), base_(std::move(base)), home_(std::move(home)) {
  // The field opens as base with a trailing slash, plus the suggested name when saving; a fresh
  // path typed after it relies on restarted.
  std::string start = base_.string();
  if (!start.ends_with('/')) start += '/';
  if (request_.saving() && request_.suggested_name()) start += *request_.suggested_name();
  field_.set_text(std::move(start));
}

void PathPrompt::set_text(std::string text) {
  field_.set_text(std::move(text));
  confirm_replace_.reset();
  message_.clear();
}

// Worked example: a filter labelled "Images" with patterns "*.png" and "*.jpg" becomes "Images
// (*.png, *.jpg)". Several filters are joined by a separator, and a filter without patterns shows
// only its label.
std::string PathPrompt::filters_text() const {
  std::string out;
  for (const auto& f : request_.filters()) {
    if (!out.empty()) out += " \xC2\xB7 ";
    out += f.label();
    std::string globs;
    for (const auto& g : f.patterns()) globs += (globs.empty() ? "" : ", ") + g;
    if (!globs.empty()) out += " (" + globs + ")";
  }
  return out;
}

void PathPrompt::complete() {
  PathCompletion done = complete_path(field_.text(), base_, home_);
  if (done.text != field_.text()) {
    field_.set_text(done.text);
    confirm_replace_.reset();
  }
  message_is_error_ = false;
  if (done.candidates.empty()) {
    message_.clear();
    return;
  }
  message_.clear();
  // Worked example: eleven candidates show the first eight, separated by three spaces, then a
  // count of 3 more.
  for (std::size_t i = 0; i < done.candidates.size() && i < kMaxCandidatesShown; ++i)
    message_ += (i ? "   " : "") + done.candidates[i];
  if (done.candidates.size() > kMaxCandidatesShown)
    message_ += fmt::format("   \xE2\x80\xA6 {} more", done.candidates.size() - kMaxCandidatesShown);
}

void PathPrompt::submit() {
  auto checked = check_path(field_.text(), request_.saving(), base_, home_);
  if (!checked) {
    message_ = std::move(checked.error());
    message_is_error_ = true;
    confirm_replace_.reset();
    return;
  }
  std::error_code ec;
  // Replacing an existing file takes two Enters on the same text: the first stores the text in
  // confirm_replace_ and warns, and the second finds it equal and goes on. Editing, completing or
  // a refused submit resets confirm_replace_, so a changed path asks again.
  if (request_.saving() && fs::exists(*checked, ec) && confirm_replace_ != field_.text()) {
    confirm_replace_ = field_.text();
    message_ = fmt::format("{} already exists; press Enter again to replace it", checked->string());
    message_is_error_ = true;
    return;
  }
  answer_ = portal::answer::Chosen{std::move(*checked)};
}

void PathPrompt::cancel() { answer_ = portal::answer::Cancelled{}; }

// Returns true for every event, so nothing reaches the window beneath while the prompt is open.
// Key releases and non-key events are swallowed unhandled.
bool PathPrompt::handle_event(const Event& event, Modifiers mods) {
  const auto* key = std::get_if<KeyEvent>(&event);
  if (!key || key->state != KeyState::Pressed) return true;
  if (const NamedKey* named = key->named(); named && *named == NamedKey::Tab) {
    complete();
    return true;
  }
  const std::string before = field_.text();
  switch (field_.handle_key(*key, mods)) {
    case detail::FieldEditor::KeyResult::Enter: submit(); break;
    case detail::FieldEditor::KeyResult::Escape: cancel(); break;
    default:
      if (field_.text() != before) {
        confirm_replace_.reset();
        message_.clear();
      }
      break;
  }
  return true;
}

void PathPrompt::draw(Scene& scene, const TextRenderer& text, const Theme& theme, Size window) {
  const Colors& c = theme.colors;
  chrome::shell::fill_scrim(scene, c, Rect{0, 0, window.width, window.height});
  // Width is at most kWidth, leaves a 32 margin, and is never below 200. Worked example: a
  // 400-wide window gives min(kWidth, 368).
  const double width = std::min(kWidth, std::max(window.width - 32.0, 200.0));
  const double height = 196.0;
  const double left = (window.width - width) / 2;
  // Worked example: a 600-high window puts the top at max(16, 150 - 98) = 52, so the panel centres
  // on the upper quarter.
  const double top = std::max(16.0, window.height / 4 - height / 2);
  const Rect rect{left, top, left + width, top + height};
  RoundedRect panel{rect, 10.0};
  chrome::shell::panel_shadow(scene, c, panel);
  scene.fill_rounded_rect(panel, chrome::shell::panel_ground(c));
  scene.stroke_rounded_rect(RoundedRect{rect.inset(0.5), 9.5}, chrome::shell::panel_border(c), StrokeStyle{1.0, {}, 4.0});
  const Rect inner = rect.inset(14.0);
  scene.push_clip(rect);
  const double room = inner.width();
  text.draw_text_weighted(scene, text.elide_to_width_weighted(request_.title(), 15.0f, 600, room),
                          Point{inner.left, inner.top}, 15.0f, 600, c.text);
  const std::string why = "The desktop file chooser is not available; type a path.";
  text.draw_text(scene, text.elide_to_width_weighted(why, 12.0f, 400, room), Point{inner.left, inner.top + 24}, 12.0f,
                 c.muted_text);
  const Rect field{inner.left, inner.top + 46, inner.right, inner.top + 84};
  field_.draw(scene, text, theme, field, true);
  const std::string filters = filters_text();
  if (!filters.empty())
    text.draw_text(scene, text.elide_to_width_weighted("Files: " + filters, 12.0f, 400, room),
                   Point{inner.left, field.bottom + 8}, 12.0f, c.muted_text);
  if (!message_.empty())
    text.draw_text(scene, text.elide_to_width_weighted(message_, 13.0f, 400, room), Point{inner.left, field.bottom + 30},
                   13.0f, message_is_error_ ? c.error_text : c.text);
  const std::string hint = fmt::format("Tab completes \xC2\xB7 Enter to {} \xC2\xB7 Esc to cancel",
                                       request_.accept_label().empty() ? "choose" : request_.accept_label());
  text.draw_text(scene, text.elide_to_width_weighted(hint, 12.0f, 400, room), Point{inner.left, inner.bottom - 16},
                 12.0f, c.muted_text);
  scene.pop_layer();
}

PromptHost::PromptHost() { portal::set_prompt_fallback(true); }

PromptHost::~PromptHost() {
  // Turning the fallback off first cancels any picks still queued, so none is left waiting for a
  // host that no longer exists.
  portal::set_prompt_fallback(false);
  prompt_.reset();
  waiting_.reset();  // answers Cancelled
}

// Returns whether a prompt closed or opened, so the caller knows to redraw. A finished prompt is
// handed back first, so the next queued pick can open in the same call.
bool PromptHost::poll() {
  bool changed = false;
  if (prompt_ && waiting_) {
    if (auto answer = prompt_->take_answer()) {
      waiting_->answer(std::move(*answer));
      waiting_.reset();
      prompt_.reset();
      changed = true;
    }
  }
  if (!prompt_) {
    if (auto next = portal::take_waiting_pick()) {
      const char* home_env = std::getenv("HOME");
      std::error_code ec;
      // HOME is used only when it is an absolute path; otherwise the current folder is used, or an
      // empty path if that also fails. This folder serves as both base and home.
      fs::path home = home_env && *home_env == '/' ? fs::path(home_env) : fs::current_path(ec);
      prompt_.emplace(next->request(), next->reason(), home, home);
      waiting_ = std::move(next);
      changed = true;
    }
  }
  return changed;
}

bool PromptHost::handle_event(const Event& event, Modifiers mods) {
  // With no prompt open, the event is left for the rest of the window; otherwise it is consumed
  // whatever the prompt did with it.
  if (!prompt_) return false;
  prompt_->handle_event(event, mods);
  return true;
}

void PromptHost::draw(Scene& scene, const TextRenderer& text, const Theme& theme, Size window) {
  if (prompt_) prompt_->draw(scene, text, theme, window);
}

}  // namespace vorn_ui::widget::path_prompt
