/*
 * Reads JSON values from the in-memory text `in_`, moving the cursor `pos_` forward as each token
 * is consumed. Each typed read skips whitespace and checks the first character. A mismatch is
 * reported as an invalid type by describing the value actually found. Malformed text throws
 * ReadError with a line and column, and other failures go through `fail`. Containers count their
 * nesting through enter/leave against kMaxDepth, and finish() must follow the top-level value so
 * that trailing text is rejected.
 */
#include "actions/json_reader.hpp"

#include <fmt/format.h>

#include "model/text.hpp"

namespace tabrin::actions::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives the value of one hex digit of either case, or -1 so the caller can reject the escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Builds the message for an unrecognised name: found "XYZ" with names {"USD", "EUR"} gives
// "unknown variant `XYZ`, expected one of `USD`, `EUR`". A single name drops the "one of".
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string out = fmt::format("unknown variant `{}`, expected ", found);
  if (names.size() == 1) {
    out += fmt::format("`{}`", names[0]);
    return out;
  }
  out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string Reader::location() const {
  std::size_t line = 1;
  std::size_t column = 0;
  const std::size_t end = std::min(pos_ + 1, in_.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (in_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format("line {} column {}", line, column);
}

// Always throws, so callers treat it as not returning.
void Reader::syntax(std::string_view what) const {
  throw ReadError{fmt::format("{} at {}", what, location())};
}

void Reader::skip_ws() {
  while (!at_end()) {
    const char c = in_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

// Skips whitespace, then consumes exactly `c`. End of input gets its own EOF message instead of
// `what`.
void Reader::expect(char c, std::string_view what) {
  skip_ws();
  if (peek() != c || at_end()) syntax(at_end() ? "EOF while parsing a value" : what);
  ++pos_;
}

// Callers have already skipped whitespace and matched the first letter. substr clamps at the end,
// so a cut-off word such as "tru" fails the comparison.
void Reader::literal(std::string_view word) {
  if (in_.substr(pos_, word.size()) != word) syntax("expected ident");
  pos_ += word.size();
}

// Increments before comparing, so kMaxDepth levels of nesting are allowed and one more fails. Each
// call must be balanced by leave().
void Reader::enter() {
  if (++depth_ > kMaxDepth) fail("recursion limit exceeded at " + location());
}

void Reader::finish() {
  skip_ws();
  if (!at_end()) syntax("trailing characters");
}

// Precondition: pos_ is at the opening quote. The result holds the decoded bytes, and the cursor
// ends just past the closing quote.
std::string Reader::string_token() {
  // At the opening quote.
  ++pos_;
  std::string out;
  for (;;) {
    if (at_end()) syntax("EOF while parsing a string");
    const char c = in_[pos_];
    if (c == '"') {
      ++pos_;
      break;
    }
    // Raw bytes below 0x20 must appear escaped inside a string.
    if (static_cast<unsigned char>(c) < 0x20) {
      syntax("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c != '\\') {
      out += c;
      ++pos_;
      continue;
    }
    ++pos_;
    if (at_end()) syntax("EOF while parsing a string");
    const char e = in_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex4 = [&]() -> char32_t {
          if (pos_ + 4 > in_.size()) syntax("EOF while parsing a string");
          char32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = hex_value(in_[pos_ + static_cast<std::size_t>(k)]);
            if (h < 0) syntax("invalid escape");
            v = v * 16 + static_cast<char32_t>(h);
          }
          pos_ += 4;
          return v;
        };
        char32_t cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) syntax("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (in_.substr(pos_, 2) != "\\u") syntax("unexpected end of hex escape");
          pos_ += 2;
          const char32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) syntax("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        model::append_utf8(out, cp);
        break;
      }
      default:
        syntax("invalid escape");
    }
  }
  // Escapes only ever add well-formed sequences, so this checks the raw bytes of the input.
  if (!model::is_valid_utf8(out)) syntax("invalid UTF-8 in string");
  return out;
}

// A leading '-' is accepted here so that a negative number is reported as an out-of-range value,
// not as a wrong type. A leading 0 consumes only itself, so "01" leaves the "1" unread.
std::uint64_t Reader::unsigned_integer(std::uint64_t max, std::string_view type_name) {
  skip_ws();
  const char c = peek();
  if (c != '-' && !is_digit(c)) invalid_type(type_name);
  const std::size_t start = pos_;
  const bool negative = c == '-';
  if (negative) ++pos_;
  if (!is_digit(peek())) syntax("invalid number");
  bool overflow = false;
  std::uint64_t v = 0;
  if (peek() == '0') {
    ++pos_;
  } else {
    while (is_digit(peek())) {
      const auto d = static_cast<std::uint64_t>(peek() - '0');
      // Sets the flag when v * 10 + d would exceed 64 bits, but digits are still scanned so the
      // whole literal appears in the message.
      if (v > (UINT64_MAX - d) / 10) overflow = true;
      if (!overflow) v = v * 10 + d;
      ++pos_;
    }
  }
  if (peek() == '.' || peek() == 'e' || peek() == 'E') {
    // Rewinds so that invalid_type re-reads the whole number and reports, say, "floating point
    // `1.5`".
    pos_ = start;
    invalid_type(type_name);
  }
  const std::string_view digits = in_.substr(start, pos_ - start);
  // With max 255, "300" gives "invalid value: integer `300`, expected " followed by type_name.
  if (negative || overflow || v > max) {
    fail(fmt::format("invalid value: integer `{}`, expected {}", digits, type_name));
  }
  return v;
}

void Reader::read(bool& v) {
  skip_ws();
  if (peek() == 't') {
    literal("true");
    v = true;
  } else if (peek() == 'f') {
    literal("false");
    v = false;
  } else {
    invalid_type("a boolean");
  }
}

void Reader::read(std::string& v) {
  skip_ws();
  if (peek() != '"') invalid_type("a string");
  v = string_token();
}

namespace {
// Each name's index becomes the enum value, so the order must match the enumerations' values and,
// for Currency, the bytes from_byte accepts.
constexpr std::string_view kCurrencyNames[] = {"USD", "EUR", "GBP", "JPY", "CHF",
                                               "CAD", "AUD", "CNY", "INR"};
constexpr std::string_view kDateFormatNames[] = {"ISO", "US", "EU", "Long"};
constexpr std::string_view kTimeFormatNames[] = {"H24", "H12"};
}  // namespace

void Reader::read(model::Currency& v) {
  v = *model::Currency::from_byte(static_cast<std::uint8_t>(enumeration("Currency", kCurrencyNames)));
}
void Reader::read(model::DateFormat& v) {
  v = static_cast<model::DateFormat>(enumeration("DateFormat", kDateFormatNames));
}
void Reader::read(model::TimeFormat& v) {
  v = static_cast<model::TimeFormat>(enumeration("TimeFormat", kTimeFormatNames));
}

// Passes variant a predicate that accepts every index and records the matched index. The result
// stays 0 if the recording callback never runs.
std::size_t Reader::enumeration(std::string_view enum_name,
                                std::span<const std::string_view> names) {
  std::size_t found = 0;
  variant(enum_name, names, [](std::size_t) { return true; },
          [&](std::size_t i) { found = i; }, [](std::size_t) {});
  return found;
}

void Reader::unit_value() {
  skip_ws();
  if (peek() != 'n') invalid_type("unit");
  literal("null");
}

// Consumes one complete value of any kind, checking its syntax but keeping nothing. A trailing
// comma such as "[1,]" fails in the nested call with "expected value".
void Reader::skip_value() {
  skip_ws();
  const char c = peek();
  if (c == '"') {
    string_token();
  } else if (c == '{' || c == '[') {
    const char close = c == '{' ? '}' : ']';
    enter();
    ++pos_;
    skip_ws();
    if (peek() == close) {
      ++pos_;
    } else {
      for (;;) {
        skip_ws();
        if (c == '{') {
          if (peek() != '"') syntax(at_end() ? "EOF while parsing an object" : "key must be a string");
          string_token();
          expect(':', "expected `:`");
        }
        skip_value();
        skip_ws();
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        // The end-of-input check makes a truncated container report EOF instead of matching the
        // closer.
        if (peek() == close && !at_end()) {
          ++pos_;
          break;
        }
        syntax(at_end() ? (c == '{' ? "EOF while parsing an object" : "EOF while parsing a list")
                        : (c == '{' ? "expected `,` or `}`" : "expected `,` or `]`"));
      }
    }
    leave();
  } else if (c == 't') {
    literal("true");
  } else if (c == 'f') {
    literal("false");
  } else if (c == 'n') {
    literal("null");
  } else if (c == '-' || is_digit(c)) {
    // describe_value validates and consumes the number, and its text is discarded.
    describe_value();
  } else {
    syntax(at_end() ? "EOF while parsing a value" : "expected value");
  }
}

// Produces the "found" part of type errors. Scalars are consumed, but containers are only named
// and their opening bracket stays unread. A string is re-quoted with only quotes and backslashes
// escaped, so `"a\"b"` becomes string "a\"b".
std::string Reader::describe_value() {
  skip_ws();
  const char c = peek();
  if (at_end()) syntax("EOF while parsing a value");
  if (c == '"') {
    const std::string s = string_token();
    std::string quoted;
    quoted.reserve(s.size() + 2);
    quoted += '"';
    for (char ch : s) {
      if (ch == '"' || ch == '\\') quoted += '\\';
      quoted += ch;
    }
    quoted += '"';
    return "string " + quoted;
  }
  if (c == '{') return "map";
  if (c == '[') return "sequence";
  if (c == 't' || c == 'f') {
    literal(c == 't' ? "true" : "false");
    return fmt::format("boolean `{}`", c == 't' ? "true" : "false");
  }
  if (c == 'n') {
    literal("null");
    return "null";
  }
  if (c == '-' || is_digit(c)) {
    // A JSON number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (!is_digit(peek())) syntax("invalid number");
    if (peek() == '0') {
      ++pos_;
    } else {
      while (is_digit(peek())) ++pos_;
    }
    bool fractional = false;
    if (peek() == '.') {
      fractional = true;
      ++pos_;
      if (!is_digit(peek())) syntax("invalid number");
      while (is_digit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      // An exponent alone also counts as fractional: "1e5" is "floating point `1e5`", while "-0"
      // stays "integer `-0`".
      fractional = true;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!is_digit(peek())) syntax("invalid number");
      while (is_digit(peek())) ++pos_;
    }
    const std::string_view text = in_.substr(start, pos_ - start);
    return fmt::format("{} `{}`", fractional ? "floating point" : "integer", text);
  }
  syntax("expected value");
}

void Reader::invalid_type(std::string_view expecting) {
  // Containers are named without reading them; everything else is read for the message.
  const std::string found = describe_value();
  fail(fmt::format("invalid type: {}, expected {}", found, expecting));
}

}  // namespace tabrin::actions::json
