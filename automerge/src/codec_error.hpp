#pragma once
// Error values of the binary codec.

#include <expected>
#include <string>
#include <utility>

#include "common/error.hpp"

namespace automerge::codec {

using common::Error;
template <class T>
using Result = common::Result<T>;

inline std::unexpected<Error> fail(std::string message) { return common::make_error(std::move(message)); }

}  // namespace automerge::codec

// Propagates the error of an expression yielding a Result; evaluates to its value otherwise.
#define CODEC_TRY(expr)                                         \
  ({                                                         \
    auto codec_try_result_ = (expr);                            \
    if (!codec_try_result_) return std::unexpected(std::move(codec_try_result_.error())); \
    std::move(*codec_try_result_);                              \
  })

// Propagates the error of an expression yielding Result<void>.
#define CODEC_CHECK(expr) TABRIN_CHECK(expr)
