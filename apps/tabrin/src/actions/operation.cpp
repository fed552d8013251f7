/*
 * Names an operation by looking up its active variant index in kOperationNames.
 */
#include "actions/operation.hpp"

namespace tabrin::actions {

std::string_view TabrinOperation::name() const { return kOperationNames[value.index()]; }

}  // namespace tabrin::actions
