// The text of a failure caught at a worker's top, for the result the worker hands back.
#pragma once

#include <string>

namespace worker {

// Describes the exception being handled: "out of memory" for an allocation, the exception's own
// text when it has one, else "unexpected failure". Call only inside a catch block.
std::string describe_current_exception();

}  // namespace worker
