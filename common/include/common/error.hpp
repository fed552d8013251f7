// The failure value of the store and the runtime: a message for a person to read. Expected failures
// travel as std::expected<T, Error>; TABRIN_TRY and TABRIN_CHECK hand a failure up to the caller.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace common {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> make_error(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace common

// TABRIN_TRY(target, expr): evaluates `expr` (a std::expected) once; on failure returns its error
// from the calling function, else moves its value into `target`, which is a declaration
// (`TABRIN_TRY(auto bytes, read_all(path));`) or anything assignable (`TABRIN_TRY(op.insert, next());`).
// A structured binding cannot be the target (its comma would split the macro's arguments): take the
// value whole, then bind to it.
//
// TABRIN_CHECK(expr): evaluates `expr` once and returns its error on failure; a value, if any, is
// dropped (for Result<void>, or to skip over something that must still parse).
//
// Both are plain statements, so that they need no compiler extension. TABRIN_TRY expands to several
// statements: as the body of an if or a loop it needs braces (without them it does not compile,
// because the later statements name a variable the body's scope has closed). The intermediate
// result has a name unique in the translation unit, so several uses may share one scope.
#define TABRIN_TRY(target, expr) TABRIN_TRY_WITH_(target, expr, TABRIN_TRY_NAME_(__COUNTER__))

#define TABRIN_CHECK(expr)                                                                     \
  do {                                                                                         \
    auto tabrin_check_result_ = (expr);                                                        \
    if (!tabrin_check_result_) return std::unexpected(std::move(tabrin_check_result_.error())); \
  } while (0)

#define TABRIN_TRY_CONCAT_(a, b) a##b
#define TABRIN_TRY_NAME_(n) TABRIN_TRY_CONCAT_(tabrin_try_result_, n)
#define TABRIN_TRY_WITH_(target, expr, result)                                               \
  auto result = (expr);                                                                      \
  if (!result) return std::unexpected(std::move(result.error()));                            \
  target = std::move(*result)
