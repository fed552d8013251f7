/*
 * A keyboard-driven command list. Entries pushed by the owner are filtered by the query field into
 * matches_, and search hits from an optional background worker follow them as captioned groups.
 * rows_ flattens both into the one list that the cursor, drawing, pointer lookup and control
 * bindings all index. Choosing a row does one of three things: it records a PaletteRequest for
 * take_request and closes, it asks once more for entries that carry a confirmation, or it switches
 * to a prompt that edits one text argument. A change of query is followed by refilter and then
 * requery so rows and hits stay consistent, and finished searches only arrive through poll_search.
 */
#include "vorn_ui/command_palette.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include "vorn_ui/surface.hpp"

namespace vorn_ui::widget::command_palette {
namespace {

// Each byte goes through unsigned char so bytes above 127 never reach tolower as negative values;
// multi-byte UTF-8 passes through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every word of the query occurs in the entry's label or detail, ignoring ASCII case.
bool matches(const CommandEntry& e, std::string_view query) {
  // The space keeps the label's last word from running into the detail's first. Words match as
  // substrings, so "del file" matches label "Delete" with detail "file.txt". An empty or all-blank
  // query yields no words, so every entry matches.
  std::string hay = ascii_lower(e.label + " " + e.detail);
  std::istringstream words{ascii_lower(query)};
  for (std::string w; words >> w;)
    if (hay.find(w) == std::string::npos) return false;
  return true;
}

}  // namespace

// Copies the spec and resource into a fresh entry. For a text prompt, it lends the spec's handler
// when the prompt has none and seeds an argument record with the prompt's label and placeholder
// and empty text.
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
  // What cannot be taken back is never run by a single keystroke; the owner may say more precisely
  // what goes.
  if (e.destructive) e.confirm = "Press Enter again to run \"" + e.label + "\"";
  return e;
}

// Creates an empty argument record when there is none, so text can be set on any entry; returns
// the entry for chaining.
CommandEntry& CommandEntry::set_argument_text(std::string text) {
  if (!argument) argument = ArgumentRecord{};
  argument->text = std::move(text);
  return *this;
}

// Non-null only while the list (not a prompt) is open and confirming_ still names an existing
// entry that has confirmation text; handle_event, desired_size and draw all treat null as nothing
// pending.
const std::string* CommandPalette::pending_confirmation() const {
  if (!open_ || prompt_ || !confirming_ || *confirming_ >= entries_.size()) return nullptr;
  const auto& confirm = entries_[*confirming_].confirm;
  return confirm ? &*confirm : nullptr;
}

// Starts from an empty query, so every entry matches, and asks the search worker about the empty
// query.
void CommandPalette::open() {
  open_ = true;
  prompt_.reset();
  confirming_.reset();
  query_.set_text({});
  refilter();
  requery();
}

// Opens straight into the prompt for the given entry, with the list beneath reset as open() would
// reset it.
void CommandPalette::open_action_argument(CommandEntry entry, std::string initial) {
  open_ = true;
  confirming_.reset();
  query_.set_text({});
  refilter();
  requery();
  // This creates the argument record if absent, so the dereference of argument below always has a
  // value.
  entry.set_argument_text(std::move(initial));
  Prompt p{std::move(entry), {}};
  p.field.set_text(p.entry.argument->text);
  prompt_ = std::move(p);
}

// Cancels any search and drops its hits, but keeps entries_, matches_ and the query text; the next
// open() clears the query.
void CommandPalette::close() {
  open_ = false;
  prompt_.reset();
  confirming_.reset();
  if (search_) search_->cancel();
  hits_.clear();
  rebuild_rows();
}

// Removes every entry but keeps the open state; when open, requery then asks again with the empty
// query.
void CommandPalette::clear() {
  entries_.clear();
  prompt_.reset();
  confirming_.reset();
  query_.set_text({});
  refilter();
  requery();
}

// Each push refilters, which sends the cursor back to the first selectable row and the scroll to
// the top.
void CommandPalette::push(CommandEntry entry) {
  entries_.push_back(std::move(entry));
  refilter();
}

void CommandPalette::set_search_providers(std::vector<std::unique_ptr<search::SearchProvider>> providers) {
  // The worker is created on first use; the requery below lets the new providers see the current
  // query at once.
  if (!search_) search_ = std::make_unique<search::SearchWorker>();
  search_->set_providers(std::move(providers));
  requery();
}

