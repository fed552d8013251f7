#include "formula/formula_cache.hpp"

#include <algorithm>
#include <cstring>

namespace tabrin::formula {

namespace {

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ULL;
  h ^= h >> 32;
  return h;
}

std::uint64_t hash_body(std::string_view body) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ body.size();
  const char* p = body.data();
  std::size_t n = body.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    h = mix(h ^ v) * 0x9e3779b97f4a7c15ULL;
  }
  std::uint64_t v = 0;
  std::memcpy(&v, p, n);
  h = mix(mix(h ^ v));
  return h == 0 ? 1 : h;
}

}  // namespace

FormulaCache::~FormulaCache() {
  pins_ = 0;
  clear_locked();
  for (const Formula* f : retired_) FormulaPtr::adopt(f);
}

void FormulaCache::pin() {
  std::lock_guard lock(mutex_);
  ++pins_;
}

void FormulaCache::unpin() {
  std::vector<const Formula*> retired;
  {
    std::lock_guard lock(mutex_);
    if (--pins_ == 0) retired.swap(retired_);
  }
  for (const Formula* f : retired) FormulaPtr::adopt(f);  // drops the kept reference
}

const Formula* FormulaCache::find_locked(std::uint64_t hash, std::string_view body) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.hash == 0) return nullptr;
    if (slot.hash == hash && slot.formula->body() == body) return slot.formula;
  }
}

void FormulaCache::reserve_locked(std::size_t more) {
  if (count_ + more > kMaxEntries) clear_locked();
  grow_locked(count_ + more);
}

void FormulaCache::reserve(std::size_t more) {
  std::lock_guard lock(mutex_);
  grow_locked(count_ + std::min(more, kMaxEntries - count_));
}

void FormulaCache::grow_locked(std::size_t entries) {
  std::size_t capacity = slots_.empty() ? 64 : slots_.size();
  while (entries * 2 > capacity) capacity *= 2;
  if (capacity == slots_.size()) return;
  LongVector<Slot> old = std::move(slots_);
  slots_ = LongVector<Slot>(capacity);
  const std::size_t mask = capacity - 1;
  for (const Slot& s : old) {
    if (s.hash == 0) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].hash != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void FormulaCache::insert_locked(std::uint64_t hash, const Formula* formula) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].hash != 0) i = (i + 1) & mask;
  slots_[i] = {hash, FormulaPtr::share(formula).detach()};
  ++count_;
}

FormulaPtr FormulaCache::get_formula(std::string_view body) {
  const std::uint64_t hash = hash_body(body);
  {
    std::shared_lock lock(mutex_);
    if (const Formula* f = find_locked(hash, body)) return FormulaPtr::share(f);
  }
  FormulaPtr parsed = parse_formula_entry(body);
  std::lock_guard lock(mutex_);
  // Another thread may have parsed the same body meanwhile.
  if (const Formula* f = find_locked(hash, body)) return FormulaPtr::share(f);
  reserve_locked(1);
  insert_locked(hash, parsed.get());
  return parsed;
}

FormulaCache::Entry FormulaCache::get(std::string_view body) {
  FormulaPtr f = get_formula(body);
  if (!f->ok()) return std::unexpected(f->error());
  return f;
}

void FormulaCache::find_many_locked(std::span<const std::string_view> bodies, std::span<const std::uint64_t> hashes,
                                    std::span<const Formula*> out) const {
  const std::size_t n = bodies.size();
  if (slots_.empty()) {
    std::fill(out.begin(), out.end(), nullptr);
    return;
  }
  const std::size_t mask = slots_.size() - 1;
  // Look-ups in flight: the slot of i + 32, then the formula and body text of i + 16 (a hit
  // takes a few dozen cycles, a miss hundreds, so the fetches must start well ahead).
  constexpr std::size_t kSlotAhead = 32, kBodyAhead = 16;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kSlotAhead < n) __builtin_prefetch(&slots_[hashes[i + kSlotAhead] & mask]);
    if (i + kBodyAhead < n) {
      __builtin_prefetch(bodies[i + kBodyAhead].data());
      const Slot& ahead = slots_[hashes[i + kBodyAhead] & mask];
      if (ahead.hash == hashes[i + kBodyAhead]) {
        // The formula's fields and its body, which follows them into the next cache line.
        __builtin_prefetch(ahead.formula);
        __builtin_prefetch(reinterpret_cast<const char*>(ahead.formula) + 64);
      }
    }
    out[i] = find_locked(hashes[i], bodies[i]);
  }
}

void FormulaCache::find_many_pinned(std::span<const std::string_view> bodies, std::span<const Formula*> out) const {
  LongVector<std::uint64_t> hashes(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) hashes[i] = hash_body(bodies[i]);
  std::shared_lock lock(mutex_);
  find_many_locked(bodies, hashes, out);
}

