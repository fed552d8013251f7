// Where an applied action goes next. The local transport keeps the actions it was handed, for
// in-process dispatches that have no peer to replicate to.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn_actions/encoded_action.hpp"

namespace vorn_actions {

class ActionTransport {
 public:
  virtual ~ActionTransport() = default;
  // Hands on an action that was applied locally, with the actor that applied it.
  virtual void replicate(const EncodedAction& action, const std::vector<std::uint8_t>& actor) = 0;
  // Whether the transport stays inside this process.
  virtual bool is_local() const = 0;
};

class LocalTransport final : public ActionTransport {
 public:
  struct Entry {
    EncodedAction action;
    std::vector<std::uint8_t> actor;
  };

  void replicate(const EncodedAction& action, const std::vector<std::uint8_t>& actor) override {
    entries_.push_back({action, actor});
  }
  bool is_local() const override { return true; }

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace vorn_actions
