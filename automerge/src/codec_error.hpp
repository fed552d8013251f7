#pragma once
// Error values of the binary codec.

#include <expected>
#include <string>
#include <utility>

namespace automerge::codec {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace automerge::codec

// Propagates the error of an expression yielding a Result; evaluates to its value otherwise.
#define CODEC_TRY(expr)                                         \
  ({                                                         \
    auto codec_try_result_ = (expr);                            \
    if (!codec_try_result_) return std::unexpected(std::move(codec_try_result_.error())); \
    std::move(*codec_try_result_);                              \
  })

// Propagates the error of an expression yielding Result<void>.
#define CODEC_CHECK(expr)                                     \
  do {                                                        \
    auto codec_check_result_ = (expr);                        \
    if (!codec_check_result_) return std::unexpected(std::move(codec_check_result_.error())); \
  } while (0)