// Recomputes which entries match the current query and rebuilds rows, putting the cursor on the
// first selectable row (0 when none) and scrolling to the top. Any pending confirmation is
// dropped, since the list under it changes.
void CommandPalette::refilter() {
  confirming_.reset();
  matches_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (matches(entries_[i], query_.text())) matches_.push_back(i);
  rebuild_rows();
  cursor_ = next_selectable(0, 1, false).value_or(0);
  first_row_ = 0;
}

// The hits shown belong to the query they were found for: a new query drops them at once and
// asks again.
void CommandPalette::requery() {
  if (!hits_.empty()) {
    hits_.clear();
    rebuild_rows();
    // Only a cursor that pointed past the shortened list is moved; one on a command row stays put.
    if (cursor_ >= rows_.size()) cursor_ = next_selectable(0, 1, false).value_or(0);
  }
  // Without a worker there is nothing to ask; a closed palette cancels any search in flight rather
  // than starting one.
  if (!search_) return;
  if (open_)
    search_->query(query_.text());
  else
    search_->cancel();
}

// Commands come first, one row each, with entry indexing matches_. Then each hit group gets a
// caption row followed by its hits, with entry as the group index and hit as the position inside
// it. Example: 2 matches and one group of 3 hits give Command0, Command1, Group0, Hit0/0, Hit0/1,
// Hit0/2, six rows in all.
void CommandPalette::rebuild_rows() {
  rows_.clear();
  for (std::size_t i = 0; i < matches_.size(); ++i) rows_.push_back({PaletteRow::Kind::Command, i, 0});
  for (std::size_t g = 0; g < hits_.size(); ++g) {
    rows_.push_back({PaletteRow::Kind::Group, g, 0});
    for (std::size_t h = 0; h < hits_[g].hits.size(); ++h) rows_.push_back({PaletteRow::Kind::Hit, g, h});
  }
  // A scroll offset past the new end returns to the top; placing the cursor is left to each
  // caller.
  if (first_row_ >= rows_.size()) first_row_ = 0;
}

// Returns true only when an answer was taken and hits_ replaced, which tells the caller the
// palette changed.
bool CommandPalette::poll_search() {
  if (!search_) return false;
  auto answer = search_->take_answer();
  if (!answer) return false;
  // Read before the rebuild, while rows_ still has the old length.
  const bool on_row = cursor_ < rows_.size();
  hits_ = std::move(answer->groups);
  rebuild_rows();
  // The cursor stays on its command; with none, it goes to the first hit.
  if (!on_row) cursor_ = next_selectable(0, 1, false).value_or(0);
  return true;
}

// False when closed or when no worker exists.
bool CommandPalette::search_pending() const { return open_ && search_ && search_->pending(); }

// Caption rows and indices past the end are never selectable.
bool CommandPalette::selectable(std::size_t row) const {
  return row < rows_.size() && rows_[row].kind != PaletteRow::Kind::Group;
}

// Steps from row in the direction of step's sign and returns the first selectable row. Example:
// with rows Command, Group, Hit and start 1, step 1 gives 2 and step -1 gives 0. Without wrap,
// moving down stops at the end and moving up stops at row 0; with wrap, the walk continues from
// the other end.
std::optional<std::size_t> CommandPalette::next_selectable(std::size_t row, int step, bool wrap) const {
  const std::size_t n = rows_.size();
  if (n == 0) return std::nullopt;
  // At most n positions are tried, so with wrap and no selectable row the walk ends with nullopt
  // instead of cycling.
  for (std::size_t tried = 0; tried < n; ++tried) {
    if (row < n && selectable(row)) return row;
    if (step > 0) {
      if (row + 1 >= n) {
        if (!wrap) return std::nullopt;
        row = 0;
      } else {
        ++row;
      }
    } else {
      // A start at or past n going up moves to the last row even without wrap; only row 0 ends the
      // walk there.
      if (row == 0 || row >= n) {
        if (!wrap && row == 0) return std::nullopt;
        row = n - 1;
      } else {
        --row;
      }
    }
  }
  return std::nullopt;
}

// The pointers address entries_ and are valid only until the next push or clear, which can
// reallocate or empty it.
std::vector<const CommandEntry*> CommandPalette::visible_entries() const {
  std::vector<const CommandEntry*> out;
  for (std::size_t i : matches_) out.push_back(&entries_[i]);
  return out;
}

