// Failures of the UI runtime are values carrying their message text.
#pragma once

#include <expected>
#include <string>

#include "common/error.hpp"

namespace vorn_ui {

using common::Error;
using common::make_error;
template <class T>
using Result = common::Result<T>;

}  // namespace vorn_ui
