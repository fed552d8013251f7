// The command palette: a searchable list of the actions an application publishes. Choosing an
// entry whose payload is fixed makes a request at once; an entry that needs a text opens its
// argument prompt first. The request waits in the palette until the owner takes it.
//
// With search providers attached, the query also goes to the global search (on its own thread):
// the hits are listed beneath the matching commands, one group per provider under the provider's
// name, in the provider's order. Choosing a hit makes a request to open what it names.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_actions/action_spec.hpp"
#include "vorn_actions/resource.hpp"
#include "vorn_ui/event.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/operation.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/search.hpp"
#include "vorn_ui/search_worker.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/text_render.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn_ui::widget::command_palette {

// The text an entry's argument prompt asks for.
struct ArgumentRecord {
  std::string label;
  std::string placeholder;
  std::string text;  // prefilled into the prompt
  friend bool operator==(const ArgumentRecord&, const ArgumentRecord&) = default;
};

struct CommandEntry {
  std::string label;
  std::string detail;  // the resource's label
  vorn_actions::ActionAddress address;
  vorn_actions::ResourceRef resource;
  vorn_actions::OperationKind kind = vorn_actions::OperationKind::Document;
  bool destructive = false;
  vorn_actions::ActionInput input;
  std::optional<ArgumentRecord> argument;
  // When set, choosing the entry only shows this text (what running it would do away with); the
  // entry runs when it is chosen again right after. Destructive actions get a plain one.
  std::optional<std::string> confirm;

  static CommandEntry from_flat_action(const vorn_actions::resource::FlatAction& flat);
  // Puts `text` into the argument record, creating one (with empty label and placeholder) if needed.
  CommandEntry& set_argument_text(std::string text);
};

// What the user chose, ready to dispatch.
struct PaletteRequest {
  std::string label;  // the chosen entry's label
  vorn_actions::ActionAddress address;
  vorn_actions::ResourceRef resource;
  vorn_actions::OperationKind kind = vorn_actions::OperationKind::Document;
  vorn_actions::EncodedAction encoded;
  std::optional<std::string> argument;
  // A search hit: `address` names the action that opens it, to be resolved through the owner's
  // resources when the request is carried out; `encoded` is empty.
  bool resolve = false;
};

// One row of the open palette's list: a command, a provider's caption, or a search hit.
struct PaletteRow {
  enum class Kind : std::uint8_t { Command, Group, Hit };
  Kind kind = Kind::Command;
  std::size_t entry = 0;  // Command: index into the pushed entries; Group and Hit: the group
  std::size_t hit = 0;    // Hit: index into the group's hits
  friend bool operator==(const PaletteRow&, const PaletteRow&) = default;
};

class CommandPalette {
 public:
  static constexpr double kWidth = 560.0;
  static constexpr double kPad = 8.0;
  static constexpr double kFieldHeight = 44.0;
  static constexpr double kRowHeight = 40.0;
  static constexpr std::size_t kVisibleRows = 8;

  // An empty, closed palette of commands.
  static CommandPalette commands() { return CommandPalette{}; }

  void open();
  // Opens straight into the argument prompt of `entry`, prefilled with `initial`.
  void open_action_argument(CommandEntry entry, std::string initial);
  void close();
  void clear();
  void push(CommandEntry entry);
  bool is_open() const { return open_; }
  bool in_argument_prompt() const { return prompt_.has_value(); }
  // The confirmation text of the entry chosen once and waiting for its second choice, if any.
  const std::string* pending_confirmation() const;

  // Entries matching the query, in push order.
  std::vector<const CommandEntry*> visible_entries() const;
  // Every row of the list: the matching commands, then each provider's hits under its caption.
  const std::vector<PaletteRow>& rows() const { return rows_; }
  const std::vector<search::ProviderHits>& search_hits() const { return hits_; }

  // Attaches the providers the query is searched with (replacing earlier ones).
  void set_search_providers(std::vector<std::unique_ptr<search::SearchProvider>> providers);
  // Takes the search's answer when it has come; true when the list changed. Called once a frame.
  bool poll_search();
  // A search was asked for the current query and its answer is not in yet.
  bool search_pending() const;
  std::size_t cursor() const { return cursor_; }
  void set_cursor(std::size_t row);
  // The visible row under a point of the last drawn palette.
  std::optional<std::size_t> row_at(Point point) const;
  // Chooses the cursor's entry (or submits the argument prompt).
  void activate_selected();
  std::optional<PaletteRequest> take_request();

  // Keys while open: typing filters, arrows move, Enter chooses, Escape backs out. While an entry
  // waits for its confirmation, Enter runs it and any other key only takes the confirmation back.
  bool handle_event(const Event& event, Modifiers mods);
  Size desired_size() const;
  void draw(Scene& scene, const TextRenderer& text, const Theme& theme, Rect rect);
  // One binding per row that can be chosen, under the control identifier of the row (the prefix
  // below and the row's index), labelled with the row's text; a row waiting for its confirmation
  // is labelled with the question instead, so that those who cannot see the palette hear it.
  std::vector<controls::ControlBinding> control_action_bindings() const;
  // Activating a row's control chooses that row as a click on it does: a row that asks first asks,
  // and runs when activated again. The owner routes activations of the identifiers with this
  // prefix here; carried out by their action address alone, they would skip the question. False
  // when the palette is closed or shows no such row now.
  static constexpr std::string_view kRowControlPrefix = "vorn.palette.row:";
  bool activate_control(std::string_view control_id);

 private:
  struct Prompt {
    CommandEntry entry;
    detail::FieldEditor field;
  };
  void refilter();
  void requery();
  void rebuild_rows();
  bool selectable(std::size_t row) const;
  // The first selectable row from `row` in direction `step` (+1 or -1), wrapping when asked.
  std::optional<std::size_t> next_selectable(std::size_t row, int step, bool wrap) const;
  void submit_prompt();

  bool open_ = false;
  std::vector<CommandEntry> entries_;
  std::vector<std::size_t> matches_;
  std::vector<search::ProviderHits> hits_;
  std::vector<PaletteRow> rows_;
  std::unique_ptr<search::SearchWorker> search_;
  detail::FieldEditor query_;
  std::size_t cursor_ = 0;
  std::size_t first_row_ = 0;
  std::optional<Prompt> prompt_;
  std::optional<std::size_t> confirming_;  // the entry (index into entries_) chosen once
  std::optional<PaletteRequest> request_;
  Rect drawn_;
};

}  // namespace vorn_ui::widget::command_palette

namespace vorn_ui {
using widget::command_palette::CommandEntry;
using widget::command_palette::CommandPalette;
}  // namespace vorn_ui
