// Parsed formulas by their text, kept across recalculations and shared with format inference.
// Parsing is pure, so a cached tree is exactly what parsing the text again would give.
#pragma once

#include <cstddef>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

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
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 18;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
};

}  // namespace tabrin::formula
