/*
 * Frames byte bodies as chunks and parses them back. write_chunk hashes the body with chunk_hash,
 * then writes the magic bytes, the first four hash bytes as the checksum, the type byte, a uLEB
 * length and the body. read_chunk_unchecked parses that header and slices the body out of the
 * Reader without copying it, and check_chunk hashes the body again for document and change chunks
 * and compares the result with the stored checksum. inflate_raw expands raw DEFLATE data and
 * charges every byte it produces to a Budget, so compressed input cannot grow past the allowance
 * set for the load.
 */
#include "codec_chunk.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace automerge::codec {

namespace {

// The hash library is set up when the program starts, without its clean-up at exit: a save or
// load still hashing on a detached thread when the program exits would use its freed state.
const bool hash_library_ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

ChangeHash chunk_hash(ChunkType type, std::span<const std::uint8_t> body) {
  // If the set-up at program start failed, or has not run yet when this is called, it is tried
  // again here before any hashing.
  if (!hash_library_ready) OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  Bytes header;
  header.push_back(static_cast<std::uint8_t>(type));
  append_uleb(header, body.size());
  ChangeHash out{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) throw std::bad_alloc();  // a failure of the whole save or load (see Document::load)
  unsigned int len = 0;
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, header.data(), header.size());
  // An empty body adds nothing to the hash, so only the type byte and the zero length are
  // digested.
  if (!body.empty()) EVP_DigestUpdate(ctx, body.data(), body.size());
  EVP_DigestFinal_ex(ctx, out.data(), &len);
  EVP_MD_CTX_free(ctx);
  return out;
}

Bytes write_chunk(ChunkType type, std::span<const std::uint8_t> body, ChangeHash* hash_out) {
  ChangeHash h = chunk_hash(type, body);
  Bytes out;
  // The 14 bytes are 4 of magic, 4 of checksum, 1 of type and up to 5 of length, which covers
  // bodies below 2^35 bytes; a longer length only costs one regrow.
  out.reserve(body.size() + 14);
  out.insert(out.end(), chunk_magic.begin(), chunk_magic.end());
  // The checksum is the first four bytes of the change hash, so a reader can check it by hashing
  // the body again.
  out.insert(out.end(), h.begin(), h.begin() + 4);
  out.push_back(static_cast<std::uint8_t>(type));
  append_uleb(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  if (hash_out) *hash_out = h;
  return out;
}

Result<ChunkView> read_chunk(Reader& r) {
  TABRIN_TRY(ChunkView v, read_chunk_unchecked(r));
  TABRIN_CHECK(check_chunk(v));
  return v;
}

Result<void> check_chunk(const ChunkView& v) {
  // Compressed changes and bundles pass without a check here, because a compressed chunk's
  // checksum belongs to its inflated type-1 form.
  if (v.type == ChunkType::document || v.type == ChunkType::change) {
    ChangeHash h = chunk_hash(v.type, v.body);
    if (!std::equal(v.checksum.begin(), v.checksum.end(), h.begin())) return fail("checksum mismatch");
  }
  return {};
}

Result<ChunkView> read_chunk_unchecked(Reader& r) {
  auto magic = r.take(4);
  if (!magic) return fail("truncated chunk header");
  if (!std::equal(magic->begin(), magic->end(), chunk_magic.begin())) return fail("wrong magic bytes");
  auto sum = r.take(4);
  if (!sum) return fail("truncated chunk header");
  auto type = r.byte();
  if (!type) return fail("truncated chunk header");
  // Only 0 to 3 are ChunkType values, and the cast below relies on this check.
  if (*type > 3) return fail("unknown chunk type " + std::to_string(*type));
  auto len = r.uleb();
  if (!len) return fail("bad chunk length: " + len.error().message);
  // take fails when the declared length is longer than what remains, and the body is only a view,
  // so a huge declared length causes no allocation.
  auto body = r.take(*len);
  if (!body) return fail("truncated chunk body");
  ChunkView v;
  v.type = static_cast<ChunkType>(*type);
  std::copy(sum->begin(), sum->end(), v.checksum.begin());
  v.body = *body;
  return v;
}

Result<Bytes> inflate_raw(std::span<const std::uint8_t> data, Budget& budget) {
  z_stream zs{};
  // A negative window size selects raw DEFLATE with no zlib header or trailer, using a 32 KiB
  // window.
  if (inflateInit2(&zs, -15) != Z_OK) return fail("inflate initialisation failed");
  Bytes out;
  // Room for a usual ratio at once (pages are only touched as they fill), so that a large
  // column is not copied at every doubling; never more than the budget allows.
  std::uint64_t allowed = budget.shared_inflated ? budget.shared_inflated->load(std::memory_order_relaxed)
                                                 : budget.inflated_bytes;
  // For example, 1000 compressed bytes reserve 8000, unless the budget has only 5000 left, in
  // which case 5000 are reserved.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(8 * std::uint64_t{data.size()}, allowed)));
  std::uint8_t buf[16384];
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return fail("deflate error: corrupt compressed data");
    }
    std::size_t produced = sizeof buf - zs.avail_out;
    // The budget is charged before the bytes are appended, so out never holds more than the budget
    // allowed.
    if (auto ok = budget.take_inflated(produced); !ok) {
      inflateEnd(&zs);
      return std::unexpected(ok.error());
    }
    out.insert(out.end(), buf, buf + produced);
    // All input is used up and nothing was produced, yet the stream has not ended: the data stops
    // mid-stream, and another round could make no progress.
    if (rc == Z_OK && produced == 0 && zs.avail_in == 0) {
      inflateEnd(&zs);
      return fail("deflate error: truncated compressed data");
    }
  }
  // Bytes left after the end marker make the input fail, so a compressed body must end exactly
  // where its stream ends.
  bool trailing = zs.avail_in != 0;
  inflateEnd(&zs);
  if (trailing) return fail("deflate error: data after the end of the compressed stream");
  return out;
}

}  // namespace automerge::codec
