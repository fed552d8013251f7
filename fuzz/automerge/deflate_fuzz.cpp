// Round trip through our DEFLATE compressor: whatever the input, the stream inflates (with zlib)
// back to it. The first four bytes also set the state of the vector the stream is appended to,
// which moves the points where the compressor's calls end (and its matcher restarts). Then the
// input cut in three columns: compressed together (on threads) they give the same bytes as one
// after another.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec_deflate.hpp"

namespace {

automerge::Bytes inflate_all(const automerge::Bytes& packed, std::size_t expected) {
  automerge::Bytes out(expected + 1);
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) std::abort();
  zs.next_in = const_cast<Bytef*>(packed.data());
  zs.avail_in = static_cast<uInt>(packed.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_FINISH);
  if (rc != Z_STREAM_END || zs.avail_in != 0) std::abort();  // corrupt, truncated or trailing bytes
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace automerge::codec;
  std::span<const std::uint8_t> input(data, size);
  automerge::Bytes fresh = deflate_raw(input);
  if (inflate_all(fresh, size) != automerge::Bytes(input.begin(), input.end())) std::abort();
  if (size >= 4) {
    ColumnSink sink;
    sink.length = static_cast<std::size_t>(data[0]) << (data[1] % 12);
    sink.capacity = sink.length + (static_cast<std::size_t>(data[2]) << (data[3] % 12));
    const std::size_t before = sink.length;
    WindowMemory memory;
    automerge::Bytes appended = deflate_raw(input, sink, memory);
    if (inflate_all(appended, size) != automerge::Bytes(input.begin(), input.end())) std::abort();
    if (sink.length != before + appended.size() || sink.capacity < sink.length) std::abort();

    std::size_t a = size * data[1] / 256, b = a + (size - a) * data[2] / 256;
    std::span<const std::uint8_t> parts[] = {input.first(a), input.subspan(a, b - a), input.subspan(b)};
    const char compress[] = {1, static_cast<char>(data[3] & 1), 1};
    std::vector<automerge::Bytes> together = deflate_columns(parts, compress);
    ColumnSink one_by_one;
    WindowMemory one_by_one_memory;
    for (int i = 0; i < 3; ++i) {
      if (!compress[i]) {
        one_by_one.append(parts[i].size());
        if (!together[i].empty()) std::abort();
      } else if (deflate_raw(parts[i], one_by_one, one_by_one_memory) != together[i]) {
        std::abort();
      }
    }
  }
  return 0;
}
