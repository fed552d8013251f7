// Carrying out what a user chose in a palette, or what a local client asked for: document actions
// go through the action registry onto the document; operations go to the root widget, at once
// (View) or as a long-running request (Effect) that the runtime settles over the following frames.
#pragma once

#include <optional>
#include <random>
#include <vector>

#include "vorn_actions/transport.hpp"
#include "vorn_ui/app.hpp"
#include "vorn_ui/command_palette.hpp"
#include "vorn_ui/error.hpp"
#include "vorn_ui/state.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn_ui::requests {

// The request that opens a search hit: the action its address names on the resource the root
// widget resolves the address's identifier to in `doc`. The error says why there is none (the
// hit's resource is gone, or the action needs an argument).
Result<widget::command_palette::PaletteRequest> resolve_hit(const widget::command_palette::PaletteRequest& request,
                                                           const widget::Widget& root, automerge::Document& doc);

class RequestRunner {
 public:
  RequestRunner();

  // Carries the request out; the error says why it could not be. A search hit is resolved
  // through the root widget's resources first. A request that keeps running
  // yields its invocation identity (its completion comes later from poll); one that finished at
  // once yields none. A request whose carrying out throws is dropped and answered with the
  // failure's text, which the widget is also given (report_failure).
  Result<std::optional<operation::InvocationId>> carry_out(const widget::command_palette::PaletteRequest& request,
                                                           widget::Widget& root, state::State& state,
                                                           const app::App& app);
  // Once a frame: gives each running request the go-ahead and collects the completions that are in.
  std::vector<operation::Completion> poll(widget::Widget& root);
  // Cancels a running request. The widget's completion (usually the cancellation) when it gave
  // one at once, and the request is no longer running; none when it is unknown or the widget
  // answers later (poll then collects the completion as usual).
  std::optional<operation::Completion> cancel(const operation::InvocationId& id, widget::Widget& root);

  std::size_t running() const { return running_.size(); }
  bool is_running(const operation::InvocationId& id) const;
  const vorn_actions::LocalTransport& transport() const { return transport_; }

 private:
  Result<std::optional<operation::InvocationId>> carry_out_unguarded(
      const widget::command_palette::PaletteRequest& request, widget::Widget& root, state::State& state,
      const app::App& app);

  vorn_actions::LocalTransport transport_;
  std::vector<operation::InvocationId> running_;
  std::mt19937_64 rng_;
};

}  // namespace vorn_ui::requests
