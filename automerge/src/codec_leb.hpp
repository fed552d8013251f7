#pragma once
// LEB128 integers and a bounds-checked byte reader.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "automerge/change.hpp"
#include "codec_error.hpp"

namespace automerge::codec {

void append_uleb(Bytes& out, std::uint64_t value);
void append_sleb(Bytes& out, std::int64_t value);
std::size_t uleb_size(std::uint64_t value);

// Reads from a byte span; every read checks the remaining length. Over-long encodings (a
// redundant trailing group) and values beyond 64 bits are rejected.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  bool done() const { return pos_ >= data_.size(); }
  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }

  Result<std::uint64_t> uleb();
  Result<std::int64_t> sleb();
  Result<std::uint8_t> byte();
  // The next n bytes (a view into the input).
  Result<std::span<const std::uint8_t>> take(std::uint64_t n);
  // uLEB length, then that many bytes.
  Result<std::span<const std::uint8_t>> prefixed();
  std::span<const std::uint8_t> rest() {
    auto r = data_.subspan(pos_);
    pos_ = data_.size();
    return r;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

bool valid_utf8(std::span<const std::uint8_t> bytes);
inline std::string_view as_chars(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace automerge::codec
