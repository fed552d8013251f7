/*
 * Implements Value, a tagged cell value that is empty or holds a number, text, a boolean or an
 * error kind. Text lives in a reference-counted block made by text_of: a TextRep header followed
 * directly by the characters. release frees the block when its count drops to zero. to_number,
 * to_text and truth define how each tag reads in numeric, textual and logical contexts, and
 * operator== compares values only within the same tag.
 */
#include "model/value.hpp"

#include <cmath>
#include <cstring>
#include <new>

#include "model/number_format.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::model {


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
  // Reached only for a kind outside the eight listed.
  return "#ERROR!";
}

std::optional<ErrorKind> error_kind_from_code(std::uint8_t code) {
  // Codes 0 to 7 are cast directly, so the mapping follows ErrorKind's underlying values; any
  // larger code is refused.
  if (code > 7) return std::nullopt;
  return static_cast<ErrorKind>(code);
}

namespace {

template <class T>
char* memory_after(T* p) {
  // The address one past *p, where text_of places the characters after the header.
  return reinterpret_cast<char*>(p + 1);
}

}  // namespace

Value Value::text_of(std::string_view text) { return text_of(text, std::string_view()); }

Value Value::text_of(std::string_view a, std::string_view b) {
  // The header is 8 bytes and needs no more than operator new's alignment, so the characters can
  // follow it in the same block.
  static_assert(sizeof(TextRep) == 8 && alignof(TextRep) <= alignof(std::max_align_t));
  void* memory = ::operator new(sizeof(TextRep) + a.size() + b.size());
  // The count starts at one, owned by the returned Value, and the block holds a and b joined with
  // no terminator.
  TextRep* rep = new (memory) TextRep{{1}, static_cast<std::uint32_t>(a.size() + b.size())};
  if (!a.empty()) std::memcpy(memory_after(rep), a.data(), a.size());
  if (!b.empty()) std::memcpy(memory_after(rep) + a.size(), b.data(), b.size());
  Value v;
  v.tag_ = Tag::Text;
  v.text_ = rep;
  return v;
}

void Value::release(TextRep* rep) {
  // acq_rel makes writes made through other references visible to the thread that drops the count
  // from 1 to 0, and only that thread frees the block.
  if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    rep->~TextRep();
    ::operator delete(static_cast<void*>(rep));
  }
}

std::optional<double> Value::to_number() const {
  switch (tag()) {
    case Tag::Empty: return 0.0;
    case Tag::Number: return as_number();
    // Text reads through parse_decimal after trimming, so grouped, percent or currency text gives
    // no number.
    case Tag::Text: return parse_decimal(trim_unicode_space(as_text()));
    case Tag::Bool: return as_bool() ? 1.0 : 0.0;
    case Tag::Error: return std::nullopt;
  }
  return std::nullopt;
}

std::string Value::to_text() const {
  switch (tag()) {
    case Tag::Empty: return {};
    case Tag::Number: return format_general_number(as_number());
    case Tag::Text: return std::string(as_text());
    case Tag::Bool: return as_bool() ? "TRUE" : "FALSE";
    case Tag::Error: return std::string(label(as_error()));
  }
  return {};
}

bool Value::truth() const {
  switch (tag()) {
    case Tag::Empty: return false;
    // NaN is not zero, so it counts as true.
    case Tag::Number: return as_number() != 0;
    case Tag::Text: {
      const std::string_view t = as_text();
      // Text "true" or "false" in any letter case decides the result; any other non-empty text is
      // true.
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
  // Different tags never compare equal, so Number 1 differs from Bool TRUE and Empty differs from
  // empty text.
  if (a.tag() != b.tag()) return false;
  switch (a.tag()) {
    case Value::Tag::Empty: return true;
    case Value::Tag::Number: {
      const double x = a.as_number(), y = b.as_number();
      // Unlike IEEE comparison, NaN equals NaN here, and 0.0 equals -0.0.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Value::Tag::Text: return a.as_text() == b.as_text();
    case Value::Tag::Bool: return a.as_bool() == b.as_bool();
    case Value::Tag::Error: return a.as_error() == b.as_error();
  }
  return false;
}

}  // namespace tabrin::model
