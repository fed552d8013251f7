// The accessibility tree: the sample workbook compared whole with a golden dump, and the states
// that change it (editing, the name box, loading, charts and comments, no cell area).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "app/accessibility.hpp"
#include "harness.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::app::testing {
namespace {

using vorn_ui::AccessNode;

// A fixed actor, so the sample sheets (which take their identities from it) are the same in
// every run.
automerge::Document fixed_document() {
  return automerge::Document(*automerge::actor_from_hex("0123456789abcdef0123456789abcdef"));
}

// One decimal per coordinate, in the order left, top, right, bottom, so the golden text does not
// depend on digits past the first decimal.
std::string rect_text(const vorn_ui::Rect& r) {
  return fmt::format("[{:.1f} {:.1f} {:.1f} {:.1f}]", r.left, r.top, r.right, r.bottom);
}

// Writes one line per node, two spaces per depth level, with the role as its integer value and
// only the fields that are set. Children follow their parent in order, so the text keeps the
// tree's shape.
void dump(const AccessNode& n, int depth, std::ostringstream& out) {
  out << std::string(2 * depth, ' ') << "role " << static_cast<int>(n.role);
  if (n.label) out << " label=\"" << *n.label << '"';
  if (n.description) out << " description=\"" << *n.description << '"';
  if (n.value) out << " value=\"" << *n.value << '"';
  if (n.control_id) out << " control=\"" << *n.control_id << '"';
  // The stable id is printed only when it differs from the control id, and as "(none)" when it is
  // absent. This keeps the usual case, where the two are equal, out of the text.
  if (n.stable_id != n.control_id) out << " stable=\"" << n.stable_id.value_or("(none)") << '"';
  // Node ids are printed as 16 zero-padded hex digits.
  if (n.node_id) out << fmt::format(" id={:016x}", *n.node_id);
  if (n.bounds) out << " bounds=" << rect_text(*n.bounds);
  if (n.position_in_set) out << " pos=" << *n.position_in_set;
  if (n.set_size) out << " of=" << *n.set_size;
  if (n.states.focusable) out << " focusable";
  if (n.states.focused) out << " focused";
  if (n.states.selected) out << " selected";
  if (n.states.busy) out << " busy";
  out << '\n';
  for (const auto& c : n.children) dump(c, depth + 1, out);
}

std::string dump(const AccessNode& root) {
  std::ostringstream out;
  dump(root, 0, out);
  return out.str();
}

// Builds the tree from the app's current state. Callers build it again after each change, because
// a returned copy does not follow later frames.
AccessNode tree(const Harness& h) {
  auto root = h.app->accessibility_tree();
  EXPECT_TRUE(root.has_value());
  return std::move(*root);
}

const AccessNode& child(const AccessNode& n, std::size_t i) { return n.children.at(i); }
// As the tests here use them, the root's children are: 0 the toolbar, 1 the sheet tabs, 2 the
// worksheet and 3 the comments and charts group.
const AccessNode& worksheet(const AccessNode& root) { return child(root, 2); }

// Walks the children of each worksheet row and returns the first Cell whose label equals the
// reference. It returns null when that cell is not among the announced rows.
const AccessNode* cell_node(const AccessNode& root, std::string_view ref) {
  for (const auto& row : worksheet(root).children)
    for (const auto& cell : row.children)
      if (cell.role == vorn_ui::a11y::Role::Cell && cell.label == ref) return &cell;
  return nullptr;
}

// Every node with a control identifier has the identity FNV-1a(identifier bytes, 0xFF).
void expect_control_identities(const AccessNode& n) {
  if (n.control_id) {
    // These are the 64-bit FNV offset basis and prime. The appended 0xFF byte is hashed last,
    // after the identifier's own bytes.
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char b : *n.control_id + '\xFF') h = (h ^ b) * 1099511628211ull;
    EXPECT_EQ(n.node_id, h) << *n.control_id;
    EXPECT_EQ(n.stable_id, n.control_id);
  }
  for (const auto& c : n.children) expect_control_identities(c);
}

TEST(Accessibility, TheSampleWorkbookMatchesTheGoldenDump) {
  auto h = Harness::with_document(fixed_document());
  h.frame();
  const AccessNode root = tree(h);
  expect_control_identities(root);
  const std::string got = dump(root);
  const std::filesystem::path golden = std::filesystem::path(TABRIN_APP_TEST_DIR) / "golden" / "accessibility_sample.txt";
  // Setting TABRIN_UPDATE_GOLDEN to any value, even an empty one, rewrites the golden file from
  // this run and skips the comparison.
  if (std::getenv("TABRIN_UPDATE_GOLDEN")) {
    std::ofstream(golden) << got;
    GTEST_SKIP() << "golden dump written to " << golden;
  }
  std::ifstream in(golden);
  // A missing golden file fails here instead of being compared as empty text.
  ASSERT_TRUE(in) << golden;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str());
}

