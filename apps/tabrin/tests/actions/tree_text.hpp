// Resource trees written out as text, one line per resource and per action, so that whole trees
// can be compared with a golden text: identifiers, labels, parameters, operation kinds, settings,
// markings, and the payload each action produces (fixed payloads as they are; prompted ones for
// a sample argument). Fresh UUIDs are written as <uuid>.
#pragma once

#include <fmt/format.h>

#include <string>

#include "vorn_actions/action_spec.hpp"

namespace tabrin::actions::testing {

// Matches the version-4 UUID text form at position i: each x must be a lowercase hex digit, and
// the dashes and the literal 4 must match exactly, so uppercase hex never matches. A match that
// would run past the end returns false.
inline bool is_uuid_at(const std::string& t, std::size_t i) {
  static constexpr std::string_view shape = "xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx";
  if (i + shape.size() > t.size()) return false;
  for (std::size_t k = 0; k < shape.size(); ++k) {
    const char c = t[i + k];
    const char s = shape[k];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (s == 'x' ? !hex : c != s) return false;
  }
  return true;
}

// Scans left to right, writing the mask for each 36-character match and jumping past it, so two
// adjacent UUIDs both get masked; any other byte is copied as it is.
inline std::string mask_uuids(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (is_uuid_at(text, i)) {
      out += "<uuid>";
      i += 36;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Builds one line per action: indent, id, quoted label and operation kind, then the optional
// fields only when they are set, so an absent field leaves nothing in the golden text.
inline std::string describe_spec(const vorn_actions::ActionSpec& spec, std::string_view indent) {
  std::string out = fmt::format("{}- {} \"{}\" {}", indent, spec.id, spec.label,
                                vorn_actions::operation_kind_text(spec.operation_kind));
  // Exactly five settings entries are read and written side by side after s=, with no separators.
  out += fmt::format(" s={}{}{}{}{}", spec.settings[0], spec.settings[1], spec.settings[2],
                     spec.settings[3], spec.settings[4]);
  if (spec.payload_kind) out += fmt::format(" kind={}", *spec.payload_kind);
  if (spec.is_destructive) out += " destructive";
  if (spec.execution_setting) {
    out += fmt::format(" exec={}/{}", spec.execution_setting->variant, spec.execution_setting->value);
  }
  if (spec.returns_setting) out += fmt::format(" returns={}", spec.returns_setting->variant);
  for (const auto& p : spec.params) out += fmt::format(" param({},\"{}\",{})", p.name, p.label, p.flag);
  // A fixed input shows its payload directly. A prompt input calls the handler with the prompt's
  // parameter set to "7", so the line shows what a sample answer produces. Any other input kind
  // adds nothing.
  if (const auto* fixed = std::get_if<vorn_actions::FixedInput>(&spec.input)) {
    const auto payload = fixed->payload();
    out += fmt::format(" => {} {}", payload.kind, payload.payload);
  } else if (const auto* prompt = std::get_if<vorn_actions::TextPromptInput>(&spec.input)) {
    out += fmt::format(" prompt(\"{}\",\"{}\"{})", prompt->label, prompt->placeholder,
                       prompt->optional ? ",optional" : "");
    vorn_actions::ActionArgs args;
    args.set(prompt->param, "7");
    const auto payload = spec.handler(args);
    out += fmt::format(" 7=> {} {}", payload.kind, payload.payload);
  }
  // Masking covers the whole line, including payloads that embed freshly generated UUIDs.
  return mask_uuids(out) + "\n";
}

// Depth-first and pre-order: the resource's line, then its actions two spaces deeper, then each
// child one level down. For example, a resource at depth 1 gets 2 spaces and its actions get 4.
inline void describe_into(const vorn_actions::Resource& r, std::string& out, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  out += fmt::format("{}{} {} \"{}\"\n", indent, r.kind, r.id, r.label);
  for (const auto& spec : r.actions) out += describe_spec(spec, indent + "  ");
  for (const auto& child : r.children) describe_into(child, out, depth + 1);
}

// The root starts at depth 0, so its line has no indent.
inline std::string describe_tree(const vorn_actions::Resource& root) {
  std::string out;
  describe_into(root, out, 0);
  return out;
}

}  // namespace tabrin::actions::testing
