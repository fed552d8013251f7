// Text functions: LEN, UPPER, LOWER, TRIM, PROPER, LEFT, RIGHT, MID, CONCAT, CONCATENATE,
// SUBSTITUTE, REPLACE, FIND, SEARCH, REPT, VALUE, EXACT, CHAR, CODE, TEXTJOIN, TEXT.
//
// Lengths and positions count code points. No text result may exceed `max_text_length` code
// points ("#VALUE!"); the functions that could build a longer one check before building it.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formula/evaluator.hpp"
#include "formula/functions.hpp"
#include "formula/text_format.hpp"
#include "formula/text_ops.hpp"
#include "model/numeric.hpp"
#include "model/text.hpp"

namespace tabrin::formula {

namespace {

bool too_long_text(std::string_view text) {
  return text.size() > max_text_length && model::code_point_count(text) > max_text_length;
}

// A text result, or "#VALUE!" when it is too long. Functions whose result is part or all of an
// argument (LEFT, MID, TEXT of a text...) check here: a cell's input may be far longer than the limit.
Value text_result(std::string text) {
  if (too_long_text(text)) return Value::error(ErrorKind::Value);
  return Value::text(std::move(text));
}

Value too_long() { return Value::error(ErrorKind::Value); }

// A whole-number argument: truncated and saturated; none when the value has no number.
std::optional<std::int64_t> whole_arg(Evaluator& ev, const Expr& arg) {
  const auto n = ev.eval(arg).to_number();
  if (!n) return std::nullopt;
  return model::saturating_cast<std::int64_t>(*n);
}

std::size_t to_size(std::int64_t n) {
  if (n <= 0) return 0;
  if (static_cast<std::uint64_t>(n) > std::numeric_limits<std::size_t>::max())
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(n);
}

// The text of the first argument, the empty text when there is none.
std::string optional_text(Evaluator& ev, Args args) { return args.empty() ? std::string() : text_arg(ev, *args[0]); }

Value builtin_len(Evaluator& ev, Args args) {
  return Value::number(static_cast<double>(model::code_point_count(optional_text(ev, args))));
}

// UPPER, LOWER, TRIM, PROPER: an error is passed on.
template <std::string (*F)(std::string_view)>
Value mapped(Evaluator& ev, Args args) {
  const Value v = ev.eval(*args[0]);
  if (v.is_error()) return v;
  return text_result(F(v.to_text()));
}

std::string trimmed(std::string_view text) { return std::string(model::trim_unicode_space(text)); }

// LEFT and RIGHT (text[, count]): count 1 when absent or without a number, negative as 0.
template <bool Left>
Value left_right(Evaluator& ev, Args args) {
  const std::string text = text_arg(ev, *args[0]);
  std::int64_t count = 1;
  if (args.size() >= 2) count = whole_arg(ev, *args[1]).value_or(1);
  const std::size_t n = to_size(count);
  return text_result(std::string(Left ? text_left(text, n) : text_right(text, n)));
}

// A start position: at least 1, 1 without a number; returned as the code points to skip. A start
// past the end skips the whole text (MID gives "", REPLACE appends).
std::size_t start_skip(Evaluator& ev, const Expr& arg) {
  const std::int64_t start = whole_arg(ev, arg).value_or(1);
  return start <= 1 ? 0 : to_size(start - 1);
}

Value builtin_mid(Evaluator& ev, Args args) {
  const std::string text = text_arg(ev, *args[0]);
  const std::size_t skip = start_skip(ev, *args[1]);
  const std::size_t count = to_size(whole_arg(ev, *args[2]).value_or(0));
  return text_result(std::string(text_mid(text, skip, count)));
}

Value builtin_replace(Evaluator& ev, Args args) {
  const std::string text = text_arg(ev, *args[0]);
  const std::size_t skip = start_skip(ev, *args[1]);
  const std::size_t count = to_size(whole_arg(ev, *args[2]).value_or(0));
  const std::string insert = text_arg(ev, *args[3]);
  auto out = text_replace(text, skip, count, insert);
  return out ? Value::text(std::move(*out)) : too_long();
}

Value builtin_substitute(Evaluator& ev, Args args) {
  const std::string text = text_arg(ev, *args[0]);
  const std::string old = text_arg(ev, *args[1]);
  const std::string replacement = text_arg(ev, *args[2]);
  std::optional<std::uint64_t> instance;
  if (args.size() >= 4) {
    if (const auto n = whole_arg(ev, *args[3])) {
      if (*n <= 0) return text_result(text);
      instance = static_cast<std::uint64_t>(*n);
    }
  }
  auto out = text_substitute(text, old, replacement, instance);
  return out ? text_result(std::move(*out)) : too_long();
}

// FIND (exact) and SEARCH (both texts lower-cased first): needle, haystack[, start].
template <bool Search>
Value find_search(Evaluator& ev, Args args) {
  std::string needle = text_arg(ev, *args[0]);
  std::string haystack = text_arg(ev, *args[1]);
  std::int64_t start = 1;
  if (args.size() >= 3) {
    if (const auto n = whole_arg(ev, *args[2])) start = std::max<std::int64_t>(*n, 1);
  }
  if (Search) {
    needle = model::unicode_lower(needle);
    haystack = model::unicode_lower(haystack);
  }
  const auto found = text_find(needle, haystack, to_size(start - 1));
  if (!found) return Value::error(ErrorKind::Value);
  return Value::number(static_cast<double>(*found + 1));
}

// REPT(text, count): count 0 when absent or without a number, at most 10,000.
Value builtin_rept(Evaluator& ev, Args args) {
  const std::string text = optional_text(ev, args);
  std::int64_t count = 0;
  if (args.size() >= 2) count = whole_arg(ev, *args[1]).value_or(0);
  count = std::clamp<std::int64_t>(count, 0, 10'000);
  auto out = text_repeat(text, static_cast<std::uint64_t>(count));
  return out ? Value::text(std::move(*out)) : too_long();
}

Value builtin_value(Evaluator& ev, Args args) {
  const auto n = text_value(optional_text(ev, args));
  return n ? Value::number(*n) : Value::error(ErrorKind::Value);
}

Value builtin_exact(Evaluator& ev, Args args) {
  const std::string a = text_arg(ev, *args[0]);
  return Value::boolean(a == text_arg(ev, *args[1]));
}

// CHAR(code): no argument, no number, a negative code or one beyond 32 bits count as 0.
Value builtin_char(Evaluator& ev, Args args) {
  std::int64_t code = 0;
  if (!args.empty()) code = whole_arg(ev, *args[0]).value_or(0);
  if (code < 0 || code > std::numeric_limits<std::uint32_t>::max()) code = 0;
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return Value::error(ErrorKind::Value);
  std::string out;
  model::append_utf8(out, static_cast<char32_t>(code));
  return Value::text(std::move(out));
}

Value builtin_code(Evaluator& ev, Args args) {
  const std::string text = optional_text(ev, args);
  if (text.empty()) return Value::error(ErrorKind::Value);
  std::size_t pos = 0;
  return Value::number(static_cast<double>(model::decode_utf8(text, pos)));
}

// The texts of every value of `args`, ranges row by row. Empty values (cells without input
// included) are runs of empty pieces, or left out when `skip_empty`. The first error ends the walk.
struct Pieces {
  std::vector<std::pair<std::string, std::uint64_t>> runs;  // a text, or "" repeated n times
  std::uint64_t count = 0;
  std::uint64_t length = 0;  // code points of all pieces
  std::optional<ErrorKind> error;
};

Pieces collect_pieces(Evaluator& ev, Args args, bool skip_empty) {
  Pieces p;
  const auto add_empty = [&](std::uint64_t n) {
    if (n == 0 || skip_empty) return;
    p.runs.emplace_back(std::string(), n);
    p.count += n;
  };
  for (const Expr* arg : args) {
    std::uint64_t next = 0;
    ev.for_each_value(*arg, [&](std::uint64_t position, const Value& v) {
      if (v.is_error()) {
        p.error = v.as_error();
        return false;
      }
      add_empty(position - next);
      next = position + 1;
      if (v.is_empty()) {
        add_empty(1);
        return true;
      }
      std::string text = v.to_text();
      p.length += model::code_point_count(text);
      p.runs.emplace_back(std::move(text), 1);
      ++p.count;
      // Keep scanning for errors, but stop holding texts once the result is too long anyway.
      if (p.length > max_text_length) p.runs.clear();
      return true;
    });
    if (p.error) return p;
    if (arg->kind == ExprKind::Range) add_empty(reference_rect(*arg)->area() - next);
  }
  return p;
}

// The pieces joined with `delimiter`, or "#VALUE!" when the result would be too long.
Value join(const Pieces& p, std::string_view delimiter) {
  if (p.error) return Value::error(*p.error);
  if (p.length > max_text_length) return too_long();
  const std::uint64_t delimiter_length = model::code_point_count(delimiter);
  if (p.count > 1 && delimiter_length > 0 && (p.count - 1) > (max_text_length - p.length) / delimiter_length)
    return too_long();
  std::string out;
  if (delimiter.empty()) {
    // Runs of empty pieces add nothing; they may be billions long (a whole-grid range).
    for (const auto& [text, n] : p.runs)
      if (!text.empty()) out.append(text);
    return Value::text(std::move(out));
  }
  // With a delimiter the check above bounds the number of pieces by the length limit.
  bool first = true;
  for (const auto& [text, n] : p.runs) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!first) out.append(delimiter);
      first = false;
      out.append(text);
    }
  }
  return Value::text(std::move(out));
}

