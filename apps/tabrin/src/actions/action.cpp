/*
 * Produces an action's variant name and its diagnostic text. DebugWriter appends into one string
 * it holds by reference: `record` writes "Name { field: value, ... }" by walking the field lists
 * of fields.hpp, and the `value` overloads write scalars, quoted strings and enum names, recursing
 * through optionals and lists of records. debug_text visits whichever alternative the action holds
 * and passes it to `record` under the action's variant name.
 */
#include "actions/action.hpp"

#include <fmt/format.h>

#include "actions/fields.hpp"

namespace tabrin::actions {
namespace {

// Diagnostic names of the date styles differ from their JSON names.
constexpr std::string_view kDateFormatDebugNames[] = {"Iso", "Us", "Eu", "Long"};

// Looks the name up by the enum's numeric value; a value past the end of the table gives "?"
// instead of reading outside it.
template <std::size_t N>
std::string_view enum_name(const std::string_view (&names)[N], std::uint8_t v) {
  return v < N ? names[v] : std::string_view("?");
}

struct DebugWriter {
  std::string& out;

  void value(std::uint64_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }
  void value(std::uint32_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }
  void value(bool v) { out += v ? "true" : "false"; }
  void value(const std::string& v) {
    // Quoted with the characters that would make the text ambiguous escaped.
    out += '"';
    for (unsigned char c : v) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
      } else {
        out += static_cast<char>(c);
      }
    }
    out += '"';
  }
  void value(model::Currency v) { out += model::Currency::code(v); }
  void value(model::DateFormat v) {
    out += enum_name(kDateFormatDebugNames, static_cast<std::uint8_t>(v));
  }
  void value(model::TimeFormat v) { out += model::time_format_name(v); }
  template <class T>
  void value(const std::optional<T>& v) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    value(*v);
    out += ')';
  }
  template <class T>
  void value(const std::vector<T>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out += ", ";
      // Each list element is written as a full record under its type's own record_name, e.g.
      // "[CellWrite { col: 0, row: 1, ... }, ...]"; an empty list gives "[]".
      record(fields::record_name(fields::tag<T>{}), list[i]);
    }
    out += ']';
  }
  template <class T>
  void record(std::string_view name, const T& v) {
    out += name;
    out += " {";
    bool first = true;
    // A record with no fields comes out as "Name { }", because nothing is written between the
    // opening and closing braces.
    fields::visit(v, [&](std::string_view field, const auto& member) {
      out += first ? " " : ", ";
      first = false;
      out += field;
      out += ": ";
      value(member);
    });
    out += " }";
  }
};

}  // namespace

// kActionNames is kept in variant declaration order, so the held alternative's index selects its
// name directly.
std::string_view TabrinAction::name() const { return kActionNames[value.index()]; }

std::string TabrinAction::debug_text() const {
  std::string out;
  DebugWriter w{out};
  std::visit([&](const auto& v) { w.record(name(), v); }, value);
  return out;
}

}  // namespace tabrin::actions