TEST(Accessibility, TheToolbarFollowsTheEditorsAndTheFormulaView) {
  auto h = Harness::sample();
  AccessNode toolbar = child(tree(h), 0);
  ASSERT_EQ(toolbar.children.size(), 8u);  // File, Format, AutoSum, settings, toggle, name box, bar, add
  // Index 4 is the formula-view toggle, following the order in the count comment above.
  EXPECT_EQ(child(toolbar, 4).label, "Show formulas");
  const AccessNode* name_box = toolbar.find_control("tabrin.name-box");
  const AccessNode* bar = toolbar.find_control("tabrin.formula-bar");
  ASSERT_TRUE(name_box && bar);
  // The sample opens with E2 active, and the bar holds that cell's formula.
  EXPECT_EQ(name_box->value, "E2");
  EXPECT_FALSE(name_box->states.focused);
  EXPECT_FALSE(bar->states.focused);
  const std::string sum = *bar->value;
  // rfind starting at position 0 can only match at the start, so this checks that the text begins
  // with =SUM(.
  EXPECT_EQ(sum.rfind("=SUM(", 0), 0u);

  EXPECT_TRUE(cell_node(tree(h), "E2")->states.focused);

  // Editing: the formula bar is focused (the cell no longer is) and shows the editor's text.
  h.app->grid().edit_active_cell();
  // The edit starts from the cell's formula and appends to it, so the bar must read the original
  // sum plus "+1".
  h.app->grid().insert_text("+1");
  h.frame();
  toolbar = child(tree(h), 0);
  EXPECT_TRUE(toolbar.find_control("tabrin.formula-bar")->states.focused);
  EXPECT_FALSE(cell_node(tree(h), "E2")->states.focused);
  EXPECT_EQ(toolbar.find_control("tabrin.formula-bar")->value, sum + "+1");
  // Cancelling means the next section starts outside cell editing, with E2 unchanged.
  h.app->grid().cancel_edit();

  // The name box being edited is focused; the formula view renames the toggle.
  h.app->focus_name_box(h.doc());
  // Both changes are made before a single frame. The checks show that the name box takes focus
  // from the cell and that the toggle's label flips.
  h.app->toggle_formula_view();
  h.frame();
  toolbar = child(tree(h), 0);
  EXPECT_TRUE(toolbar.find_control("tabrin.name-box")->states.focused);
  EXPECT_FALSE(toolbar.find_control("tabrin.formula-bar")->states.focused);
  EXPECT_FALSE(cell_node(tree(h), "E2")->states.focused);
  EXPECT_EQ(toolbar.find_control("tabrin.toolbar.formula-view")->label, "Show calculated results");

  // A narrow window: File, Format and More.
  h.width = 320;
  h.height = 640;
  // The frame lays the window out at the new size before the tree is read.
  h.frame();
  toolbar = child(tree(h), 0);
  ASSERT_NE(toolbar.find_control("tabrin.toolbar.more"), nullptr);
  EXPECT_EQ(toolbar.find_control("tabrin.toolbar.more")->label, "More sheet actions");
  // The narrow toolbar has no AutoSum button.
  EXPECT_EQ(toolbar.find_control("tabrin.toolbar.autosum"), nullptr);
}

