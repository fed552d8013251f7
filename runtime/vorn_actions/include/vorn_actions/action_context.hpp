// What travels with every dispatched action besides its payload: a short label, the application
// that made it and the resource it targets.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn_actions {

struct ApplicationRef {
  std::string id;    // reverse-DNS identifier
  std::string name;  // display name
  friend bool operator==(const ApplicationRef&, const ApplicationRef&) = default;
};

struct ResourceRef {
  std::string kind;
  std::string id;
  std::string label;
  friend bool operator==(const ResourceRef&, const ResourceRef&) = default;
};

struct ActionContext {
  std::string label;
  std::vector<std::pair<std::string, std::string>> details;
  std::optional<ApplicationRef> application;
  std::optional<ResourceRef> target;
  std::optional<std::string> note;
  std::optional<ResourceRef> related;
  friend bool operator==(const ActionContext&, const ActionContext&) = default;
};

}  // namespace vorn_actions
