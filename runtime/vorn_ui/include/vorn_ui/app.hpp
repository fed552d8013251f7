// The runtime's application object: what the launch hands to the registry callback.
#pragma once

#include <string>
#include <string_view>

#include "automerge/document.hpp"
#include "vorn_actions/registry.hpp"

namespace vorn_ui::app {

class App {
 public:
  using ActionRegistry = vorn_actions::DecoderRegistry<automerge::Document>;

  explicit App(std::string app_id) : app_id_(std::move(app_id)) {}
  std::string_view app_id() const { return app_id_; }

  // The decoders from action payloads to typed actions, filled by the registry callback.
  ActionRegistry& action_registry_mut() { return registry_; }
  const ActionRegistry& action_registry() const { return registry_; }

 private:
  std::string app_id_;
  ActionRegistry registry_;
};

}  // namespace vorn_ui::app
