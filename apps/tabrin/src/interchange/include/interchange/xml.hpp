// A streaming, namespace-aware XML reader over expat for the parts of XLSX and ODS packages. Any
// DOCTYPE (and with it every entity declaration) is refused, nesting is capped, and the handler
// keeps its own element stack: nothing here recurses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "interchange/archive.hpp"

typedef struct XML_ParserStruct* XML_Parser;

namespace tabrin::interchange::xml {

// Element and attribute names arrive as "namespace-uri local-name" ("local-name" without one).
inline constexpr char kSeparator = ' ';

// Attribute lists as expat gives them: name, value, name, value, ..., null.
struct Attributes {
  const char** list;
  // The value of the attribute with this full name, or null.
  const char* find(std::string_view name) const;
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual void start(std::string_view name, Attributes attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view chars) = 0;
  // True for a handler that looks only at local names (the part after the last separator), never
  // at namespace URIs: its parts may be read by the fast reader (xml_scan.hpp), which passes
  // local names alone.
  virtual bool local_names_only() const { return false; }
  // A handler that meets something it cannot accept records a message and returns it here; the
  // parser stops at once.
  std::string failure;
};

// Parses the part `name` of the archive into `handler`. The error names the part. A part whose
// handler takes local names only is read whole and, when it is plain enough, by the fast reader;
// everything else is streamed through expat.
[[nodiscard]] Result<void> parse_part(Archive& archive, std::string_view name, Handler& handler);

// Parses a whole text (tests and small parts).
[[nodiscard]] Result<void> parse_text(std::string_view text, std::string_view name, Handler& handler);

}  // namespace tabrin::interchange::xml
