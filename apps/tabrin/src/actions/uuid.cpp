/*
 * Generates random version 4 UUID strings from one process-wide 64-bit Mersenne Twister, seeded
 * once from std::random_device and guarded by a mutex so that concurrent callers draw separate
 * pairs of words; seed_uuid_generator reseeds it for repeatable sequences.
 */
#include "actions/uuid.hpp"

#include <mutex>
#include <random>

namespace tabrin::actions {
namespace {

struct Generator {
  std::mutex mutex;
  std::mt19937_64 engine;
  Generator() {
    std::random_device device;
    std::seed_seq seq{device(), device(), device(), device(), device(), device(), device(),
                      device()};
    engine.seed(seq);
  }
};

Generator& generator() {
  static Generator g;
  return g;
}

}  // namespace

std::string new_uuid() {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  {
    Generator& g = generator();
    std::lock_guard lock(g.mutex);
    hi = g.engine();
    lo = g.engine();
  }
  // Output character 12 prints bits 12 to 15 of hi, which is always 4; character 16 prints the top
  // bits of lo, which is always 8, 9, a or b.
  hi = (hi & ~0xF000ull) | 0x4000ull;                      // version 4
  lo = (lo & ~(0xC000ull << 48)) | (0x8000ull << 48);      // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 32; ++i) {
    const std::uint64_t word = i < 16 ? hi : lo;
    const int shift = 60 - 4 * (i % 16);
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += kHex[(word >> shift) & 0xF];
  }
  return out;
}

void seed_uuid_generator(std::uint64_t seed) {
  Generator& g = generator();
  std::lock_guard lock(g.mutex);
  g.engine.seed(seed);
}

}  // namespace tabrin::actions
