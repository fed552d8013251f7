/*
 * Lists the peers whose sheet matches a name, and draws a peer's mark on a rect: a faint rounded
 * fill in the peer's colour with a dashed-style stroke line just inside its bottom edge.
 */
#include "vorn_ui/presence.hpp"

namespace vorn_ui::presence {

std::vector<Peer> PresenceCtx::peers_on(std::string_view sheet_name) const {
  std::vector<Peer> out;
  for (const auto& [sheet, peer] : peers_)
    if (sheet == sheet_name) out.push_back(peer);
  return out;
}

void PresenceCtx::draw_peer_mist(Scene& scene, Rect rect, const Peer& peer) const {
  scene.fill_rounded_rect(RoundedRect{rect, 6.0}, peer.color.with_alpha_factor(0.18f));
  scene.line(Point{rect.left + 4, rect.bottom - 1.5}, Point{rect.right - 4, rect.bottom - 1.5}, peer.color,
             StrokeStyle{2.0, {}, 4.0});
}

}  // namespace vorn_ui::presence