// The groups have the bounds of what they cover on screen: the toolbar its band and the formula
// row, the column-header row the header band above the cells, each header its column.
TEST(Accessibility, GroupsAndHeadersHaveTheirBoundsOnScreen) {
  auto h = Harness::sample();
  const AccessNode root = tree(h);
  const AccessNode& toolbar = child(root, 0);
  ASSERT_TRUE(toolbar.bounds.has_value());
  const vorn_ui::Rect bar = *toolbar.find_control("tabrin.formula-bar")->bounds;
  EXPECT_EQ(toolbar.bounds->left, 0);
  EXPECT_EQ(toolbar.bounds->top, 0);
  EXPECT_EQ(toolbar.bounds->right, h.width);
  EXPECT_GE(toolbar.bounds->bottom, bar.bottom);
  // The toolbar covers the formula row and ends at or above the worksheet's top, so the two never
  // overlap.
  EXPECT_LE(toolbar.bounds->bottom, worksheet(root).bounds->top);

  const AccessNode& headers = child(worksheet(root), 0);
  ASSERT_TRUE(headers.bounds.has_value());
  const vorn_ui::Rect a1 = *cell_node(root, "A1")->bounds;
  EXPECT_EQ(headers.bounds->top, worksheet(root).bounds->top);
  EXPECT_EQ(headers.bounds->bottom, a1.top);
  EXPECT_LE(headers.bounds->left, a1.left);
  // Strictly to the right of A1's right edge, because the band spans more than one column.
  EXPECT_GT(headers.bounds->right, a1.right);
  // Headers 0 to 2 are checked against the row-0 cell of the same column: A1, B1 and C1.
  for (std::size_t i = 0; i < 3; ++i) {
    const AccessNode& column = child(headers, i);
    const vorn_ui::Rect cell =
        *cell_node(root, model::cell_ref_text(static_cast<std::uint32_t>(i), 0))->bounds;
    ASSERT_TRUE(column.bounds.has_value()) << *column.label;
    EXPECT_EQ(column.bounds->left, cell.left) << *column.label;
    EXPECT_EQ(column.bounds->right, cell.right) << *column.label;
    EXPECT_EQ(column.bounds->top, headers.bounds->top) << *column.label;
    EXPECT_EQ(column.bounds->bottom, headers.bounds->bottom) << *column.label;
  }
}

TEST(Accessibility, CellValuesSayWhatIsShownAndWhatWasTyped) {
  auto h = Harness::sample();
  h.app->add_sheet(h.doc());  // a blank sheet of general cells
  h.type_at("A1", "42");
  h.type_at("B3", "=A1*2");
  h.frame();
  const AccessNode root = tree(h);
  ASSERT_NE(cell_node(root, "B3"), nullptr);
  // When the shown and typed text differ, the value reads "shown (input: typed)". When they match,
  // as for A1, it is just the shown text.
  EXPECT_EQ(cell_node(root, "B3")->value, "84 (input: =A1*2)");
  EXPECT_EQ(cell_node(root, "A1")->value, "42");
  EXPECT_EQ(cell_node(root, "B3")->description, "Column B, row 3");
  ASSERT_NE(cell_node(root, "C5"), nullptr);
  // An empty cell has no value at all, rather than an empty string.
  EXPECT_EQ(cell_node(root, "C5")->value, std::nullopt);
  // The formula view shows the input, so the value is the input alone.
  h.app->toggle_formula_view();
  EXPECT_EQ(cell_node(tree(h), "B3")->value, "=A1*2");
  // Called directly with the input first and the shown text second, as the 42 / 42.00 case shows.
  // When both are empty there is no value.
  EXPECT_EQ(cell_value_text("", ""), std::nullopt);
  EXPECT_EQ(cell_value_text("42", "42.00"), "42.00 (input: 42)");
}

TEST(Accessibility, AFreshWorkbookAndAWorkbookStillLoading) {
  // A blank workbook (the load cannot start without a data folder).
  persistence::Coordinator::Platform no_path;
  no_path.path = [] { return std::optional<std::filesystem::path>(); };
  auto blank = Harness::with_platform(no_path);
  blank.frame();
  const AccessNode root = tree(blank);
  const AccessNode& tabs = child(root, 1);
  ASSERT_EQ(tabs.children.size(), 1u);
  EXPECT_EQ(child(tabs, 0).label, "Sheet1");
  EXPECT_EQ(child(tabs, 0).position_in_set, 1u);
  EXPECT_EQ(child(tabs, 0).set_size, 1u);
  EXPECT_TRUE(child(tabs, 0).states.selected);
  EXPECT_EQ(worksheet(root).label, "Sheet1");
  EXPECT_EQ(worksheet(root).value, "Active cell A1");
  // The description gives the selection, the sheet's size and the fact that only the visible
  // window's cells are in the tree.
  EXPECT_EQ(worksheet(root).description,
            "Worksheet; selected range A1; 48 columns by 200 rows; only the visible grid window is announced");
  EXPECT_FALSE(worksheet(root).states.busy);

  // A load that has started and not finished: the worksheet is busy.
  const auto dir = std::filesystem::temp_directory_path() / "tabrin-a11y-loading";
  persistence::Coordinator::Platform held;
  held.path = [dir] { return std::optional<std::filesystem::path>(dir / "workbook.automerge"); };
  // The bodies are held in a shared vector that the spawn lambda owns, so they stay alive but are
  // never run.
  auto parked = std::make_shared<std::vector<std::move_only_function<void()>>>();
  held.spawn = [parked](std::string, std::move_only_function<void()> body) -> std::expected<void, std::string> {
    parked->push_back(std::move(body));  // never runs: the load stays pending
    return {};
  };
  auto loading = Harness::with_platform(held);
  loading.frame();
  // This is a precondition for what follows: if the load had already finished, the busy state
  // would not be under test.
  ASSERT_FALSE(loading.app->workbook_ready());
  const AccessNode pending = tree(loading);
  EXPECT_TRUE(worksheet(pending).states.busy);
  EXPECT_EQ(worksheet(pending).label, "Worksheet");
  // While loading, the worksheet's label is generic and there are no tabs at all.
  EXPECT_TRUE(child(pending, 1).children.empty());

  // The screenshot's loading flag counts the same.
  auto overlay = Harness::sample();
  overlay.app->set_loading_overlay(true);
  EXPECT_TRUE(worksheet(tree(overlay)).states.busy);
}

