// Basic identifiers of the document model: errors, actors and change hashes. Actors, change
// hashes and scalar values are the plain types that the change structure (change.hpp) defines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automerge/change.hpp"
#include "common/error.hpp"

namespace automerge {

// Every failure of the document store is a value carrying a human-readable message.
using common::Error;
using common::make_error;
template <class T>
using Result = common::Result<T>;

// Lower-case hex of a byte string.
std::string to_hex(std::span<const std::uint8_t> bytes);
// Parses hex (either case, even length); nullopt on any other character or an odd length.
std::optional<Bytes> from_hex(std::string_view hex);

// 16 random bytes.
ActorId random_actor();
// From hex; fails on bad hex or an empty string.
Result<ActorId> actor_from_hex(std::string_view hex);
// From 64 hex digits.
Result<ChangeHash> hash_from_hex(std::string_view hex);

struct ChangeHashHasher {
  std::size_t operator()(const ChangeHash& h) const noexcept {
    std::size_t v = 0;
    for (std::size_t i = 0; i < sizeof(std::size_t); ++i) v = (v << 8) | h[i];
    return v;
  }
};

}  // namespace automerge
