// Decoders from payload bytes to typed actions, keyed by payload kind.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "vorn_actions/encoded_action.hpp"
#include "vorn_actions/typed_action.hpp"

namespace vorn_actions {

template <class Doc>
class DecoderRegistry {
 public:
  using Decoded = std::expected<std::unique_ptr<TypedAction<Doc>>, ActionError>;
  // Decoders may be called on any thread; they must not touch application state.
  using Decoder = std::function<Decoded(std::string_view payload)>;

  // Registers `decoder` for `kind`, replacing (and releasing) any decoder already there.
  void insert(std::string kind, Decoder decoder) { decoders_[std::move(kind)] = std::move(decoder); }

  bool contains(std::string_view kind) const { return decoders_.find(kind) != decoders_.end(); }
  std::size_t size() const { return decoders_.size(); }

  // The typed action for `encoded`; Decode when no decoder is registered for its kind.
  Decoded decode(const EncodedAction& encoded) const {
    auto it = decoders_.find(encoded.kind);
    if (it == decoders_.end()) {
      return std::unexpected(
          ActionError::decode(encoded.kind, "no decoder is registered for this kind"));
    }
    return it->second(encoded.payload);
  }

 private:
  std::map<std::string, Decoder, std::less<>> decoders_;
};

}  // namespace vorn_actions