void FormulaCache::get_many_pinned(std::span<const std::string_view> bodies, std::span<const Formula*> out) {
  const std::size_t n = bodies.size();
  LongVector<std::uint64_t> hashes(n);
  for (std::size_t i = 0; i < n; ++i) hashes[i] = hash_body(bodies[i]);
  {
    std::shared_lock lock(mutex_);
    find_many_locked(bodies, hashes, out);
  }
  LongVector<std::size_t> missing;
  for (std::size_t i = 0; i < n; ++i) {
    if (!out[i]) missing.push_back(i);
  }
  if (missing.empty()) return;
  // Parsed without the lock, each distinct body once (equal bodies have equal hashes: a small
  // table of the first index per hash finds the repeats), then inserted under one lock.
  std::size_t capacity = 16;
  while (capacity < missing.size() * 2) capacity *= 2;
  LongVector<std::size_t> first(capacity, n);  // n: free
  LongVector<std::size_t> distinct;
  LongVector<std::pair<std::size_t, std::size_t>> repeats;  // (index, index of its first)
  for (const std::size_t i : missing) {
    std::size_t at = hashes[i] & (capacity - 1);
    while (first[at] != n && !(hashes[first[at]] == hashes[i] && bodies[first[at]] == bodies[i])) {
      at = (at + 1) & (capacity - 1);
    }
    if (first[at] == n) {
      first[at] = i;
      distinct.push_back(i);
    } else {
      repeats.emplace_back(i, first[at]);
    }
  }
  // Parsed on this thread. Spreading the parsing over the worker pool was tried: it made the
  // first recalculation of a process faster on some sheets, but on a busy machine each batch then
  // waits for workers that lost their core, and recalculations that parse every formula again
  // became a third slower.
  LongVector<FormulaPtr> parsed(distinct.size());  // by distinct index
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    parsed[k] = parse_formula_entry(bodies[distinct[k]]);
    out[distinct[k]] = parsed[k].get();
  }
  {
    std::lock_guard lock(mutex_);
    // Past kMaxEntries the cache starts afresh; this batch alone may exceed it, and then only
    // its last kMaxEntries formulas are kept.
    reserve_locked(std::min(distinct.size(), kMaxEntries));
    std::size_t room = kMaxEntries - count_;
    const std::size_t skip = distinct.size() > room ? distinct.size() - room : 0;
    // Formulas the cache cannot keep live on with the pin.
    for (std::size_t k = 0; k < skip; ++k) retired_.push_back(parsed[k].detach());
    for (std::size_t k = skip; k < distinct.size(); ++k) {
      const std::size_t i = distinct[k];
      // Another thread may have parsed the same body meanwhile: keep one formula per body.
      if (const Formula* f = find_locked(hashes[i], bodies[i])) {
        out[i] = f;
      } else {
        insert_locked(hashes[i], out[i]);
      }
    }
  }
  for (const auto& [i, j] : repeats) out[i] = out[j];
}

void FormulaCache::get_many(std::span<const std::string_view> bodies, std::span<FormulaPtr> out) {
  Pin pin(*this);
  LongVector<const Formula*> found(bodies.size());
  get_many_pinned(bodies, found);
  for (std::size_t i = 0; i < found.size(); ++i) out[i] = FormulaPtr::share(found[i]);
}

const Formula* FormulaCache::get_pinned(std::string_view body) {
  const std::uint64_t hash = hash_body(body);
  {
    std::shared_lock lock(mutex_);
    if (const Formula* f = find_locked(hash, body)) return f;
  }
  FormulaPtr parsed = parse_formula_entry(body);
  std::lock_guard lock(mutex_);
  // Another thread may have parsed the same body meanwhile.
  if (const Formula* f = find_locked(hash, body)) return f;
  reserve_locked(1);
  insert_locked(hash, parsed.get());  // the cache's reference; kept past a clear by the pin
  return parsed.get();
}

std::size_t FormulaCache::size() const {
  std::shared_lock lock(mutex_);
  return count_;
}

void FormulaCache::clear() {
  std::lock_guard lock(mutex_);
  clear_locked();
}

void FormulaCache::clear_locked() {
  for (const Slot& s : slots_) {
    if (s.hash == 0) continue;
    if (pins_ > 0) {
      retired_.push_back(s.formula);  // the cache's reference, kept for the pins
    } else {
      FormulaPtr::adopt(s.formula);  // drops the cache's reference
    }
  }
  // The table keeps its size: filling it again after a clear then needs no growing (each
  // step a fresh allocation the size of the table, which the system hands out as new pages).
  std::fill(slots_.begin(), slots_.end(), Slot{});
  count_ = 0;
}

FormulaCache& FormulaCache::shared() {
  static FormulaCache* cache = new FormulaCache();  // never destroyed: usable until exit
  return *cache;
}

}  // namespace tabrin::formula
