#include "formula/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "model/number_format.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::formula {

std::string_view label(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::DivZero: return "#DIV/0!";
    case ErrorKind::Name: return "#NAME?";
    case ErrorKind::Ref: return "#REF!";
    case ErrorKind::Value: return "#VALUE!";
    case ErrorKind::NA: return "#N/A";
    case ErrorKind::Num: return "#NUM!";
    case ErrorKind::Cycle: return "#CYCLE!";
    case ErrorKind::Error: return "#ERROR!";
  }
  return "#ERROR!";
}

std::optional<ErrorKind> error_kind_from_code(std::uint8_t code) {
  if (code > 7) return std::nullopt;
  return static_cast<ErrorKind>(code);
}

namespace {

template <class T>
char* memory_after(T* p) {
  return reinterpret_cast<char*>(p + 1);
}

bool equals_ascii_nocase(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

}  // namespace

Value Value::text_of(std::string_view text) { return text_of(text, std::string_view()); }

Value Value::text_of(std::string_view a, std::string_view b) {
  static_assert(sizeof(TextRep) == 8 && alignof(TextRep) <= alignof(std::max_align_t));
  void* memory = ::operator new(sizeof(TextRep) + a.size() + b.size());
  TextRep* rep = new (memory) TextRep{{1}, static_cast<std::uint32_t>(a.size() + b.size())};
  if (!a.empty()) std::memcpy(memory_after(rep), a.data(), a.size());
  if (!b.empty()) std::memcpy(memory_after(rep) + a.size(), b.data(), b.size());
  Value v;
  v.tag_ = Tag::Text;
  v.text_ = rep;
  return v;
}

void Value::release(TextRep* rep) {
  if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    rep->~TextRep();
    ::operator delete(static_cast<void*>(rep));
  }
}

std::optional<double> Value::to_number() const {
  switch (tag()) {
    case Tag::Empty: return 0.0;
    case Tag::Number: return as_number();
    case Tag::Text: return model::parse_decimal(model::trim_unicode_space(as_text()));
    case Tag::Bool: return as_bool() ? 1.0 : 0.0;
    case Tag::Error: return std::nullopt;
  }
  return std::nullopt;
}

std::string Value::to_text() const {
  switch (tag()) {
    case Tag::Empty: return {};
    case Tag::Number: return model::format_general_number(as_number());
    case Tag::Text: return std::string(as_text());
    case Tag::Bool: return as_bool() ? "TRUE" : "FALSE";
    case Tag::Error: return std::string(label(as_error()));
  }
  return {};
}

bool Value::truth() const {
  switch (tag()) {
    case Tag::Empty: return false;
    case Tag::Number: return as_number() != 0;
    case Tag::Text: {
      const std::string_view t = as_text();
      if (equals_ascii_nocase(t, "true")) return true;
      if (equals_ascii_nocase(t, "false")) return false;
      return !t.empty();
    }
    case Tag::Bool: return as_bool();
    case Tag::Error: return false;
  }
  return false;
}

bool operator==(const Value& a, const Value& b) {
  if (a.tag() != b.tag()) return false;
  switch (a.tag()) {
    case Value::Tag::Empty: return true;
    case Value::Tag::Number: {
      const double x = a.as_number(), y = b.as_number();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Value::Tag::Text: return a.as_text() == b.as_text();
    case Value::Tag::Bool: return a.as_bool() == b.as_bool();
    case Value::Tag::Error: return a.as_error() == b.as_error();
  }
  return false;
}

Value parse_literal(std::string_view input) {
  // An input that begins and ends with a visible ASCII character has no white space to trim
  // (the common case): its ends need no decoding.
  const auto visible = [](char c) { return c > 0x20 && c < 0x7F; };
  const std::string_view trimmed = !input.empty() && visible(input.front()) && visible(input.back())
                                       ? input
                                       : model::trim_unicode_space(input);
  if (trimmed.empty()) return Value::empty();
  if (auto n = model::parse_decimal(trimmed)) return Value::number(*n);
  if (trimmed.back() == '%') {
    if (auto n = model::parse_decimal(model::trim_unicode_space(trimmed.substr(0, trimmed.size() - 1)))) {
      return Value::number(*n / 100);
    }
  }
  if (std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // ASCII upper-cases letter by letter; beyond ASCII a character may upper-case to several.
    if (equals_ascii_nocase(trimmed, "true")) return Value::boolean(true);
    if (equals_ascii_nocase(trimmed, "false")) return Value::boolean(false);
    return Value::text_of(input);
  }
  const std::string upper = model::unicode_upper(trimmed);
  if (upper == "TRUE") return Value::boolean(true);
  if (upper == "FALSE") return Value::boolean(false);
  return Value::text_of(input);
}

Value compare_values(BinaryOp op, const Value& left, const Value& right) {
  int order = 0;  // <0, 0, >0
  const auto ln = left.to_number();
  const auto rn = right.to_number();
  if (ln && rn) {
    if (std::isnan(*ln) || std::isnan(*rn)) return Value::error(ErrorKind::Value);
    order = *ln < *rn ? -1 : (*ln > *rn ? 1 : 0);
  } else {
    const int c = left.to_text().compare(right.to_text());
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  switch (op) {
    case BinaryOp::Equal: return Value::boolean(order == 0);
    case BinaryOp::NotEqual: return Value::boolean(order != 0);
    case BinaryOp::Less: return Value::boolean(order < 0);
    case BinaryOp::Greater: return Value::boolean(order > 0);
    case BinaryOp::LessEqual: return Value::boolean(order <= 0);
    case BinaryOp::GreaterEqual: return Value::boolean(order >= 0);
    default: return Value::error(ErrorKind::Value);
  }
}

bool values_equal(const Value& a, const Value& b) {
  const auto an = a.to_number();
  const auto bn = b.to_number();
  if (an && bn) return *an == *bn;
  const std::string at = a.to_text();
  const std::string bt = b.to_text();
  if (at.size() != bt.size()) return false;
  for (std::size_t i = 0; i < at.size(); ++i) {
    char x = at[i], y = bt[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool value_less_or_equal(const Value& a, const Value& b) {
  const auto an = a.to_number();
  const auto bn = b.to_number();
  if (an && bn) return *an <= *bn;
  return model::unicode_lower(a.to_text()).compare(model::unicode_lower(b.to_text())) <= 0;
}

}  // namespace tabrin::formula
