// Control bindings: every control identifier of the accessibility tree and what activating it
// does, including identifiers that name nothing.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace tabrin::app::testing {
namespace {

using vorn_ui::controls::ActivationRequest;

// Escape, as the runtime delivers it: closes the open command palette.
void escape(Harness& h) {
  vorn_ui::KeyEvent key;
  key.key = vorn_ui::NamedKey::Escape;
  bool handled = false;
  vorn_ui::widget::EventCtx ctx{vorn_ui::clock::now()};
  h.app->handle_event(vorn_ui::Event{key}, 0, h.state, 1.0, ctx, handled);
}

bool activate(Harness& h, std::string_view id, ActivationRequest kind = ActivationRequest::Activate) {
  return h.app->bound_controls(h.state, id, kind);
}

struct Annotated {
  Harness h = Harness::sample();
  std::string sheet, chart, thread, other_chart, other_thread;
  Annotated() {
    sheet = h.app->sheet_id_at(0);
    const std::string sales = h.app->sheet_id_at(1);
    const auto c = actions::TabrinAction::new_chart(0, sheet, "Spend", false, 1, 1, 4, 6);
    chart = c.get_if<actions::TabrinAction::PutChart>()->chart_id;
    const auto t = actions::TabrinAction::put_comment(0, sheet, 2, 3, 2, 3, "Alex", "Check");
    thread = t.get_if<actions::TabrinAction::PutComment>()->comment_id;
    const auto oc = actions::TabrinAction::new_chart(1, sales, "Sales", false, 0, 0, 1, 1);
    other_chart = oc.get_if<actions::TabrinAction::PutChart>()->chart_id;
    const auto ot = actions::TabrinAction::put_comment(1, sales, 0, 0, 0, 0, "Sam", "Other");
    other_thread = ot.get_if<actions::TabrinAction::PutComment>()->comment_id;
    for (const auto* a : {&c, &t, &oc, &ot}) EXPECT_TRUE(h.app->dispatch(h.doc(), *a));
    h.frame();
  }
};

TEST(ControlBindings, ToolbarAndFieldControls) {
  auto h = Harness::sample();
  EXPECT_TRUE(activate(h, "tabrin.toolbar.file"));
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::File);
  EXPECT_FALSE(h.app->menus().menu_items().empty());
  EXPECT_TRUE(activate(h, "tabrin.toolbar.file"));
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::None);
  EXPECT_TRUE(activate(h, "tabrin.toolbar.format"));
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::Format);
  // Another menu toggle closes the popover and the tab menu first.
  h.app->open_tab_menu(0);
  EXPECT_TRUE(activate(h, "tabrin.toolbar.more"));
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::More);
  EXPECT_FALSE(h.app->menus().tab_menu());
  h.app->close_menus();

  EXPECT_TRUE(activate(h, "tabrin.toolbar.settings"));
  EXPECT_TRUE(h.app->menus().settings_popover_open());
  h.app->close_menus();

  EXPECT_TRUE(activate(h, "tabrin.toolbar.formula-view"));
  EXPECT_TRUE(h.app->grid().formula_view);
  EXPECT_EQ(h.app->status(), "Showing formulas");

  EXPECT_TRUE(activate(h, "tabrin.name-box"));
  EXPECT_TRUE(h.app->name_box());
  EXPECT_TRUE(activate(h, "tabrin.formula-bar"));
  ASSERT_TRUE(h.app->grid().editor);
  h.app->grid().cancel_edit();

  // AutoSum under B2:B6 of the sample's numbers.
  h.app->grid().select_cell(1, 6);
  EXPECT_TRUE(activate(h, "tabrin.toolbar.autosum"));
  EXPECT_EQ(h.raw("B7"), "=SUM(B2:B6)");

  EXPECT_TRUE(activate(h, "tabrin.new-sheet"));
  EXPECT_EQ(h.app->sheet_names().size(), 3u);
  EXPECT_EQ(h.app->active_sheet(), 2u);

  // Kinds beyond the first two are not served.
  EXPECT_FALSE(activate(h, "tabrin.toolbar.file", ActivationRequest::Increment));
  EXPECT_FALSE(activate(h, "tabrin.new-sheet", ActivationRequest::Decrement));
  EXPECT_EQ(h.app->sheet_names().size(), 3u);
}

