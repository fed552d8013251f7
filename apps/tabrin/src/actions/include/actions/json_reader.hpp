// A strict JSON reader that reads straight into action and operation values. It is our own so
// that it can refuse what a general parser would quietly accept: a field given twice, numbers
// written as strings or with a fraction, values outside a field's range, text that is not UTF-8,
// and nesting deeper than 127 containers. Its messages name the expected form the way the
// program's users (and other clients of the action framework) see them, e.g.
// "missing field `raw`" or "invalid length 5, expected struct CellWrite with 4 elements".
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actions/fields.hpp"

namespace tabrin::actions::json {

// Thrown inside the reader only; the public entry points turn it into an error value.
struct ReadError {
  std::string message;
};

class Reader {
 public:
  static constexpr int kMaxDepth = 127;

  explicit Reader(std::string_view in) : in_(in) {}

  // Reads one externally tagged enumeration value (a string or a one-member object) whose
  // variant names are `names`; `on_unit(i)` handles a bare name, `on_content(i)` the member's
  // value of a variant with fields. `is_unit(i)` says whether variant i has no fields.
  template <class IsUnit, class OnUnit, class OnContent>
  void variant(std::string_view enum_name, std::span<const std::string_view> names, IsUnit is_unit,
               OnUnit on_unit, OnContent on_content);

  // Requires that only white space follows.
  void finish();

  // Field values.
  void read(std::uint64_t& v) { v = unsigned_integer(UINT64_MAX, "u64"); }
  void read(std::uint32_t& v) { v = static_cast<std::uint32_t>(unsigned_integer(UINT32_MAX, "u32")); }
  void read(bool& v);
  void read(std::string& v);
  void read(model::Currency& v);
  void read(model::DateFormat& v);
  void read(model::TimeFormat& v);
  template <class T>
  void read(std::optional<T>& v) {
    skip_ws();
    if (peek() == 'n') {
      literal("null");
      v.reset();
      return;
    }
    T inner{};
    read(inner);
    v = std::move(inner);
  }
  template <class T>
  void read(std::vector<T>& list) {
    skip_ws();
    if (peek() != '[') invalid_type("a sequence");
    enter();
    ++pos_;
    list.clear();
    skip_ws();
    if (peek() == ']') {
      ++pos_;
      leave();
      return;
    }
    for (;;) {
      T item{};
      record(item, std::string("struct ") + std::string(fields::record_name(fields::tag<T>{})));
      list.push_back(std::move(item));
      skip_ws();
      const char c = peek();
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == ']') {
        ++pos_;
        break;
      }
      syntax(c == '\0' && at_end() ? "EOF while parsing a list" : "expected `,` or `]`");
    }
    leave();
  }

  // Reads a record or a variant's content, as an object (any member order, unknown members
  // skipped) or as an array of exactly its field count. `expecting` names it in messages.
  template <class T>
  void record(T& v, const std::string& expecting);

  // Reads the enumeration value of one of `names` (a string, or a one-member object whose value
  // is null) and returns its index.
  std::size_t enumeration(std::string_view enum_name, std::span<const std::string_view> names);

  [[noreturn]] void fail(std::string message) const { throw ReadError{std::move(message)}; }
  [[noreturn]] void syntax(std::string_view what) const;
  [[noreturn]] void invalid_type(std::string_view expecting);

 private:
  bool at_end() const { return pos_ >= in_.size(); }
  char peek() const { return at_end() ? '\0' : in_[pos_]; }
  void skip_ws();
  void expect(char c, std::string_view what);
  void literal(std::string_view word);
  void enter();
  void leave() { --depth_; }
  std::string string_token();
  std::uint64_t unsigned_integer(std::uint64_t max, std::string_view type_name);
  void skip_value();
  void unit_value();
  // Describes the value that starts here (consuming it) for an invalid-type message.
  std::string describe_value();
  std::string location() const;

  std::string_view in_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// "unknown variant `X`, expected one of `A`, `B`, ..."
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names);

template <class T>
void Reader::record(T& v, const std::string& expecting) {
  constexpr std::size_t n = fields::count(fields::tag<T>{});
  skip_ws();
  const char c = peek();
  if (c == '{') {
    enter();
    ++pos_;
    std::bitset<16> seen;
    skip_ws();
    if (peek() == '}') {
      ++pos_;
    } else {
      for (;;) {
        skip_ws();
        if (peek() != '"') syntax("key must be a string");
        const std::string key = string_token();
        skip_ws();
        expect(':', "expected `:`");
        bool matched = false;
        std::size_t i = 0;
        fields::visit(v, [&](std::string_view name, auto& member) {
          if (!matched && name == key) {
            matched = true;
            if (seen[i]) fail("duplicate field `" + key + "`");
            seen[i] = true;
            read(member);
          }
          ++i;
        });
        if (!matched) skip_value();
        skip_ws();
        const char d = peek();
        if (d == ',') {
          ++pos_;
          continue;
        }
        if (d == '}') {
          ++pos_;
          break;
        }
        syntax(at_end() ? "EOF while parsing an object" : "expected `,` or `}`");
      }
    }
    leave();
    std::size_t i = 0;
    fields::visit(v, [&](std::string_view name, auto& member) {
      if (!seen[i]) {
        using M = std::remove_cvref_t<decltype(member)>;
        if constexpr (requires { member.has_value(); member.reset(); } &&
                      !std::is_same_v<M, std::string>) {
          member.reset();
        } else {
          fail("missing field `" + std::string(name) + "`");
        }
      }
      ++i;
    });
    return;
  }
  if (c == '[') {
    enter();
    ++pos_;
    const std::string length_text = expecting + " with " + std::to_string(n) +
                                    (n == 1 ? " element" : " elements");
    std::size_t i = 0;
    fields::visit(v, [&](std::string_view, auto& member) {
      skip_ws();
      if (peek() == ']') {
        fail("invalid length " + std::to_string(i) + ", expected " + length_text);
      }
      if (i > 0) expect(',', "expected `,` or `]`");
      read(member);
      ++i;
    });
    skip_ws();
    if (peek() == ',') fail("trailing elements, expected " + length_text);
    expect(']', "expected `]`");
    leave();
    return;
  }
  invalid_type(expecting);
}

template <class IsUnit, class OnUnit, class OnContent>
void Reader::variant(std::string_view enum_name, std::span<const std::string_view> names,
                     IsUnit is_unit, OnUnit on_unit, OnContent on_content) {
  auto index_of = [&](const std::string& name) -> std::size_t {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    fail(unknown_variant(name, names));
  };
  skip_ws();
  const char c = peek();
  if (c == '"') {
    const std::size_t i = index_of(string_token());
    if (!is_unit(i)) fail("invalid type: unit variant, expected struct variant");
    on_unit(i);
    return;
  }
  if (c == '{') {
    enter();
    ++pos_;
    skip_ws();
    if (peek() != '"') syntax(peek() == '}' ? "expected a variant name" : "key must be a string");
    const std::size_t i = index_of(string_token());
    skip_ws();
    expect(':', "expected `:`");
    if (is_unit(i)) {
      unit_value();
      on_unit(i);
    } else {
      on_content(i);
    }
    skip_ws();
    expect('}', "expected `}` after the variant's value");
    leave();
    return;
  }
  invalid_type("enum " + std::string(enum_name));
}

}  // namespace tabrin::actions::json
