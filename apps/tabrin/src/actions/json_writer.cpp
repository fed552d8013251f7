/*
 * Appends JSON text to a string. Strings are escaped and any invalid UTF-8 is replaced, and
 * unsigned numbers are written with to_chars.
 */
#include "actions/json_writer.hpp"

#include <charconv>

#include "model/text.hpp"

namespace tabrin::actions::json {
namespace {

void write_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
}

}  // namespace

// Returns true only when the text was not valid UTF-8 and bytes had to be replaced.
bool write_string(std::string& out, std::string_view text) {
  out += '"';
  const bool valid = model::is_valid_utf8(text);
  if (valid) {
    write_escaped(out, text);
  } else {
    // Only reachable for texts built in-process from unchecked bytes; the reader never yields
    // them. Each undecodable byte becomes U+FFFD so the output stays valid JSON.
    std::string clean;
    clean.reserve(text.size() + 8);
    for (std::size_t pos = 0; pos < text.size();) model::append_utf8(clean, model::decode_utf8(text, pos));
    write_escaped(out, clean);
  }
  out += '"';
  return !valid;
}

void Writer::value(std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so 24 bytes always fit.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, end);
}

void Writer::value(model::Currency v) { write_string(out_, model::Currency::code(v)); }
void Writer::value(model::DateFormat v) { write_string(out_, model::date_format_name(v)); }
void Writer::value(model::TimeFormat v) { write_string(out_, model::time_format_name(v)); }

}  // namespace tabrin::actions::json