TEST(ControlBindings, SheetTabsByIdentity) {
  auto h = Harness::sample();
  const std::string sales = h.app->sheet_id_at(1);
  EXPECT_TRUE(activate(h, "tabrin.tab:" + sales));
  EXPECT_EQ(h.app->active_sheet(), 1u);
  EXPECT_TRUE(activate(h, "tabrin.tab:" + h.app->sheet_id_at(0), ActivationRequest::Focus));
  EXPECT_EQ(h.app->active_sheet(), 0u);

  // A deleted sheet's tab answers false and changes nothing.
  ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::DeleteSheet{1, sales}));
  h.frame();
  for (const auto kind : {ActivationRequest::Activate, ActivationRequest::Focus}) {
    EXPECT_FALSE(activate(h, "tabrin.tab:" + sales, kind));
    EXPECT_FALSE(activate(h, "tabrin.tab:", kind));
  }
  EXPECT_EQ(h.app->active_sheet(), 0u);
}

TEST(ControlBindings, UnknownIdentifiersAnswerFalse) {
  Annotated a;
  auto& h = a.h;
  const std::string chart = "tabrin.annotation:chart:" + a.chart;
  const std::string thread = "tabrin.annotation:comment:" + a.thread;
  const std::vector<std::string> refused{
      "",
      "tabrin",
      "tabrin.toolbar.File",
      "tabrin.toolbar.file ",
      "tabrin.toolbar",
      "tabrin.annotation:",
      "tabrin.annotation:chart:" + a.chart,          // no verb
      chart + ":reply",                              // charts have no reply
      chart + ":toggle",
      chart + ":open:extra",                         // an extra part
      thread + ":resolve",                           // not a verb
      "tabrin.annotation:chart:" + a.thread + ":open",  // a thread is no chart
      "tabrin.annotation:comment:" + a.chart + ":open",
      "tabrin.annotation:sheet:" + a.chart + ":open",
      "tabrin.annotation:chart:" + a.other_chart + ":delete",    // another sheet's chart
      "tabrin.annotation:comment:" + a.other_thread + ":delete",  // another sheet's thread
      "tabrin.annotation:comment:unknown:open",
  };
  for (const auto& id : refused) EXPECT_FALSE(activate(h, id)) << id;
  h.frame();
  EXPECT_EQ(h.app->charts().size(), 1u);
  EXPECT_EQ(h.app->comments().size(), 1u);
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::None);
  EXPECT_EQ(h.app->sheet_names().size(), 2u);
}

// The nodes of the tree that report the focus, by label.
std::vector<std::string> focused_nodes(const vorn_ui::AccessNode& node) {
  std::vector<std::string> out;
  if (node.states.focused) out.push_back(node.label.value_or("?"));
  for (const auto& c : node.children)
    for (auto& label : focused_nodes(c)) out.push_back(std::move(label));
  return out;
}
std::vector<std::string> focused_nodes(Harness& h) {
  h.frame();
  return focused_nodes(*h.app->accessibility_tree());
}

