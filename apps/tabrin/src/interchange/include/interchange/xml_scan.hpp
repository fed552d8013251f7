// A fast reader for the plain XML that spreadsheet packages hold in bulk (worksheets, shared
// strings, styles): elements, attributes, text, the five predefined entities, namespace
// declarations and an XML declaration. Anything else (comments, processing instructions, CDATA,
// character references, DOCTYPE, carriage returns, non-ASCII names, ...) is left to expat.
//
// It works in two passes over a whole part held in memory: the first only checks that the part
// stays inside that subset and is well-formed there, the second hands the events to the handler.
// So a part the first pass does not accept has reached no handler yet, and expat reads it from
// the start with its own rules and messages.
#pragma once

#include <string_view>

#include "interchange/xml.hpp"

namespace tabrin::interchange::xml {

// True when `text` lies inside the subset this reader handles (and so is well-formed XML whose
// events expat would report the same way, up to how character data is split into pieces).
bool fast_scan_accepts(std::string_view text);

// Hands the events of an accepted text to `handler`, element and attribute names reduced to their
// local names; stops once the handler records a failure. Only for texts fast_scan_accepts took.
void fast_scan_deliver(std::string_view text, Handler& handler);

}  // namespace tabrin::interchange::xml
