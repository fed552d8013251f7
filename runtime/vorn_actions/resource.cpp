/*
 * Implements the operation kind names, argument lookup, the escaped "resource#action" address
 * text, depth-first flattening of resource trees, and the derivation of a specification's input
 * from its parameters.
 */
#include "vorn_actions/resource.hpp"

namespace vorn_actions {

std::string_view operation_kind_text(OperationKind kind) {
  switch (kind) {
    case OperationKind::Document: return "Document";
    case OperationKind::Effect: return "Effect";
    case OperationKind::View: return "View";
  }
  // Reached only for a value outside the three enumerators, such as a cast byte 3, which is then
  // named "Document".
  return "Document";
}

std::optional<std::string> ActionArgs::text(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

namespace {

void escape_part(std::string& out, std::string_view part) {
  for (char c : part) {
    if (c == '%') {
      out += "%25";
    } else if (c == '#') {
      out += "%23";
    } else {
      out += c;
    }
  }
}

// Reverses escape_part. A '%' not followed by exactly "25" or "23" makes the whole part invalid,
// and so does a '%' near the end where substr yields fewer than two characters: "a%2" gives
// nullopt.
std::optional<std::string> unescape_part(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      out += part[i];
      continue;
    }
    const std::string_view code = part.substr(i + 1, 2);
    if (code == "25") {
      out += '%';
    } else if (code == "23") {
      out += '#';
    } else {
      return std::nullopt;
    }
    // Skips the two code characters; the loop's ++i then moves past them.
    i += 2;
  }
  return out;
}

}  // namespace

// Escaping leaves the separator as the only raw '#'. Example: resource "r#1" and action "a%" give
// "r%231#a%25".
std::string ActionAddress::encode() const {
  std::string out;
  escape_part(out, resource_id);
  out += '#';
  escape_part(out, action_id);
  return out;
}

std::optional<ActionAddress> ActionAddress::decode(std::string_view text) {
  const auto hash = text.find('#');
  // Exactly one raw '#' must appear; a text with none or with two or more is not an address.
  if (hash == std::string_view::npos || text.find('#', hash + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  auto resource = unescape_part(text.substr(0, hash));
  auto action = unescape_part(text.substr(hash + 1));
  if (!resource || !action) return std::nullopt;
  return ActionAddress(std::move(*resource), std::move(*action));
}

namespace resource {
namespace {

void flatten_into(const Resource& r, std::vector<FlatAction>& out) {
  for (const auto& spec : r.actions) {
    // The address holds only this resource's own id, not its parents' ids.
    out.push_back({ResourceRef{r.kind, r.id, r.label}, spec, ActionAddress(r.id, spec.id)});
  }
  for (const auto& child : r.children) flatten_into(child, out);
}

}  // namespace

std::vector<FlatAction> flatten(const Resource& root) {
  std::vector<FlatAction> out;
  flatten_into(root, out);
  return out;
}

ActionInput derive_input(const std::vector<ActionParam>& params, const ActionHandler& handler,
                         std::string_view placeholder) {
  // With no parameters the handler runs now, with empty arguments, and its payload is fixed. A
  // missing handler gives an empty EncodedAction.
  if (params.empty()) return FixedInput{handler ? handler(ActionArgs{}) : EncodedAction{}};
  const ActionParam& p = params.front();
  // Only the first parameter becomes the prompt. Flag 1 makes it required, and any other value, 2
  // included, makes it optional.
  return TextPromptInput{p.name, p.label, std::string(placeholder), p.flag != 1, handler};
}

// Replaces only the kind; the payload bytes pass through unchanged.
EncodedAction enforce_operation_type(EncodedAction encoded, std::string_view kind) {
  encoded.kind = std::string(kind);
  return encoded;
}

}  // namespace resource
}  // namespace vorn_actions