// A focus request moves the focus only: a button becomes the focused node and runs nothing; the
// document, the sheets, the cells and the menus stay as they were.
TEST(ControlBindings, FocusOnAButtonRunsNothing) {
  Annotated a;
  auto& h = a.h;
  h.type_at("H2", "1");
  h.type_at("H3", "2");
  h.app->grid().select_cell(7, 3);  // H4, where AutoSum would write
  const std::string chart = "tabrin.annotation:chart:" + a.chart;
  const std::string thread = "tabrin.annotation:comment:" + a.thread;
  const struct {
    std::string id, label;
  } buttons[] = {
      {"tabrin.toolbar.file", "File menu"},
      {"tabrin.toolbar.format", "Format menu"},
      {"tabrin.toolbar.autosum", "AutoSum"},
      {"tabrin.toolbar.settings", "Document settings"},
      {"tabrin.toolbar.formula-view", "Show formulas"},
      {"tabrin.new-sheet", "Add sheet"},
      {chart + ":open", "Open chart range"},
      {chart + ":delete", "Delete chart"},
      {thread + ":reply", "Reply to comment"},
      {thread + ":toggle", "Resolve comment"},
      {thread + ":delete", "Delete comment"},
  };
  const auto heads = h.doc().heads();
  const std::string status = h.app->status();
  for (const auto& b : buttons) {
    EXPECT_TRUE(activate(h, b.id, ActivationRequest::Focus)) << b.id;
    EXPECT_EQ(focused_nodes(h), std::vector<std::string>{b.label}) << b.id;
  }
  EXPECT_EQ(h.doc().heads(), heads);
  EXPECT_EQ(h.app->sheet_names().size(), 2u);
  EXPECT_EQ(h.app->active_sheet(), 0u);
  EXPECT_EQ(h.raw("H4"), "");
  EXPECT_EQ(h.app->grid().selection_label(), "H4");
  EXPECT_EQ(h.app->charts().size(), 1u);
  ASSERT_EQ(h.app->comments().size(), 1u);
  EXPECT_FALSE(h.app->comments()[0].resolved);
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::None);
  EXPECT_FALSE(h.app->menus().settings_popover_open());
  EXPECT_FALSE(h.app->grid().formula_view);
  EXPECT_FALSE(h.app->palette().is_open());
  EXPECT_EQ(h.app->status(), status);

  // A key takes the focus back to the cursor cell; the action interface still presses.
  escape(h);
  EXPECT_EQ(focused_nodes(h), std::vector<std::string>{"H4"});
  EXPECT_TRUE(activate(h, "tabrin.toolbar.autosum"));
  EXPECT_EQ(h.raw("H4"), "=SUM(H2:H3)");
  EXPECT_TRUE(activate(h, "tabrin.new-sheet"));
  EXPECT_EQ(h.app->sheet_names().size(), 3u);
  // Identifiers that name nothing focusable answer false.
  for (const std::string& id :
       std::vector<std::string>{"tabrin.toolbar.more", "tabrin.toolbar", chart + ":reply", chart})
    EXPECT_FALSE(activate(h, id, ActivationRequest::Focus)) << id;
}

// The fields and tabs take the focus; while an editor is open it keeps the focus and what was
// typed, and only one node reports the focus.
TEST(ControlBindings, FocusOnFieldsAndTabs) {
  auto h = Harness::sample();
  const auto heads = h.doc().heads();
  EXPECT_TRUE(activate(h, "tabrin.tab:" + h.app->sheet_id_at(1), ActivationRequest::Focus));
  EXPECT_EQ(h.app->active_sheet(), 1u);
  EXPECT_EQ(focused_nodes(h), std::vector<std::string>{"Sales"});

  EXPECT_TRUE(activate(h, "tabrin.formula-bar", ActivationRequest::Focus));
  ASSERT_TRUE(h.app->grid().editor);
  h.app->grid().insert_text("typed");
  const std::string typed = h.app->grid().editor->text;
  EXPECT_EQ(focused_nodes(h), std::vector<std::string>{"Formula bar"});
  for (const std::string& id :
       std::vector<std::string>{"tabrin.name-box", "tabrin.new-sheet", "tabrin.tab:" + h.app->sheet_id_at(0)})
    EXPECT_FALSE(activate(h, id, ActivationRequest::Focus)) << id;
  EXPECT_TRUE(activate(h, "tabrin.formula-bar", ActivationRequest::Focus));
  ASSERT_TRUE(h.app->grid().editor);
  EXPECT_EQ(h.app->grid().editor->text, typed);
  EXPECT_EQ(h.app->active_sheet(), 1u);
  EXPECT_EQ(focused_nodes(h), std::vector<std::string>{"Formula bar"});
  h.app->grid().cancel_edit();

  EXPECT_TRUE(activate(h, "tabrin.name-box", ActivationRequest::Focus));
  EXPECT_TRUE(h.app->name_box());
  EXPECT_EQ(focused_nodes(h), std::vector<std::string>{"Name box"});
  EXPECT_EQ(h.doc().heads(), heads);
}

