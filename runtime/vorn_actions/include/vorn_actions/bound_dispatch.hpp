// Hooks the UI runtime installs around typed actions that an application dispatches itself:
// before the action it may hand out the change heads it wants reported against, and after a
// successful action it is told the heads before and after. Both are plain function objects so
// tests (and runtimes without history) can install their own or none.
#pragma once

#include <functional>
#include <optional>

namespace vorn_actions::bound_dispatch {

template <class Doc, class Heads>
struct Hooks {
  std::function<std::optional<Heads>(Doc&)> before;
  std::function<void(Doc&, const Heads& before, const Heads& after)> report;

  // The runtime's heads for a typed action that begins, or nothing when it keeps none.
  std::optional<Heads> typed_action_before(Doc& doc) const {
    return before ? before(doc) : std::nullopt;
  }
  void report_typed_action(Doc& doc, const Heads& before_heads, const Heads& after_heads) const {
    if (report) report(doc, before_heads, after_heads);
  }
};

}  // namespace vorn_actions::bound_dispatch
