// Parsed formulas by their text, kept across recalculations and shared with format inference.
// Parsing is pure, so a cached tree is exactly what parsing the text again would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <vector>

#include "formula/expr.hpp"
#include "formula/formula_memory.hpp"

namespace tabrin::formula {

class FormulaCache {
 public:
  using Entry = std::expected<FormulaPtr, ErrorKind>;

  FormulaCache() = default;
  ~FormulaCache();
  FormulaCache(const FormulaCache&) = delete;
  FormulaCache& operator=(const FormulaCache&) = delete;

  // The parse of a formula body (the text after "="), parsed on first use. Thread-safe.
  Entry get(std::string_view body);
  // The same, with a parse failure kept in the formula (ok() false).
  FormulaPtr get_formula(std::string_view body);
  // get_formula for many bodies at once: out[i] for bodies[i]. One lock for all look-ups, so a
  // recalculation pays the lock once rather than once per formula cell.
  void get_many(std::span<const std::string_view> bodies, std::span<FormulaPtr> out);

  // While a pin is held, formulas leaving the cache (clear(), or starting afresh when full) stay
  // alive until the last pin goes. The holder may then use the plain pointers of get_pinned and
  // get_many_pinned for as long as it holds the pin, without touching reference counts.
  class Pin {
   public:
    explicit Pin(FormulaCache& cache) : cache_(cache) { cache_.pin(); }
    ~Pin() { cache_.unpin(); }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

   private:
    FormulaCache& cache_;
  };
  // get_formula and get_many for a holder of a pin: the formulas are valid while it is held.
  const Formula* get_pinned(std::string_view body);
  // Look-ups only: out[i] is the formula of bodies[i] when the cache holds it, else null. Many
  // threads may look up at once.
  void find_many_pinned(std::span<const std::string_view> bodies, std::span<const Formula*> out) const;
  void get_many_pinned(std::span<const std::string_view> bodies, std::span<const Formula*> out);

  std::size_t size() const;
  void clear();
  // Makes room for `more` entries beyond those held (up to kMaxEntries in all), so that adding
  // them needs no growing of the table; never drops an entry.
  void reserve(std::size_t more);

  // The cache the whole program shares.
  static FormulaCache& shared();

  // Beyond this many entries the cache starts afresh, so edits cannot grow it without bound.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 17;

 private:
  // Open addressing; the key is the formula's own body, the hash is kept beside it so that a
  // probe rarely touches a formula that does not match.
  struct Slot {
    std::uint64_t hash = 0;  // 0 marks a free slot
    const Formula* formula = nullptr;  // one reference held by the cache
  };
  const Formula* find_locked(std::uint64_t hash, std::string_view body) const;
  void find_many_locked(std::span<const std::string_view> bodies, std::span<const std::uint64_t> hashes,
                        std::span<const Formula*> out) const;
  // Makes room for `more` entries (starting afresh past kMaxEntries); the mutex is held.
  void reserve_locked(std::size_t more);
  // Grows the table to hold `entries` at most half full; the mutex is held.
  void grow_locked(std::size_t entries);
  void insert_locked(std::uint64_t hash, const Formula* formula);
  // Drops every entry; while pinned, their references move to retired_ instead.
  void clear_locked();
  void pin();
  void unpin();

  // Look-ups share it (several threads may look up at once); changes to the table, pins and the
  // retired list take it alone.
  mutable std::shared_mutex mutex_;
  LongVector<Slot> slots_;
  std::size_t count_ = 0;
  std::size_t pins_ = 0;
  std::vector<const Formula*> retired_;  // one reference each, dropped when the last pin goes
};

}  // namespace tabrin::formula
