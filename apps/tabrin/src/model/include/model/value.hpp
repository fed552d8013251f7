// A computed cell value and the errors a formula shows: what the formula engine produces and every
// view displays. The conversions here (to a number, to a text, to a truth) are the ones display,
// fill series and the grid share with the formula engine. Everything here is a pure function of
// its arguments.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tabrin::model {

// The failure a formula shows. The codes are stable (they travel in snapshots).
enum class ErrorKind : std::uint8_t {
  DivZero = 0,  // "#DIV/0!"
  Name = 1,     // "#NAME?"
  Ref = 2,      // "#REF!"
  Value = 3,    // "#VALUE!"
  NA = 4,       // "#N/A"
  Num = 5,      // "#NUM!"
  Cycle = 6,    // "#CYCLE!"
  Error = 7,    // "#ERROR!"
};

// The text display, the text conversion and the grid show for an error.
std::string_view label(ErrorKind kind);

// The error whose code is `code`, absent for codes above 7.
std::optional<ErrorKind> error_kind_from_code(std::uint8_t code);

// One computed value, 16 bytes. Copying is O(1): a text shares its immutable buffer (one
// allocation holding a reference count, the length and the bytes) between copies.
class Value {
 public:
  enum class Tag : std::uint8_t { Empty = 0, Number = 1, Text = 2, Bool = 3, Error = 4 };

  Value() noexcept {}
  static Value empty() { return Value(); }
  static Value number(double x) {
    Value v;
    v.tag_ = Tag::Number;
    v.number_ = x;
    return v;
  }
  static Value text(std::string text) { return text_of(text); }
  // A text value holding a copy of `text` (std::string_view: no temporary string).
  static Value text_of(std::string_view text);
  // A text value holding `a` followed by `b`.
  static Value text_of(std::string_view a, std::string_view b);
  static Value boolean(bool b) {
    Value v;
    v.tag_ = Tag::Bool;
    v.bool_ = b;
    return v;
  }
  static Value error(ErrorKind kind) {
    Value v;
    v.tag_ = Tag::Error;
    v.error_ = kind;
    return v;
  }

  Value(const Value& other) noexcept : tag_(other.tag_), bits_(other.bits_) {
    if (tag_ == Tag::Text) retain(text_);
  }
  Value(Value&& other) noexcept : tag_(other.tag_), bits_(other.bits_) { other.tag_ = Tag::Empty; }
  Value& operator=(const Value& other) noexcept {
    if (other.tag_ == Tag::Text) retain(other.text_);
    drop();
    tag_ = other.tag_;
    bits_ = other.bits_;
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      drop();
      tag_ = other.tag_;
      bits_ = other.bits_;
      other.tag_ = Tag::Empty;
    }
    return *this;
  }
  ~Value() { drop(); }

  Tag tag() const { return tag_; }
  bool is_empty() const { return tag() == Tag::Empty; }
  bool is_number() const { return tag() == Tag::Number; }
  bool is_text() const { return tag() == Tag::Text; }
  bool is_bool() const { return tag() == Tag::Bool; }
  bool is_error() const { return tag() == Tag::Error; }

  // Payload accessors; each requires the matching tag (otherwise 0, "", false or "#ERROR!").
  double as_number() const { return tag_ == Tag::Number ? number_ : 0.0; }
  std::string_view as_text() const {
    return tag_ == Tag::Text ? std::string_view(text_->bytes(), text_->size) : std::string_view();
  }
  bool as_bool() const { return tag_ == Tag::Bool && bool_; }
  ErrorKind as_error() const { return tag_ == Tag::Error ? error_ : ErrorKind::Error; }

  // Empty 0; numbers themselves; texts trimmed of Unicode white space and read as a decimal
  // literal (sign, digits, point, exponent, or inf/infinity/nan); booleans 1 or 0; errors none.
  std::optional<double> to_number() const;
  // Empty ""; numbers in their general display text; texts themselves; "TRUE"/"FALSE"; error
  // labels.
  std::string to_text() const;
  // The truth used by IF, IFS and TEXTJOIN (texts compare in ASCII upper case, untrimmed).
  bool truth() const;

  // Same tag and payload; NaN numbers equal each other here (this is identity, not the
  // formula "=" operator, which is `compare_values`).
  friend bool operator==(const Value& a, const Value& b);

 private:
  struct TextRep {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  };
  static void retain(TextRep* rep) { rep->refs.fetch_add(1, std::memory_order_relaxed); }
  static void release(TextRep* rep);
  void drop() {
    if (tag_ == Tag::Text) release(text_);
  }

  Tag tag_ = Tag::Empty;
  union {
    std::uint64_t bits_ = 0;
    double number_;
    TextRep* text_;
    bool bool_;
    ErrorKind error_;
  };
};

}  // namespace tabrin::model
