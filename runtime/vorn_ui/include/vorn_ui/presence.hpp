// Collaborators present in the document. This runtime has no collaboration transport, so the
// context is always empty; the calls exist so that drawing code marks peers once there are any.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn_ui/color.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/scene.hpp"

namespace vorn_ui::presence {

struct Peer {
  std::string name;
  Color color;
};

class PresenceCtx {
 public:
  static PresenceCtx empty() { return PresenceCtx{}; }
  // The collaborators whose focus is on the sheet of that name.
  std::vector<Peer> peers_on(std::string_view sheet_name) const;
  // A soft wash of the peer's colour over `rect`.
  void draw_peer_mist(Scene& scene, Rect rect, const Peer& peer) const;

 private:
  std::vector<std::pair<std::string, Peer>> peers_;
};

}  // namespace vorn_ui::presence

namespace vorn_ui::permissions {

class PermissionContext {
 public:
  // Everything is allowed: a local, single-user session.
  static PermissionContext permissive() { return PermissionContext{true}; }
  bool can_edit() const { return can_edit_; }

 private:
  explicit PermissionContext(bool can_edit) : can_edit_(can_edit) {}
  bool can_edit_;
};

}  // namespace vorn_ui::permissions

namespace vorn_ui {
using permissions::PermissionContext;
using presence::PresenceCtx;
}  // namespace vorn_ui
