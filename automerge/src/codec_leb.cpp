/*
 * Writes and reads LEB128 integers and checks UTF-8, for the binary codec. The append functions
 * add bytes to the end of a Bytes vector. Reader walks a borrowed span with one cursor, pos_, and
 * every read moves it forward. A read that fails returns an error through fail() and does not undo
 * bytes it has already consumed. The decoders accept only the shortest encoding of each value, so
 * each integer has exactly one byte form.
 */
#include "codec_leb.hpp"

namespace automerge::codec {

// Seven bits per byte, low bits first, with the high bit set on every byte except the last. For
// example, 300 becomes 0xAC 0x02, and 0 still writes one byte.
void append_uleb(Bytes& out, std::uint64_t value) {
  do {
    std::uint8_t b = value & 0x7f;
    value >>= 7;
    if (value != 0) b |= 0x80;
    out.push_back(b);
  } while (value != 0);
}

void append_sleb(Bytes& out, std::int64_t value) {
  while (true) {
    std::uint8_t b = static_cast<std::uint8_t>(value & 0x7f);
    value >>= 7;  // arithmetic shift
    // Stops once the remaining bits are pure sign and bit 6 of this byte already shows that sign.
    // For example, -1 becomes 0x7f, but 64 becomes 0xC0 0x00, because 0x40 alone would read back
    // as negative.
    if ((value == 0 && !(b & 0x40)) || (value == -1 && (b & 0x40))) {
      out.push_back(b);
      return;
    }
    out.push_back(b | 0x80);
  }
}

// Counts bytes the way append_uleb writes them: 127 takes 1 byte and 128 takes 2.
std::size_t uleb_size(std::uint64_t value) {
  std::size_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

Result<std::uint8_t> Reader::byte() {
  if (pos_ >= data_.size()) return fail("truncated data");
  return data_[pos_++];
}

Result<std::uint64_t> Reader::uleb() {
  std::uint64_t result = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (pos_ >= data_.size()) return fail("truncated data (LEB128)");
    std::uint8_t b = data_[pos_++];
    // The tenth byte can add only bit 63, so any of its bits 1 to 6 would go beyond 64 bits.
    if (shift == 63 && (b & 0x7e) != 0) return fail("LEB128 value exceeds 64 bits");
    result |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) {
      // A zero final byte after another byte adds nothing, so it is rejected. For example, 0x80
      // 0x00 is rejected because 0 must be written as 0x00.
      if (b == 0 && shift > 0) return fail("over-long LEB128 encoding");
      return result;
    }
    if (shift == 63) return fail("LEB128 value exceeds 64 bits");
  }
}

Result<std::int64_t> Reader::sleb() {
  std::uint64_t result = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (pos_ >= data_.size()) return fail("truncated data (LEB128)");
    std::uint8_t b = data_[pos_++];
    if (shift == 63) {
      // Last possible byte: only the sign may remain (0x00 for positive, 0x7f for negative).
      if (b & 0x80) return fail("LEB128 value exceeds 64 bits");
      if (b != 0x00 && b != 0x7f) return fail("LEB128 value exceeds 64 bits");
      // Bit 6 of the ninth byte is bit 62 of the value.
      bool prev_sign = (data_[pos_ - 2] & 0x40) != 0;
      if ((b == 0x7f) != prev_sign) {
        // 10 bytes are needed only when the sign bit lands in the last group.
        result |= static_cast<std::uint64_t>(b & 1) << 63;
        return static_cast<std::int64_t>(result);
      }
      return fail("over-long LEB128 encoding");
    }
    result |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) {
      if (shift > 0) {
        // Redundant last byte: pure sign extension of the previous byte.
        std::uint8_t prev = data_[pos_ - 2];
        // For example, 0xff 0x7f is rejected because -1 must be written as the single byte 0x7f.
        if ((b == 0x00 && !(prev & 0x40)) || (b == 0x7f && (prev & 0x40)))
          return fail("over-long LEB128 encoding");
      }
      unsigned used = shift + 7;
      // Fills every bit above the last group with ones. For example, 0x7f gives 0x7f | (~0 << 7),
      // which is -1.
      if ((b & 0x40) && used < 64) result |= ~std::uint64_t{0} << used;
      return static_cast<std::int64_t>(result);
    }
  }
}

Result<std::span<const std::uint8_t>> Reader::take(std::uint64_t n) {
  // Compares against remaining() before casting to size_t, so a huge 64-bit n cannot wrap around
  // and pass the check.
  if (n > remaining()) return fail("truncated data");
  auto r = data_.subspan(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return r;
}

Result<std::span<const std::uint8_t>> Reader::prefixed() {
  auto n = uleb();
  if (!n) return std::unexpected(n.error());
  return take(*n);
}

// Rejects stray continuation bytes, truncated sequences, over-long forms, surrogates and code
// points above U+10FFFF. For example, C0 80 decodes to 0 with len 2 and fails the minimum check,
// and ED A0 80 decodes to 0xD800 and fails the surrogate check.
bool valid_utf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if ((c & 0xe0) == 0xc0) {
      len = 2;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

}  // namespace automerge::codec
