#pragma once
// What every fuzz input goes through: the codec's file decoder, a save/load round trip of what it
// accepted, and the document's own load and save.

#include <cstdio>
#include <cstdlib>

#include "automerge/document.hpp"
#include "codec_document.hpp"

namespace automerge_fuzz {

inline void check(std::span<const std::uint8_t> bytes) {
  using namespace automerge;
  auto file = codec::decode_file(bytes);
  if (file) {
    // A single document chunk that loads must save and load back to the same changes.
    if (file->size() == 1 && (*file)[0].type == codec::ChunkType::document) {
      std::vector<Change> changes;
      std::vector<ChangeHash> hashes;
      for (auto& c : (*file)[0].changes) {
        changes.push_back(c.change);
        hashes.push_back(c.hash);
      }
      auto saved = codec::encode_document(changes, hashes);
      if (saved) {
        auto again = codec::decode_file(*saved);
        if (!again || again->size() != 1 || again->at(0).changes.size() != hashes.size()) {
          std::fprintf(stderr, "document round trip failed: %s\n", again ? "change count" : again.error().message.c_str());
          std::abort();
        }
        for (std::size_t i = 0; i < hashes.size(); ++i)
          if (again->at(0).changes[i].hash != hashes[i]) {
            std::fprintf(stderr, "document round trip changed a hash\n");
            std::abort();
          }
      }
    }
  }
  auto doc = Document::load(bytes);
  if (doc) (void)doc->save();
}

}  // namespace automerge_fuzz
