#include "vorn_ui/command_palette.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "vorn_ui/surface.hpp"

namespace vorn_ui::widget::command_palette {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every word of the query occurs in the entry's label or detail, ignoring ASCII case.
bool matches(const CommandEntry& e, std::string_view query) {
  std::string hay = ascii_lower(e.label + " " + e.detail);
  std::istringstream words{ascii_lower(query)};
  for (std::string w; words >> w;)
    if (hay.find(w) == std::string::npos) return false;
  return true;
}

}  // namespace

CommandEntry CommandEntry::from_flat_action(const vorn_actions::resource::FlatAction& flat) {
  CommandEntry e;
  e.label = flat.spec.label;
  e.detail = flat.resource.label;
  e.address = flat.address;
  e.resource = flat.resource;
  e.kind = flat.spec.operation_kind;
  e.destructive = flat.spec.is_destructive;
  e.input = flat.spec.input;
  if (auto* prompt = std::get_if<vorn_actions::TextPromptInput>(&e.input)) {
    if (!prompt->handler) prompt->handler = flat.spec.handler;
    e.argument = ArgumentRecord{prompt->label, prompt->placeholder, {}};
  }
  return e;
}

CommandEntry& CommandEntry::set_argument_text(std::string text) {
  if (!argument) argument = ArgumentRecord{};
  argument->text = std::move(text);
  return *this;
}

void CommandPalette::open() {
  open_ = true;
  prompt_.reset();
  query_.set_text({});
  refilter();
}

void CommandPalette::open_action_argument(CommandEntry entry, std::string initial) {
  open_ = true;
  query_.set_text({});
  refilter();
  entry.set_argument_text(std::move(initial));
  Prompt p{std::move(entry), {}};
  p.field.set_text(p.entry.argument->text);
  prompt_ = std::move(p);
}

void CommandPalette::close() {
  open_ = false;
  prompt_.reset();
}

void CommandPalette::clear() {
  entries_.clear();
  prompt_.reset();
  query_.set_text({});
  refilter();
}

void CommandPalette::push(CommandEntry entry) {
  entries_.push_back(std::move(entry));
  refilter();
}

void CommandPalette::refilter() {
  matches_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (matches(entries_[i], query_.text())) matches_.push_back(i);
  cursor_ = 0;
  first_row_ = 0;
}

std::vector<const CommandEntry*> CommandPalette::visible_entries() const {
  std::vector<const CommandEntry*> out;
  for (std::size_t i : matches_) out.push_back(&entries_[i]);
  return out;
}

void CommandPalette::set_cursor(std::size_t row) {
  if (matches_.empty()) return;
  cursor_ = std::min(row, matches_.size() - 1);
  if (cursor_ < first_row_) first_row_ = cursor_;
  if (cursor_ >= first_row_ + kVisibleRows) first_row_ = cursor_ + 1 - kVisibleRows;
}

std::optional<std::size_t> CommandPalette::row_at(Point point) const {
  if (!open_ || prompt_ || !drawn_.contains(point)) return std::nullopt;
  double top = drawn_.top + kPad + kFieldHeight + kPad;
  if (point.y < top) return std::nullopt;
  auto row = first_row_ + static_cast<std::size_t>((point.y - top) / kRowHeight);
  if (row >= matches_.size() || row >= first_row_ + kVisibleRows) return std::nullopt;
  return row;
}

void CommandPalette::activate_selected() {
  if (!open_) return;
  if (prompt_) {
    submit_prompt();
    return;
  }
  if (cursor_ >= matches_.size()) return;
  const CommandEntry& e = entries_[matches_[cursor_]];
  if (const auto* fixed = std::get_if<vorn_actions::FixedInput>(&e.input)) {
    request_ = PaletteRequest{e.label, e.address, e.resource, e.kind, fixed->payload(), std::nullopt};
    close();
    return;
  }
  Prompt p{e, {}};
  p.field.set_text(e.argument ? e.argument->text : std::string());
  prompt_ = std::move(p);
}

void CommandPalette::submit_prompt() {
  const CommandEntry& e = prompt_->entry;
  const auto* input = std::get_if<vorn_actions::TextPromptInput>(&e.input);
  if (!input) {  // a prefilled fixed entry: nothing to ask
    if (const auto* fixed = std::get_if<vorn_actions::FixedInput>(&e.input)) {
      request_ = PaletteRequest{e.label, e.address, e.resource, e.kind, fixed->payload(), std::nullopt};
      close();
    }
    return;
  }
  const vorn_actions::ActionHandler* handler = input->handler ? &input->handler : nullptr;
  const std::string& text = prompt_->field.text();
  if (!handler || (text.empty() && !input->optional)) return;  // keep asking
  vorn_actions::ActionArgs args;
  std::optional<std::string> argument;
  if (!text.empty()) {
    args.set(input->param, text);
    argument = text;
  }
  request_ = PaletteRequest{e.label, e.address, e.resource, e.kind, (*handler)(args), argument};
  close();
}

std::optional<PaletteRequest> CommandPalette::take_request() { return std::exchange(request_, std::nullopt); }

