#pragma once
// Error values of the binary codec: the store's error value, and fail() to make one.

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