Value builtin_concat(Evaluator& ev, Args args) { return join(collect_pieces(ev, args, true), ""); }

// TEXTJOIN(delimiter, ignore_empty, values...): empty cells are left out when ignore_empty holds;
// empty texts always stay.
Value builtin_textjoin(Evaluator& ev, Args args) {
  const std::string delimiter = text_arg(ev, *args[0]);
  const bool ignore_empty = ev.eval(*args[1]).truth();
  return join(collect_pieces(ev, args.subspan(2), ignore_empty), delimiter);
}

// TEXT(value, pattern): a value with a number is formatted; any other value gives its own text.
Value builtin_text(Evaluator& ev, Args args) {
  const Value v = ev.eval(*args[0]);
  if (v.is_error()) return v;
  const std::string pattern = text_arg(ev, *args[1]);
  if (const auto n = v.to_number()) return text_result(format_text(*n, pattern));
  if (v.is_text()) return too_long_text(v.as_text()) ? too_long() : v;
  return text_result(v.to_text());
}

constexpr FunctionSpec kFunctions[] = {
    {"LEN", Family::Text, 0, ErrorKind::Error, kNoMaximum, &builtin_len},
    {"UPPER", Family::Text, 1, ErrorKind::Error, kNoMaximum, &mapped<model::unicode_upper>},
    {"LOWER", Family::Text, 1, ErrorKind::Error, kNoMaximum, &mapped<model::unicode_lower>},
    {"TRIM", Family::Text, 1, ErrorKind::Error, kNoMaximum, &mapped<trimmed>},
    {"PROPER", Family::Text, 1, ErrorKind::Error, kNoMaximum, &mapped<text_proper>},
    {"LEFT", Family::Text, 1, ErrorKind::Error, kNoMaximum, &left_right<true>},
    {"RIGHT", Family::Text, 1, ErrorKind::Error, kNoMaximum, &left_right<false>},
    {"MID", Family::Text, 3, ErrorKind::Error, kNoMaximum, &builtin_mid},
    {"CONCAT", Family::Text, 0, ErrorKind::Error, kNoMaximum, &builtin_concat},
    {"CONCATENATE", Family::Text, 0, ErrorKind::Error, kNoMaximum, &builtin_concat},
    {"SUBSTITUTE", Family::Text, 3, ErrorKind::Error, kNoMaximum, &builtin_substitute},
    {"REPLACE", Family::Text, 4, ErrorKind::Error, kNoMaximum, &builtin_replace},
    {"FIND", Family::Text, 2, ErrorKind::Error, kNoMaximum, &find_search<false>},
    {"SEARCH", Family::Text, 2, ErrorKind::Error, kNoMaximum, &find_search<true>},
    {"REPT", Family::Text, 0, ErrorKind::Error, kNoMaximum, &builtin_rept},
    {"VALUE", Family::Text, 0, ErrorKind::Error, kNoMaximum, &builtin_value},
    {"EXACT", Family::Text, 2, ErrorKind::Error, kNoMaximum, &builtin_exact},
    {"CHAR", Family::Text, 0, ErrorKind::Error, kNoMaximum, &builtin_char},
    {"CODE", Family::Text, 0, ErrorKind::Error, kNoMaximum, &builtin_code},
    {"TEXTJOIN", Family::Text, 3, ErrorKind::Error, kNoMaximum, &builtin_textjoin},
    {"TEXT", Family::Text, 2, ErrorKind::Error, kNoMaximum, &builtin_text},
};

}  // namespace

std::span<const FunctionSpec> text_functions() { return kFunctions; }

}  // namespace tabrin::formula
