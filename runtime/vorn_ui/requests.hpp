// Carrying out what a user chose in a palette: document actions go through the action registry
// onto the document; operations go to the root widget, at once (View) or as a long-running request
// (Effect) that the runtime settles over the following frames.
#pragma once

#include <random>
#include <vector>

#include "vorn_actions/transport.hpp"
#include "vorn_ui/app.hpp"
#include "vorn_ui/command_palette.hpp"
#include "vorn_ui/error.hpp"
#include "vorn_ui/state.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn_ui::requests {

class RequestRunner {
 public:
  RequestRunner();

  // Carries the request out; the error says why it could not be.
  Result<void> carry_out(const widget::command_palette::PaletteRequest& request, widget::Widget& root, state::State& state,
                         const app::App& app);
  // Once a frame: gives each running request the go-ahead and collects the completions that are in.
  std::vector<operation::Completion> poll(widget::Widget& root);

  std::size_t running() const { return running_.size(); }
  const vorn_actions::LocalTransport& transport() const { return transport_; }

 private:
  vorn_actions::LocalTransport transport_;
  std::vector<operation::InvocationId> running_;
  std::mt19937_64 rng_;
};

}  // namespace vorn_ui::requests
