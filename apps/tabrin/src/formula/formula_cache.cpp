#include "formula/formula_cache.hpp"

#include <functional>

namespace tabrin::formula {

namespace {

std::uint64_t hash_body(std::string_view body) {
  const std::uint64_t h = std::hash<std::string_view>{}(body);
  return h == 0 ? 1 : h;
}

}  // namespace

FormulaCache::Entry FormulaCache::get(std::string_view body) {
  const std::uint64_t hash = hash_body(body);
  {
    std::lock_guard lock(mutex_);
    if (!slots_.empty()) {
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.hash == 0) break;
        if (slot.hash == hash && slot.body == body) return slot.entry;
      }
    }
  }
  Entry parsed = parse_formula(body);
  std::lock_guard lock(mutex_);
  if (count_ >= kMaxEntries) {
    slots_.clear();
    count_ = 0;
  }
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.hash == hash && slot.body == body) break;  // another thread parsed it meanwhile
    if (slot.hash == 0) {
      slot.hash = hash;
      slot.body = std::string(body);
      slot.entry = parsed;
      ++count_;
      break;
    }
  }
  return parsed;
}

void FormulaCache::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_ = std::vector<Slot>(old.empty() ? 16384 : old.size() * 2);
  const std::size_t mask = slots_.size() - 1;
  for (Slot& s : old) {
    if (s.hash == 0) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].hash != 0) i = (i + 1) & mask;
    slots_[i] = std::move(s);
  }
}

std::size_t FormulaCache::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void FormulaCache::clear() {
  std::lock_guard lock(mutex_);
  slots_.clear();
  count_ = 0;
}

FormulaCache& FormulaCache::shared() {
  static FormulaCache* cache = new FormulaCache();  // never destroyed: usable until exit
  return *cache;
}

}  // namespace tabrin::formula
