// A compact JSON writer for action and operation values: members in declaration order, absent
// optionals as null, no white space. Texts are written as they are when they are valid UTF-8;
// the writer never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/fields.hpp"

namespace tabrin::actions::json {

// Appends `text` as a JSON string. Bytes that are not valid UTF-8 are written as U+FFFD; the
// return value says whether that happened.
bool write_string(std::string& out, std::string_view text);

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void value(std::uint64_t v);
  void value(std::uint32_t v) { value(static_cast<std::uint64_t>(v)); }
  void value(bool v) { out_ += v ? "true" : "false"; }
  void value(const std::string& v) {
    if (write_string(out_, v)) replaced_invalid_utf8_ = true;
  }
  void value(model::Currency v);
  void value(model::DateFormat v);
  void value(model::TimeFormat v);
  template <class T>
  void value(const std::optional<T>& v) {
    if (v) {
      value(*v);
    } else {
      out_ += "null";
    }
  }
  template <class T>
  void value(const std::vector<T>& list) {
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out_ += ',';
      fields_object(list[i]);
    }
    out_ += ']';
  }

  // {"name":value,...} over the fields of `v`.
  template <class T>
  void fields_object(const T& v) {
    out_ += '{';
    bool first = true;
    fields::visit(v, [&](std::string_view name, const auto& member) {
      if (!first) out_ += ',';
      first = false;
      write_string(out_, name);
      out_ += ':';
      value(member);
    });
    out_ += '}';
  }

  // {"Variant":{fields}} for a variant with fields, "Variant" for one without.
  template <class T>
  void variant(std::string_view name, const T& v) {
    if constexpr (fields::count(fields::tag<T>{}) == 0) {
      write_string(out_, name);
    } else {
      out_ += '{';
      write_string(out_, name);
      out_ += ':';
      fields_object(v);
      out_ += '}';
    }
  }

 // Whether some text was not valid UTF-8 and was written with replacement characters.
  bool replaced_invalid_utf8() const { return replaced_invalid_utf8_; }

 private:
  std::string& out_;
  bool replaced_invalid_utf8_ = false;
};

}  // namespace tabrin::actions::json
