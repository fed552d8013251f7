/*
 * Turns the exception being handled into a short failure text by rethrowing it and sorting it by
 * type.
 */
#include "worker/failure.hpp"

#include <exception>
#include <new>

namespace worker {

std::string describe_current_exception() {
  try {
    // Rethrows the exception in flight; with none active, std::terminate is called.
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& error) {
    // An empty what() falls back to the generic text, so the result is never empty.
    return error.what()[0] != '\0' ? std::string(error.what()) : std::string("unexpected failure");
  } catch (...) {
    return "unexpected failure";
  }
}

}  // namespace worker
