// Routing of input events: keys to the grid and its editor, presses to the tab strip and the
// grid, wheel to scrolling. The shortcuts, menus, name box and inline editors join this routing
// in front of the grid.
#include <chrono>

#include "app/tabrin_app.hpp"

namespace tabrin::app {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

constexpr auto kDoubleClick = std::chrono::milliseconds(349);

}  // namespace

void TabrinApp::handle_event(const vorn_ui::Event& event, vorn_ui::Modifiers mods, vorn_ui::State& state,
                             double scale, vorn_ui::widget::EventCtx& ctx, bool& handled) {
  automerge::Document& doc = state.doc();
  const double s = scale > 0 ? scale : 1.0;
  std::vector<grid::GridInput> typed;
  std::visit(Overloaded{
                 [&](const vorn_ui::KeyEvent& key) {
                   if (!workbook_ready_ || key.state != vorn_ui::KeyState::Pressed) return;
                   handled = grid_.handle_key(key, mods, typed);
                 },
                 [&](const vorn_ui::PointerMoved& moved) {
                   pointer_ = vorn_ui::Point{moved.position.x / s, moved.position.y / s};
                   handled = grid_.handle_pointer_move(pointer_.x, pointer_.y);
                 },
                 [&](const vorn_ui::Wheel& wheel) {
                   if (wheel.unit == vorn_ui::Wheel::Unit::Pixel) {
                     grid_.scroll_by(-wheel.dx / s, -wheel.dy / s);
                   } else {
                     grid_.scroll_by(-48.0 * wheel.dx, -48.0 * wheel.dy);
                   }
                   handled = true;
                 },
                 [&](const vorn_ui::PointerButton& button) {
                   const vorn_ui::Point at{button.position.x / s, button.position.y / s};
                   pointer_ = at;
                   if (button.button != vorn_ui::buttons::kLeft) return;
                   if (button.state == vorn_ui::ButtonState::Released) {
                     grid_.finish_drag();
                     formula_bar_drag_ = false;
                     handled = true;
                     return;
                   }
                   if (!workbook_ready_) return;
                   if (layout_.tab_strip.contains(at)) {
                     if (layout_.add_sheet.contains(at)) {
                       add_sheet(doc);
                       handled = true;
                       return;
                     }
                     for (const auto& tab : layout_.tabs) {
                       if (tab.rect.contains(at)) {
                         switch_sheet(doc, tab.sheet);
                         handled = true;
                         return;
                       }
                     }
                     return;
                   }
                   if (!layout_.grid_area.contains(at)) return;
                   const auto cell = grid_.cell_at_point(at.x, at.y);
                   if (cell && last_click_ && !grid_.editing_formula() && last_click_->cell == *cell &&
                       ctx.now - last_click_->at <= kDoubleClick) {
                     grid_.edit_cell_at(at.x, at.y);
                     last_click_.reset();
                     handled = true;
                     return;
                   }
                   const bool extend = (mods & vorn_ui::modifiers::kShift) != 0;
                   const bool add = (mods & (vorn_ui::modifiers::kControl | vorn_ui::modifiers::kSuper)) != 0;
                   if (grid_.handle_pointer(at.x, at.y, extend, add, typed)) {
                     last_click_ = cell ? std::optional<LastClick>(LastClick{ctx.now, *cell}) : std::nullopt;
                   }
                   handled = true;
                 },
                 [&](const vorn_ui::PointerLeft&) {},
             },
             event);
  if (!typed.empty()) apply_typed_inputs(doc, typed);
  if (handled) repaint_ = true;
}

}  // namespace tabrin::app
