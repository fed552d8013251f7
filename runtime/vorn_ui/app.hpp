// The runtime's application object: what the launch hands to the registry callback.
#pragma once

#include <string>
#include <string_view>

namespace vorn_ui::app {

class App {
 public:
  explicit App(std::string app_id) : app_id_(std::move(app_id)) {}
  std::string_view app_id() const { return app_id_; }

 private:
  std::string app_id_;
};

}  // namespace vorn_ui::app