// Clamps the row, moves it off captions, and scrolls so the cursor is in view; does nothing while
// the list is empty.
void CommandPalette::set_cursor(std::size_t row) {
  if (rows_.empty()) return;
  row = std::min(row, rows_.size() - 1);
  // A caption is not a row one can choose: the nearest hit below it (or above, at the end).
  auto found = next_selectable(row, 1, false);
  if (!found) found = next_selectable(row, -1, false);
  if (!found) return;
  // A confirmation belongs to the row it was asked on.
  if (*found != cursor_) confirming_.reset();
  cursor_ = *found;
  // Scrolling up also shows a group caption directly above the cursor, so a group's first hit is
  // seen with its heading.
  if (cursor_ < first_row_) first_row_ = cursor_ > 0 && rows_[cursor_ - 1].kind == PaletteRow::Kind::Group ? cursor_ - 1 : cursor_;
  // Scrolling down puts the cursor on the last visible line; if kVisibleRows were 8, cursor 10
  // would give first_row_ 3.
  if (cursor_ >= first_row_ + kVisibleRows) first_row_ = cursor_ + 1 - kVisibleRows;
}

// Uses the rect from the last draw. Rows begin below the padding, query field and padding again,
// each kRowHeight tall, offset by the scroll. Null when closed, prompting, outside the panel,
// above the rows, past the visible window, or on a caption.
std::optional<std::size_t> CommandPalette::row_at(Point point) const {
  if (!open_ || prompt_ || !drawn_.contains(point)) return std::nullopt;
  double top = drawn_.top + kPad + kFieldHeight + kPad;
  if (point.y < top) return std::nullopt;
  auto row = first_row_ + static_cast<std::size_t>((point.y - top) / kRowHeight);
  if (row >= rows_.size() || row >= first_row_ + kVisibleRows || !selectable(row)) return std::nullopt;
  return row;
}

// While prompting, Enter submits the prompt. Otherwise the cursor's row is acted on, and nothing
// happens when it is not selectable.
void CommandPalette::activate_selected() {
  if (!open_) return;
  if (prompt_) {
    submit_prompt();
    return;
  }
  if (!selectable(cursor_)) return;
  const PaletteRow row = rows_[cursor_];
  // A hit becomes a View request for the address it names, with resolve set and the hit's title as
  // both label and resource label.
  if (row.kind == PaletteRow::Kind::Hit) {
    const search::SearchResult& hit = hits_[row.entry].hits[row.hit];
    auto address = hit.action_address();
    if (!address) return;  // a hit that names no action opens nothing
    PaletteRequest r;
    r.label = hit.title;
    r.resource = vorn_actions::ResourceRef{{}, address->resource_id, hit.title};
    r.address = std::move(*address);
    r.kind = vorn_actions::OperationKind::View;
    r.resolve = true;
    request_ = std::move(r);
    close();
    return;
  }
  // A command row stores its position in matches_; confirming_ keeps the entry index it maps to,
  // so the check survives row shifts.
  const std::size_t index = matches_[row.entry];
  const CommandEntry& e = entries_[index];
  if (const auto* fixed = std::get_if<vorn_actions::FixedInput>(&e.input)) {
    // The first choice of an entry with confirm text only records it; a second choice of the same
    // entry sends the request.
    if (e.confirm && confirming_ != index) {
      confirming_ = index;  // asks first; the next choice of this entry runs it
      return;
    }
    request_ = PaletteRequest{e.label, e.address, e.resource, e.kind, fixed->payload(), std::nullopt};
    close();
    return;
  }
  // Any other input kind opens the prompt, prefilled from the entry's argument text when it has
  // one.
  Prompt p{e, {}};
  p.field.set_text(e.argument ? e.argument->text : std::string());
  prompt_ = std::move(p);
}

// Called only while prompt_ holds a value.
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
  // The handler runs here: the field's text, when non-empty, becomes the input's parameter. The
  // handler's result becomes the request payload and the text its argument.
  vorn_actions::ActionArgs args;
  std::optional<std::string> argument;
  if (!text.empty()) {
    args.set(input->param, text);
    argument = text;
  }
  request_ = PaletteRequest{e.label, e.address, e.resource, e.kind, (*handler)(args), argument};
  close();
}

// Hands the pending request over once; later calls return nothing until another activation.
std::optional<PaletteRequest> CommandPalette::take_request() { return std::exchange(request_, std::nullopt); }

