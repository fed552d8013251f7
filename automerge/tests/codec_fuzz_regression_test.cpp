// Inputs that once crashed the fuzz targets under fuzz/automerge: each must now load or fail cleanly.
#include <gtest/gtest.h>

#include <filesystem>

#include "automerge/document.hpp"
#include "codec_document.hpp"
#include "codec_test_util.hpp"

using namespace automerge;
using namespace automerge::codec;

namespace {

// The same wrapping as fuzz_automerge_chunk: first byte picks the chunk type, the rest is the body.
Bytes wrap_like_chunk_fuzzer(const Bytes& input) {
  if (input.empty()) return {};
  std::span<const std::uint8_t> body(input.data() + 1, input.size() - 1);
  switch (input[0] % 3) {
    case 0:
      return write_chunk(ChunkType::document, body);
    case 1:
      return write_chunk(ChunkType::change, body);
    default:
      return compress_change(write_chunk(ChunkType::change, body)).value();
  }
}

TEST(CodecFuzzRegressions, CrashInputsLoadOrFailCleanly) {
  namespace fs = std::filesystem;
  std::size_t seen = 0;
  for (const char* kind : {"load", "chunk"}) {
    fs::path dir = codec_test::fixture_path(std::string("fuzz_regressions/") + kind);
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      Bytes input = codec_test::read_fixture(std::string("fuzz_regressions/") + kind + "/" +
                                             entry.path().filename().string());
      Bytes file = std::string(kind) == "chunk" ? wrap_like_chunk_fuzzer(input) : input;
      auto decoded = decode_file(file);
      auto doc = Document::load(file);
      if (decoded && doc) (void)doc->save();
      ++seen;
    }
  }
  EXPECT_GE(seen, 1u);
}

}  // namespace
