#pragma once
// LSB-first bit output into a byte vector, as DEFLATE streams are written.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "automerge/change.hpp"

namespace automerge::codec::deflate_internal {

// LSB-first bit output into a byte vector, four bytes at a time.
class BitWriter {
 public:
  // Writes within the vector's size, which grows a step at a time inside the room reserved
  // (zero-filling all of it at once would touch memory the output may never need).
  explicit BitWriter(Bytes& out) : out_(out) {
    out_.resize(std::min<std::size_t>(std::max<std::size_t>(out_.capacity(), 64), step));
  }
  ~BitWriter() { out_.resize(pos_); }
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;

  void put(std::uint32_t value, std::size_t count) {
    acc_ |= static_cast<std::uint64_t>(value) << bits_;
    bits_ += count;
    if (bits_ >= 32) {
      reserve(4);
      const std::uint8_t b[4] = {static_cast<std::uint8_t>(acc_), static_cast<std::uint8_t>(acc_ >> 8),
                                 static_cast<std::uint8_t>(acc_ >> 16),
                                 static_cast<std::uint8_t>(acc_ >> 24)};
      std::memcpy(out_.data() + pos_, b, 4);
      pos_ += 4;
      acc_ >>= 32;
      bits_ -= 32;
    }
  }
  // Pads with zero bits to a byte boundary.
  void align() {
    reserve(8);
    while (bits_ > 0) {
      out_[pos_++] = static_cast<std::uint8_t>(acc_);
      acc_ >>= 8;
      bits_ = bits_ > 8 ? bits_ - 8 : 0;
    }
    acc_ = 0;
  }
  void put_bytes(const std::uint8_t* p, std::size_t n) {
    reserve(n);
    if (n > 0) std::memcpy(out_.data() + pos_, p, n);
    pos_ += n;
  }
  // Whole bytes written so far (the partial last byte not counted).
  std::size_t whole_bytes() const { return pos_ + bits_ / 8; }

  // A position to come back to: later output is dropped.
  struct Mark {
    std::size_t pos;
    std::uint64_t acc;
    std::size_t bits;
  };
  Mark mark() const { return {pos_, acc_, bits_}; }
  void rewind(const Mark& m) {
    pos_ = m.pos;
    acc_ = m.acc;
    bits_ = m.bits;
  }

 private:
  static constexpr std::size_t step = std::size_t{1} << 16;
  void reserve(std::size_t n) {
    if (pos_ + n <= out_.size()) return;
    std::size_t size = std::max(out_.size() + step, pos_ + n);
    if (size > out_.capacity()) size = std::max(out_.size() * 2, pos_ + n);
    out_.resize(size);
  }

  Bytes& out_;
  std::size_t pos_ = 0;
  std::uint64_t acc_ = 0;
  std::size_t bits_ = 0;
};

}  // namespace automerge::codec::deflate_internal
