// Computed cell values and formula errors, with the conversions every operator and built-in
// function shares. Everything here is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "formula/binary_op.hpp"

namespace tabrin::formula {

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

// One computed value. Copying is O(1): a text shares its immutable buffer between copies.
class Value {
 public:
  enum class Tag : std::uint8_t { Empty = 0, Number = 1, Text = 2, Bool = 3, Error = 4 };

  Value() = default;
  static Value empty() { return Value(); }
  static Value number(double x) { return Value(Storage(std::in_place_index<1>, x)); }
  static Value text(std::string text);
  static Value boolean(bool b) { return Value(Storage(std::in_place_index<3>, b)); }
  static Value error(ErrorKind kind) { return Value(Storage(std::in_place_index<4>, kind)); }

  Tag tag() const { return static_cast<Tag>(storage_.index()); }
  bool is_empty() const { return tag() == Tag::Empty; }
  bool is_number() const { return tag() == Tag::Number; }
  bool is_text() const { return tag() == Tag::Text; }
  bool is_bool() const { return tag() == Tag::Bool; }
  bool is_error() const { return tag() == Tag::Error; }

  // Payload accessors; each requires the matching tag.
  double as_number() const { return std::get<1>(storage_); }
  std::string_view as_text() const { return *std::get<2>(storage_); }
  bool as_bool() const { return std::get<3>(storage_); }
  ErrorKind as_error() const { return std::get<4>(storage_); }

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
  using Storage =
      std::variant<std::monostate, double, std::shared_ptr<const std::string>, bool, ErrorKind>;
  explicit Value(Storage s) : storage_(std::move(s)) {}
  Storage storage_;
};

// The value of a cell input that does not begin with "=".
Value parse_literal(std::string_view input);

// The comparison operators ("=", "<>", "<", ">", "<=", ">="): a Bool, or "#VALUE!" when a numeric
// comparison meets NaN. Numbers when both sides read as numbers, else UTF-8 byte order of texts.
// Other operators give "#VALUE!".
Value compare_values(BinaryOp op, const Value& left, const Value& right);

// Equality for matching (SWITCH, exact lookups): numbers, else texts ignoring ASCII case.
bool values_equal(const Value& a, const Value& b);

// Ordering for approximate lookups: numbers, else texts lower-cased (full Unicode) byte order.
bool value_less_or_equal(const Value& a, const Value& b);

}  // namespace tabrin::formula
