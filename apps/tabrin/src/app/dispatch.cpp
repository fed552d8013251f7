// Every edit made in the window goes out as a TabrinAction through the typed dispatch, like an
// edit from any other client; typed cell input becomes one SetCells action.
#include <algorithm>
#include <expected>
#include <iterator>

#include "actions/records.hpp"
#include "app/save_ledger.hpp"
#include "app/tabrin_app.hpp"
#include "doc/apply.hpp"
#include "doc/predicates.hpp"
#include "doc/reader.hpp"
#include "doc/validate.hpp"
#include "model/typed_input.hpp"
#include "vorn_actions/encoded_action.hpp"

namespace tabrin::app {

std::expected<void, vorn_actions::ActionError> TabrinApp::dispatch_action(automerge::Document& doc,
                                                                          const actions::TabrinAction& action) {
  static const actions::ApplyAction apply = [](automerge::Document& d, const actions::TabrinAction& a) {
    return doc::apply_action(d, a);
  };
  auto result = actions::dispatch_typed_action(dispatch_record_, doc, actions::kActionKind, action,
                                               actions::describe_action(action), apply, dispatch_hooks_);
  // Every edit the window makes (typed, pasted, imported) is one quitting may have to name.
  if (result) note_edit(doc, describe_edit(action, sheet_records()));
  return result;
}

std::expected<void, vorn_actions::ActionError> TabrinApp::dispatch_encoded(
    automerge::Document& doc, vorn_actions::EncodedAction encoded, actions::TabrinAction action,
    const actions::ApplyAction& apply) {
  auto context = actions::describe_action(action);
  // Named before the action moves into the dispatch; noted only once it applied.
  std::string described = describe_edit(action, sheet_records());
  auto result =
      actions::dispatch_encoded_typed_action(dispatch_record_, doc, std::move(encoded), std::move(action),
                                             std::move(context), apply, dispatch_hooks_);
  if (result) note_edit(doc, std::move(described));
  return result;
}

bool TabrinApp::dispatch(automerge::Document& doc, const actions::TabrinAction& action) {
  const Heads before = doc.heads();
  auto result = dispatch_action(doc, action);
  if (result) {
    // A cell or format edit on the sheet shown is installed at once without rereading; the
    // caller's commit then finds nothing left to do.
    commit_quick_edit(doc, before, action);
    return true;
  }
  // A refused action changed nothing; the user sees why instead of the command's success text.
  set_status(result.error().display());
  repaint_ = true;
  return false;
}

bool TabrinApp::apply_typed_inputs(automerge::Document& doc, const std::vector<grid::GridInput>& inputs) {
  const model::Currency currency = effective_currency();
  std::vector<actions::CellInput> cells;
  for (const auto& input : inputs) {
    if (input.is_marker()) continue;
    if (input.text.empty()) {
      cells.push_back(actions::CellInput{input.col, input.row, "", std::nullopt});
      continue;
    }
    auto interpreted = model::interpret_input(input.text, currency);
    std::optional<model::CellFormat> format;
    // A general result leaves the cell's own format alone (42 typed into a currency cell stays
    // currency).
    if (interpreted.format != model::CellFormat::general()) format = interpreted.format;
    cells.push_back(actions::CellInput{input.col, input.row, std::move(interpreted.raw), format});
  }
  if (cells.empty()) return true;
  // The cells were typed on the sheet shown, named by its identity: a sheet deleted, inserted or
  // moved by a client since the last commit does not send them to the sheet now at its position.
  std::string sheet_id = active_sheet_id();
  if (sheet_id.empty()) sheet_id = doc::sheet_resource_id(doc, active_sheet()).value_or(std::string{});
  const auto position = doc::sheet_index_by_id(doc, sheet_id);
  if (!position && !active_sheet_id().empty()) {
    // That sheet is gone: nothing can keep what was typed. Said, not written elsewhere.
    report_unsaved_edit(active_sheet_name().value_or(std::string{}),
                        model::CellPos{cells.front().col, cells.front().row});
    commit(doc);
    repaint_ = true;
    return true;
  }
  const auto sheet_index = position.value_or(active_sheet());
  if (cells.size() <= doc::max_cells_per_action) {
    const auto action = actions::TabrinAction::set_cells(sheet_index, sheet_id, std::move(cells));
    const bool applied = dispatch(doc, action);
    commit(doc);
    return applied;
  }
  // Clearing a whole column or the whole sheet can reach more filled cells than one action may
  // write. The cells then go out in several actions, as one step of the user: every part is
  // checked before any is applied, and then all of them are applied in one dispatch, so that a
  // part the store refuses halfway takes the parts before it back with it (the executor discards
  // the open change) and the sheet stays as it was.
  std::vector<actions::TabrinAction> parts;
  for (std::size_t at = 0; at < cells.size(); at += doc::max_cells_per_action) {
    const auto first = cells.begin() + static_cast<std::ptrdiff_t>(at);
    const auto last =
        cells.begin() + static_cast<std::ptrdiff_t>(std::min(cells.size(), at + doc::max_cells_per_action));
    parts.push_back(actions::TabrinAction::set_cells(sheet_index, sheet_id, std::vector<actions::CellInput>(first, last)));
  }
  for (const auto& part : parts) {
    if (auto valid = doc::validate_action(doc, part); !valid) {
      set_status(valid.error().display());
      repaint_ = true;
      return false;
    }
  }
  // The step as a whole is what clients are told of and what quitting would name.
  auto whole = actions::TabrinAction::set_cells(sheet_index, sheet_id, std::move(cells));
  auto encoded = vorn_actions::EncodedAction::encode(actions::kActionKind, whole);
  std::expected<void, vorn_actions::ActionError> result;
  if (!encoded) {
    result = std::unexpected(std::move(encoded.error()));
  } else {
    result = dispatch_encoded(doc, std::move(*encoded), std::move(whole),
                              actions::apply_each(std::move(parts), doc::apply_action));
  }
  if (!result) {
    set_status(result.error().display());
    repaint_ = true;
  }
  commit(doc);
  return result.has_value();
}

bool TabrinApp::commit_open_edit(automerge::Document& doc) {
  if (!grid_.editor) return true;
  // Kept to give the text back when the cell refuses it: what was typed is never dropped.
  grid::CellEditor open = *grid_.editor;
  std::vector<grid::GridInput> typed;
  grid_.commit_edit(typed);
  if (apply_typed_inputs(doc, typed)) return true;
  grid_.editor = std::move(open);
  grid_.dirty = true;
  repaint_ = true;
  return false;
}

}  // namespace tabrin::app
