// Failures of the UI runtime are values carrying their message text.
#pragma once

#include <expected>
#include <string>

namespace vorn_ui {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> make_error(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace vorn_ui