TEST(Accessibility, ChartsAndACommentThread) {
  auto h = Harness::sample();
  const std::string sheet = h.app->sheet_id_at(0);
  const auto chart = actions::TabrinAction::new_chart(0, sheet, "Spend", true, 1, 1, 4, 6);
  const auto comment = actions::TabrinAction::put_comment(0, sheet, 1, 1, 2, 3, "Alex", "Check rent");
  // The comment id is generated when the action is built, so it is read back from the action to
  // address the replies.
  const std::string comment_id = comment.get_if<actions::TabrinAction::PutComment>()->comment_id;
  ASSERT_TRUE(h.app->dispatch(h.doc(), chart));
  ASSERT_TRUE(h.app->dispatch(h.doc(), comment));
  ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::reply_comment(0, sheet, comment_id, "Sam", "Ok")));
  ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::reply_comment(0, sheet, comment_id, "Kim", "Done")));
  h.frame();
  // The group is the root's fourth child. It is copied rather than referenced, because the tree is
  // built again below.
  AccessNode group = child(tree(h), 3);
  EXPECT_EQ(group.label, "Comments and charts");
  // The chart card comes before the comment thread.
  ASSERT_EQ(group.children.size(), 2u);
  const AccessNode& c = child(group, 0);
  const std::string chart_id = "tabrin.annotation:chart:" + h.app->charts()[0].chart_id;
  EXPECT_EQ(c.control_id, chart_id);
  EXPECT_EQ(c.label, "Spend chart");
  EXPECT_EQ(c.description, "B2:E7; open, edit, or delete from the chart card");
  ASSERT_EQ(c.children.size(), 3u);
  EXPECT_EQ(child(c, 0).label, "Open chart range");
  EXPECT_EQ(child(c, 0).control_id, chart_id + ":open");
  EXPECT_EQ(child(c, 1).label, "Edit chart");
  EXPECT_EQ(child(c, 1).description, "Current value: Spend | line | B2:E7");
  EXPECT_EQ(child(c, 2).control_id, chart_id + ":delete");

  const AccessNode& t = child(group, 1);
  const std::string thread = "tabrin.annotation:comment:" + comment_id;
  EXPECT_EQ(t.control_id, thread);
  EXPECT_EQ(t.label, "Comment by Alex");
  // The description combines the text, the reply count (two replies were dispatched above) and the
  // open or resolved state.
  EXPECT_EQ(t.description, "Check rent; 2 replies; open");
  const std::vector<std::pair<std::string, std::string>> want{{":reply", "Reply to comment"},
                                                              {":edit", "Edit comment"},
                                                              {":open", "Open comment anchor"},
                                                              {":delete", "Delete comment"},
                                                              {":toggle", "Resolve comment"}};
  ASSERT_EQ(t.children.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(t.children[i].control_id, thread + want[i].first);
    EXPECT_EQ(t.children[i].label, want[i].second);
    EXPECT_EQ(t.children[i].role, vorn_ui::a11y::Role::Button);
  }
  // The Edit button carries the comment's current text as its value.
  EXPECT_EQ(child(t, 1).value, "Check rent");

  // Resolving changes the state word in the description and the label of the toggle, its fifth
  // button.
  ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::SetCommentResolved{0, sheet, comment_id, true}));
  h.frame();
  group = child(tree(h), 3);
  EXPECT_EQ(child(group, 1).description, "Check rent; 2 replies; resolved");
  EXPECT_EQ(child(child(group, 1), 4).label, "Reopen comment");
  // The identity rule also holds for the generated annotation ids.
  expect_control_identities(group);

  // The card buttons carry their bounds on screen: a press there does what the button says.
  for (const auto& card : group.children)
    for (const auto& button : card.children) EXPECT_TRUE(button.bounds.has_value()) << *button.label;
  // Child 2 of the chart card is its delete button.
  const std::optional<vorn_ui::Rect> remove = child(child(group, 0), 2).bounds;
  ASSERT_TRUE(remove.has_value());
  // The press lands at the centre of that rectangle, so it falls inside the button.
  const vorn_ui::Point at{(remove->left + remove->right) / 2, (remove->top + remove->bottom) / 2};
  // Delete asks first; the second press deletes.
  const std::size_t charts = h.app->charts().size();
  // Each press is a full event followed by a frame, so the confirmation left by the first press is
  // in place for the second.
  for (int press = 0; press < 2; ++press) {
    bool handled = false;
    vorn_ui::widget::EventCtx ctx{vorn_ui::clock::now()};
    h.app->handle_event(
        vorn_ui::Event{vorn_ui::PointerButton{vorn_ui::buttons::kLeft, vorn_ui::ButtonState::Pressed, at}}, 0,
        h.state, 1.0, ctx, handled);
    h.frame();
    if (press == 0) {
      EXPECT_EQ(h.app->charts().size(), charts) << "one press deleted the chart";
    }
  }
  // The second press removes exactly one chart.
  EXPECT_EQ(h.app->charts().size(), charts - 1);
}

