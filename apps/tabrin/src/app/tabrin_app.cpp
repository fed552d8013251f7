// Construction and the small widget operations of the application object.
#include "app/tabrin_app.hpp"

#include "actions/specs.hpp"
#include "app/save_ledger.hpp"
#include "app/status_line.hpp"
#include "app/document_view.hpp"
#include "app/client_operations.hpp"
#include "app/interchange_jobs.hpp"

namespace tabrin::app {

TabrinApp::TabrinApp() : TabrinApp(persistence::Coordinator::Platform{}) {}

TabrinApp::TabrinApp(persistence::Coordinator::Platform platform)
    : view_(std::make_unique<DocumentView>()),
      status_(std::make_unique<StatusLine>()),
      operations_(std::make_unique<ClientOperations>()),
      interchange_(std::make_unique<InterchangeJobs>()),
      persistence_(std::move(platform)),
      saves_(std::make_unique<SaveLedger>()) {}

TabrinApp::~TabrinApp() = default;

vorn_ui::widget::layout::NodeId TabrinApp::build_layout(vorn_ui::widget::layout::LayoutTree& tree,
                                                        double text_scale) {
  text_scale_ = text_scale;
  grid_.build_layout(text_scale);
  return tree.add_node(vorn_ui::widget::layout::NodeStyle{std::nullopt, std::nullopt, 1.0}, this);
}

void TabrinApp::apply_layout(const vorn_ui::widget::layout::LayoutTree& tree, vorn_ui::widget::layout::NodeId node,
                             vorn_ui::Point offset) {
  set_app_rect(tree.layout_of(node).offset(offset.x, offset.y));
}

void TabrinApp::set_app_rect(vorn_ui::Rect rect) {
  if (rect != app_rect_) repaint_ = true;
  app_rect_ = rect;
  layout_toolbar();
}

bool TabrinApp::needs_animation_frame(vorn_ui::Instant now) const {
  return (!reduced_motion_ && status_->needs_frame(now)) || status_->needs_clearing(now);
}

void TabrinApp::damage_rects(std::vector<vorn_ui::Rect>& out) const {
  if (repaint_ || grid_.dirty) out.push_back(app_rect_);
}

void TabrinApp::clear_repaint() {
  repaint_ = false;
  grid_.dirty = false;
}

std::optional<std::vector<automerge::ChangeHash>> TabrinApp::take_dispatch_record() {
  return std::exchange(dispatch_record_, std::nullopt);
}

std::optional<vorn_ui::widget::command_palette::PaletteRequest> TabrinApp::take_palette_request() {
  auto request = palette_.take_request();
  if (!request) return request;
  // An entry that cannot run as things stand (a selection too large for it) carries only its
  // refusal: shown here, with nothing to dispatch.
  if (request->kind == vorn_actions::OperationKind::Document) {
    if (auto refusal = actions::refusal_message(request->encoded)) {
      set_status(std::move(*refusal));
      repaint_ = true;
      return std::nullopt;
    }
  }
  // A new choice clears what the last one said: a refusal shown for it does not outlive it. Whatever
  // this choice says (its own refusal, where it went) is set when it is carried out.
  set_status("Ready");
  repaint_ = true;
  return request;
}

void TabrinApp::report_failure(const std::string& text) {
  set_status(text);
  // Shown at once, also when the failing call was the frame update that would have shown it.
  status_->flash(vorn_ui::clock::now());
  repaint_ = true;
}

void TabrinApp::show_request_failure(std::string_view message) {
  set_status(std::string(message));
  poke_status();
}

void TabrinApp::set_persistence_off(bool off) { persistence_.persistence_off = off; }

}  // namespace tabrin::app
