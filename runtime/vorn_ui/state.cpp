#include "vorn_ui/state.hpp"

// The document library is still being written; until its Document type lands the state holds no
// document (has_document() is false).

namespace vorn_ui::state {

void State::DocumentDeleter::operator()(automerge::Document*) const {}

State::State() = default;
State::~State() = default;
State::State(State&&) noexcept = default;
State& State::operator=(State&&) noexcept = default;

}  // namespace vorn_ui::state