TEST(Accessibility, WithoutACellAreaAWindowAroundTheCursorIsAnnounced) {
  auto h = Harness::sample();
  h.app->grid().select_cell(9, 39);  // J40
  // Empty bounds mean there is no cell area, so the tree falls back to a fixed window around the
  // active cell.
  h.app->grid().bounds = vorn_ui::Rect{};
  ASSERT_FALSE(h.app->grid().has_cell_area());
  const AccessNode sheet = worksheet(tree(h));
  ASSERT_EQ(sheet.children.size(), 25u);  // headers and 24 rows
  const AccessNode& headers = child(sheet, 0);
  EXPECT_EQ(headers.node_id, kColumnHeaderNodeId);
  // The window holds 8 columns, F to M, so J is at index 4. It holds 24 rows, 28 to 51, so row 40
  // is child 1 + 12 = 13, since child 0 is the header row.
  ASSERT_EQ(headers.children.size(), 8u);
  EXPECT_EQ(child(headers, 0).label, "Column F");
  EXPECT_EQ(child(headers, 7).label, "Column M");
  EXPECT_EQ(child(headers, 7).value, "M");
  // The position in the set is the column's number in the whole sheet (M is 13), not its index in
  // the window.
  EXPECT_EQ(child(headers, 7).position_in_set, 13u);
  EXPECT_EQ(child(sheet, 1).label, "Row 28");
  EXPECT_EQ(child(sheet, 24).label, "Row 51");
  const AccessNode& row40 = child(sheet, 13);
  EXPECT_EQ(row40.label, "Row 40");
  // The active row and cell are selected; a neighbour such as I40 at index 3 is not.
  EXPECT_TRUE(row40.states.selected);
  ASSERT_EQ(row40.children.size(), 8u);
  EXPECT_EQ(child(row40, 4).label, "J40");
  EXPECT_TRUE(child(row40, 4).states.focused);
  EXPECT_TRUE(child(row40, 4).states.selected);
  EXPECT_FALSE(child(row40, 3).states.selected);
  EXPECT_EQ(sheet.value, "Active cell J40");
}

TEST(Accessibility, ATabKeepsItsIdentityWhenRenamedOrMoved) {
  auto h = Harness::sample();
  const AccessNode before = child(child(tree(h), 1), 1);  // Sales
  ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::RenameSheet{1, h.app->sheet_id_at(1), "Revenue"}));
  h.frame();
  const AccessNode after = child(child(tree(h), 1), 1);
  EXPECT_EQ(after.label, "Revenue");
  // Both ids stay the same across the rename, and the control id is built from the sheet id rather
  // than the name.
  EXPECT_EQ(after.node_id, before.node_id);
  EXPECT_EQ(after.control_id, before.control_id);
  EXPECT_EQ(after.control_id, "tabrin.tab:" + h.app->sheet_id_at(1));
}

}  // namespace
}  // namespace tabrin::app::testing
