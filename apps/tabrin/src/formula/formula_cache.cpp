#include "formula/formula_cache.hpp"

namespace tabrin::formula {

FormulaCache::Entry FormulaCache::get(std::string_view body) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(body); it != entries_.end()) return it->second;
  }
  Entry parsed = parse_formula(body);
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kMaxEntries) entries_.clear();
  entries_.try_emplace(std::string(body), parsed);
  return parsed;
}

std::size_t FormulaCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void FormulaCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

FormulaCache& FormulaCache::shared() {
  static FormulaCache* cache = new FormulaCache();  // never destroyed: usable until exit
  return *cache;
}

}  // namespace tabrin::formula