bool CommandPalette::handle_event(const Event& event, Modifiers mods) {
  if (!open_) return false;
  const auto* key = std::get_if<KeyEvent>(&event);
  if (!key) return false;
  if (const NamedKey* named = key->named()) {
    switch (*named) {
      case NamedKey::Enter: activate_selected(); return true;
      case NamedKey::Escape:
        if (prompt_)
          prompt_.reset();
        else
          close();
        return true;
      case NamedKey::ArrowDown:
      case NamedKey::Tab:
        if (!prompt_ && !matches_.empty()) set_cursor(cursor_ + 1 < matches_.size() ? cursor_ + 1 : 0);
        return true;
      case NamedKey::ArrowUp:
        if (!prompt_ && !matches_.empty()) set_cursor(cursor_ > 0 ? cursor_ - 1 : matches_.size() - 1);
        return true;
      case NamedKey::PageDown:
        if (!prompt_) set_cursor(cursor_ + kVisibleRows);
        return true;
      case NamedKey::PageUp:
        if (!prompt_) set_cursor(cursor_ > kVisibleRows ? cursor_ - kVisibleRows : 0);
        return true;
      default: break;
    }
  }
  detail::FieldEditor& field = prompt_ ? prompt_->field : query_;
  std::string before = field.text();
  auto result = field.handle_key(*key, mods);
  if (!prompt_ && field.text() != before) refilter();
  return result != detail::FieldEditor::KeyResult::Ignored;
}

Size CommandPalette::desired_size() const {
  if (prompt_) return Size{kWidth, kPad + 24 + kFieldHeight + 24 + kPad};
  std::size_t rows = std::clamp<std::size_t>(matches_.size(), 1, kVisibleRows);
  return Size{kWidth, kPad + kFieldHeight + kPad + static_cast<double>(rows) * kRowHeight + kPad};
}

void CommandPalette::draw(Scene& scene, const TextRenderer& text, const Theme& theme, Rect rect) {
  drawn_ = rect;
  if (!open_) return;
  const Colors& c = theme.colors;
  RoundedRect panel{rect, 10.0};
  chrome::shell::panel_shadow(scene, c, panel);
  scene.fill_rounded_rect(panel, chrome::shell::panel_ground(c));
  scene.stroke_rounded_rect(RoundedRect{rect.inset(0.5), 9.5}, chrome::shell::panel_border(c),
                            StrokeStyle{1.0, {}, 4.0});
  Rect inner = rect.inset(kPad);
  scene.push_clip(rect);

  if (prompt_) {
    const CommandEntry& e = prompt_->entry;
    std::string title = e.argument && !e.argument->label.empty() ? e.label + " \xE2\x80\x94 " + e.argument->label : e.label;
    text.draw_text_weighted(scene, text.elide_to_width_weighted(title, 13.0f, 600, inner.width() - 8),
                            Point{inner.left + 4, inner.top + 2}, 13.0f, 600, c.text);
    Rect field{inner.left, inner.top + 24, inner.right, inner.top + 24 + kFieldHeight};
    prompt_->field.draw(scene, text, theme, field, true);
    if (prompt_->field.text().empty() && e.argument && !e.argument->placeholder.empty())
      text.draw_text(scene, e.argument->placeholder, Point{field.left + 6, field.top + (kFieldHeight - 17.5) / 2}, 14.0f,
                     c.muted_text);
    text.draw_text(scene, "Enter to run \xC2\xB7 Esc to go back", Point{inner.left + 4, field.bottom + 4}, 12.0f,
                   c.muted_text);
    scene.pop_layer();
    return;
  }

  Rect field{inner.left, inner.top, inner.right, inner.top + kFieldHeight};
  query_.draw(scene, text, theme, field, true);
  if (query_.text().empty())
    text.draw_text(scene, "Type a command", Point{field.left + 6, field.top + (kFieldHeight - 17.5) / 2}, 14.0f,
                   c.muted_text);
  double top = field.bottom + kPad;
  if (matches_.empty()) {
    text.draw_text(scene, "No matching commands", Point{inner.left + 12, top + (kRowHeight - 17.5) / 2}, 14.0f,
                   c.muted_text);
  }
  for (std::size_t row = first_row_; row < matches_.size() && row < first_row_ + kVisibleRows; ++row) {
    const CommandEntry& e = entries_[matches_[row]];
    Rect r{inner.left, top, inner.right, top + kRowHeight};
    if (row == cursor_) scene.fill_rounded_rect(RoundedRect{r, 6.0}, chrome::shell::selection_tier(c));
    double detail_width = e.detail.empty() ? 0.0 : std::min(text.measure(e.detail, 12.0f).width, r.width() * 0.4);
    std::string detail = text.elide_to_width_weighted(e.detail, 12.0f, 400, detail_width);
    double label_room = r.width() - 24 - (detail.empty() ? 0.0 : detail_width + 16);
    std::string label = text.elide_to_width_weighted(e.label, 14.0f, 400, label_room);
    text.draw_text(scene, label, Point{r.left + 12, r.top + (kRowHeight - 17.5) / 2}, 14.0f,
                   e.destructive ? c.error_text : c.text);
    if (!detail.empty())
      text.draw_text(scene, detail, Point{r.right - 12 - detail_width, r.top + (kRowHeight - 15.0) / 2}, 12.0f,
                     c.muted_text);
    top += kRowHeight;
  }
  scene.pop_layer();
}

std::vector<controls::ControlBinding> CommandPalette::control_action_bindings() const {
  std::vector<controls::ControlBinding> out;
  if (!open_ || prompt_) return out;
  for (std::size_t row = 0; row < matches_.size(); ++row)
    out.push_back({"vorn.palette.row:" + std::to_string(row), entries_[matches_[row]].address.encode()});
  return out;
}

}  // namespace vorn_ui::widget::command_palette
