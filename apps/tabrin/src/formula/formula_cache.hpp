// Parsed formulas by their text, kept across recalculations and shared with format inference.
// Parsing is pure, so a cached tree is exactly what parsing the text again would give.
#pragma once

#include <cstddef>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

#include "formula/expr.hpp"

namespace tabrin::formula {

class FormulaCache {
 public:
  using Entry = std::expected<FormulaPtr, ErrorKind>;

  // The parse of a formula body (the text after "="), parsed on first use. Thread-safe.
  Entry get(std::string_view body);

  std::size_t size() const;
  void clear();

  // The cache the whole program shares.
  static FormulaCache& shared();

  // Beyond this many entries the cache starts afresh, so edits cannot grow it without bound.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 17;

 private:
  // Open addressing with the hash kept beside each key: one probe usually settles a look-up,
  // which matters because every formula cell asks once per recalculation.
  struct Slot {
    std::uint64_t hash = 0;  // 0 marks a free slot
    std::string body;
    Entry entry;
  };
  void grow();

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace tabrin::formula