bool CommandPalette::handle_event(const Event& event, Modifiers mods) {
  if (!open_) return false;
  const auto* key = std::get_if<KeyEvent>(&event);
  if (!key) return false;
  // While a confirmation waits, only a fresh Enter press runs it; any other pressed key withdraws
  // it and is consumed, and releases go unhandled.
  if (pending_confirmation()) {
    if (key->state != KeyState::Pressed) return false;
    const NamedKey* named = key->named();
    if (named && *named == NamedKey::Enter) {
      // Holding Enter down is no second choice.
      if (!key->repeat) activate_selected();
      return true;
    }
    confirming_.reset();  // anything else takes the confirmation back, and does nothing more
    return true;
  }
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
        // Down and Tab start from the next row, or from 0 at the end, and wrap; set_cursor then
        // scrolls to the result.
        if (!prompt_ && !rows_.empty()) {
          if (auto next = next_selectable(cursor_ + 1 < rows_.size() ? cursor_ + 1 : 0, 1, true)) set_cursor(*next);
        }
        return true;
      case NamedKey::ArrowUp:
        if (!prompt_ && !rows_.empty()) {
          // Up starts from the previous row, or from the last at the top, and wraps the other way.
          if (auto next = next_selectable(cursor_ > 0 ? cursor_ - 1 : rows_.size() - 1, -1, true)) set_cursor(*next);
        }
        return true;
      case NamedKey::PageDown:
        // Relies on set_cursor clamping to the last row when this overshoots.
        if (!prompt_) set_cursor(cursor_ + kVisibleRows);
        return true;
      case NamedKey::PageUp:
        // Stops at row 0 rather than underflowing the unsigned index.
        if (!prompt_) set_cursor(cursor_ > kVisibleRows ? cursor_ - kVisibleRows : 0);
        return true;
      default: break;
    }
  }
  // Other keys edit the prompt field when prompting, else the query. Only a changed query
  // refilters and re-asks, so cursor moves within the text keep the selection.
  detail::FieldEditor& field = prompt_ ? prompt_->field : query_;
  std::string before = field.text();
  auto result = field.handle_key(*key, mods);
  if (!prompt_ && field.text() != before) {
    refilter();
    requery();
  }
  return result != detail::FieldEditor::KeyResult::Ignored;
}

// The prompt layout is padding, a 24-high title, the field, a 24-high hint line and padding. The
// list layout is the field plus 1 to kVisibleRows rows, so an empty list keeps a line for its
// empty-state text.
Size CommandPalette::desired_size() const {
  if (prompt_) return Size{kWidth, kPad + 24 + kFieldHeight + 24 + kPad};
  std::size_t rows = std::clamp<std::size_t>(rows_.size(), 1, kVisibleRows);
  // A pending confirmation is one more line under the rows.
  if (pending_confirmation()) ++rows;
  return Size{kWidth, kPad + kFieldHeight + kPad + static_cast<double>(rows) * kRowHeight + kPad};
}