TEST(ControlBindings, ChartAndCommentCommands) {
  Annotated a;
  auto& h = a.h;
  const std::string chart = "tabrin.annotation:chart:" + a.chart;
  const std::string thread = "tabrin.annotation:comment:" + a.thread;

  EXPECT_TRUE(activate(h, chart + ":open"));
  EXPECT_EQ(h.app->grid().selection_label(), "B2");
  EXPECT_EQ(h.app->status(), "Opened B2");
  EXPECT_TRUE(activate(h, thread + ":open"));
  EXPECT_EQ(h.app->status(), "Opened C4");

  EXPECT_TRUE(activate(h, chart + ":edit"));
  EXPECT_TRUE(h.app->palette().is_open());
  EXPECT_EQ(h.app->status(), "Edit chart: title | type | source range");
  escape(h);
  // While the palette is open its bindings stand in for the application's.
  EXPECT_TRUE(h.app->control_action_bindings().empty());
  h.app->open_command_palette(h.doc());
  ASSERT_FALSE(h.app->palette().control_action_bindings().empty());
  EXPECT_EQ(h.app->control_action_bindings(), h.app->palette().control_action_bindings());
  escape(h);
  ASSERT_FALSE(h.app->palette().is_open());
  EXPECT_TRUE(h.app->control_action_bindings().empty());

  EXPECT_TRUE(activate(h, thread + ":edit"));
  EXPECT_EQ(h.app->status(), "Editing comment");
  escape(h);

  EXPECT_TRUE(activate(h, thread + ":reply"));
  EXPECT_EQ(h.app->comments()[0].replies.size(), 1u);
  EXPECT_EQ(h.app->comments()[0].replies[0].body, "Thanks \xE2\x80\x94 noted.");

  // Toggle resolves an open thread and reopens a resolved one.
  EXPECT_TRUE(activate(h, thread + ":toggle"));
  EXPECT_TRUE(h.app->comments()[0].resolved);
  EXPECT_EQ(h.app->status(), "Resolved comment");
  EXPECT_TRUE(activate(h, thread + ":toggle"));
  EXPECT_FALSE(h.app->comments()[0].resolved);
  EXPECT_EQ(h.app->status(), "Reopened comment");

  // A Delete asks first, on the status line and on the button itself; another control in between
  // takes the question back; the same control twice in a row deletes.
  const std::string asked = "Click Delete again to delete the comment on C4 and its 1 reply";
  EXPECT_TRUE(activate(h, thread + ":delete"));
  EXPECT_EQ(h.app->comments().size(), 1u) << "one activation deleted the thread";
  EXPECT_EQ(h.app->status(), asked);
  auto tree = h.app->accessibility_tree();
  ASSERT_TRUE(tree);
  ASSERT_TRUE(tree->find_control(thread + ":delete"));
  EXPECT_EQ(tree->find_control(thread + ":delete")->description, asked);
  EXPECT_TRUE(activate(h, thread + ":open"));
  EXPECT_FALSE(h.app->asked_deletion());
  EXPECT_EQ(h.app->accessibility_tree()->find_control(thread + ":delete")->description, std::nullopt);
  EXPECT_TRUE(activate(h, thread + ":delete"));
  EXPECT_EQ(h.app->comments().size(), 1u) << "the question was taken back, yet the thread went";
  EXPECT_TRUE(activate(h, thread + ":delete"));
  EXPECT_TRUE(h.app->comments().empty());
  EXPECT_EQ(h.app->status(), "Deleted comment");
  EXPECT_TRUE(activate(h, chart + ":delete"));
  EXPECT_EQ(h.app->charts().size(), 1u);
  EXPECT_EQ(h.app->status(), "Click Delete again to delete chart Spend");
  EXPECT_TRUE(activate(h, chart + ":delete"));
  EXPECT_TRUE(h.app->charts().empty());
  // Gone: the same identifiers now answer false.
  EXPECT_FALSE(activate(h, chart + ":delete"));
  EXPECT_FALSE(activate(h, thread + ":open"));
}

}  // namespace
}  // namespace tabrin::app::testing