void CommandPalette::draw(Scene& scene, const TextRenderer& text, const Theme& theme, Rect rect) {
  // Recorded even when closed, since row_at reads it.
  drawn_ = rect;
  if (!open_) return;
  const Colors& c = theme.colors;
  RoundedRect panel{rect, 10.0};
  chrome::shell::panel_shadow(scene, c, panel);
  scene.fill_rounded_rect(panel, chrome::shell::panel_ground(c));
  scene.stroke_rounded_rect(RoundedRect{rect.inset(0.5), 9.5}, chrome::shell::panel_border(c),
                            StrokeStyle{1.0, {}, 4.0});
  Rect inner = rect.inset(kPad);
  // The clip pushed here is popped at the end of both the prompt branch and the list branch.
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
  if (rows_.empty()) {
    // The searching text appears only for a non-empty query with a search still pending.
    const bool searching = search_pending() && !query_.text().empty();
    text.draw_text(scene, searching ? "Searching\xE2\x80\xA6" : "No matching commands",
                   Point{inner.left + 12, top + (kRowHeight - 17.5) / 2}, 14.0f, c.muted_text);
  }
  // Only the window from first_row_ to first_row_ + kVisibleRows is drawn.
  for (std::size_t row = first_row_; row < rows_.size() && row < first_row_ + kVisibleRows; ++row) {
    const PaletteRow& pr = rows_[row];
    Rect r{inner.left, top, inner.right, top + kRowHeight};
    top += kRowHeight;
    if (pr.kind == PaletteRow::Kind::Group) {
      const std::string caption = text.elide_to_width_weighted(hits_[pr.entry].provider, 12.0f, 600, r.width() - 24);
      text.draw_text_weighted(scene, caption, Point{r.left + 12, r.bottom - 20}, 12.0f, 600, c.muted_text);
      continue;
    }
    std::string label_text, detail_text;
    bool destructive = false;
    if (pr.kind == PaletteRow::Kind::Hit) {
      const search::SearchResult& hit = hits_[pr.entry].hits[pr.hit];
      label_text = hit.title;
      detail_text = hit.detail ? hit.group + " \xC2\xB7 " + *hit.detail : hit.group;
    } else {
      const CommandEntry& e = entries_[matches_[pr.entry]];
      label_text = e.label;
      detail_text = e.detail;
      destructive = e.destructive;
    }
    if (row == cursor_) scene.fill_rounded_rect(RoundedRect{r, 6.0}, chrome::shell::selection_tier(c));
    // The detail takes its measured width, capped at 40% of the row, and the label gets the rest
    // minus a 12 margin each side and a 16 gap. Example: a 400-wide row with a 200-wide detail
    // gives the detail 160 and the label 400 - 24 - 176 = 200.
    double detail_width = detail_text.empty() ? 0.0 : std::min(text.measure(detail_text, 12.0f).width, r.width() * 0.4);
    std::string detail = text.elide_to_width_weighted(detail_text, 12.0f, 400, detail_width);
    double label_room = r.width() - 24 - (detail.empty() ? 0.0 : detail_width + 16);
    std::string label = text.elide_to_width_weighted(label_text, 14.0f, 400, label_room);
    text.draw_text(scene, label, Point{r.left + 12, r.top + (kRowHeight - 17.5) / 2}, 14.0f,
                   destructive ? c.error_text : c.text);
    if (!detail.empty())
      text.draw_text(scene, detail, Point{r.right - 12 - detail_width, r.top + (kRowHeight - 15.0) / 2}, 12.0f,
                     c.muted_text);
  }
  if (const std::string* confirm = pending_confirmation()) {
    // The confirmation goes just below the same 1 to kVisibleRows row count that desired_size
    // reserved.
    const double below =
        field.bottom + kPad +
        static_cast<double>(std::clamp<std::size_t>(rows_.size(), 1, kVisibleRows)) * kRowHeight;
    text.draw_text_weighted(scene, text.elide_to_width_weighted(*confirm, 14.0f, 600, inner.width() - 24),
                            Point{inner.left + 12, below + (kRowHeight - 17.5) / 2}, 14.0f, 600,
                            c.error_text);
  }
  scene.pop_layer();
}

// Names each command row, and each hit that names an action, by prefix plus row index, so
// activate_control can map it back. Captions and hits with no address get no binding, and there
// are none while closed or prompting. The entry being confirmed shows its confirmation text as its
// label.
std::vector<controls::ControlBinding> CommandPalette::control_action_bindings() const {
  std::vector<controls::ControlBinding> out;
  if (!open_ || prompt_) return out;
  const std::string prefix(kRowControlPrefix);
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const PaletteRow& pr = rows_[row];
    if (pr.kind == PaletteRow::Kind::Command) {
      const std::size_t index = matches_[pr.entry];
      const CommandEntry& entry = entries_[index];
      const bool asking = confirming_ == index && entry.confirm;
      out.push_back({prefix + std::to_string(row), entry.address.encode(), asking ? *entry.confirm : entry.label});
    } else if (pr.kind == PaletteRow::Kind::Hit) {
      const auto& hit = hits_[pr.entry].hits[pr.hit];
      if (auto address = hit.action_address()) out.push_back({prefix + std::to_string(row), address->encode(), hit.title});
    }
  }
  return out;
}

// Accepts only the prefix followed by decimal digits naming a selectable row; from_chars rejects
// signs and spaces, and the end check rejects trailing text. It then activates as Enter would, so
// an entry with a confirmation still needs a second activation.
bool CommandPalette::activate_control(std::string_view control_id) {
  if (!open_ || prompt_ || !control_id.starts_with(kRowControlPrefix)) return false;
  const std::string_view digits = control_id.substr(kRowControlPrefix.size());
  std::size_t row = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || !selectable(row)) return false;
  set_cursor(row);
  activate_selected();
  return true;
}

}  // namespace vorn_ui::widget::command_palette
