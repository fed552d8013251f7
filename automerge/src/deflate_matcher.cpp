// The level-6 ("medium") matcher: hash chains over a sliding window, one match search per
// position plus one look-ahead search, as the reference's encoder does it.
#include <bit>
#include <type_traits>

#include "deflate_compressor.hpp"

namespace automerge::codec::deflate_internal {

inline std::uint32_t Deflater::hash4(std::size_t pos) const {
  std::uint32_t v;
  std::memcpy(&v, ws_.window() + pos, 4);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return (v * 2654435761u) >> 16;
}

inline std::uint16_t Deflater::insert_one(std::size_t pos) {
  const std::uint32_t h = hash4(pos);
  const std::uint16_t head = ws_.head()[h];
  if (head != static_cast<std::uint16_t>(pos)) {
    ws_.prev()[pos & w_mask] = head;
    ws_.head()[h] = static_cast<std::uint16_t>(pos);
  }
  return head;
}

inline void Deflater::insert_range(std::size_t pos, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) insert_one(pos + i);
}

inline void Deflater::slide_window() {
  std::memcpy(ws_.window(), ws_.window() + w_size, w_size);
  match_start_ = match_start_ >= w_size ? match_start_ - w_size : 0;
  strstart_ -= w_size;
  block_start_ -= static_cast<std::ptrdiff_t>(w_size);
  if (insert_ > strstart_) insert_ = strstart_;
  // Positions before the new window start become 0 ("none"). A constant count lets the
  // compiler vectorise it.
  auto slide = []<std::size_t n>(std::uint16_t* p, std::integral_constant<std::size_t, n>) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t x = p[i];
      p[i] = x >= w_size ? static_cast<std::uint16_t>(x - w_size) : std::uint16_t{0};
    }
  };
  slide(ws_.head(), std::integral_constant<std::size_t, hash_size>{});
  slide(ws_.prev(), std::integral_constant<std::size_t, w_size>{});
}

inline void Deflater::fill_window() {
  for (;;) {
    std::size_t more = window_size - lookahead_ - strstart_;
    if (strstart_ >= w_size + max_dist) {
      slide_window();
      more += w_size;
    }
    if (next_in_ == input_.size()) break;
    std::size_t n = std::min(input_.size() - next_in_, more);
    std::memcpy(ws_.window() + strstart_ + lookahead_, input_.data() + next_in_, n);
    next_in_ += n;
    lookahead_ += n;
    if (lookahead_ + insert_ >= min_match) {
      // Re-link the string before the cursor (and any left over), as the reference does.
      std::size_t str = strstart_ - insert_;
      if (str >= 1) insert_one(str + 2 - min_match);
      std::size_t count = insert_;
      if (lookahead_ == 1) --count;
      if (count > 0) {
        insert_range(str, count);
        insert_ -= count;
      }
    }
    if (!(lookahead_ < min_lookahead && next_in_ != input_.size())) break;
  }
}

inline std::size_t Deflater::common_length(const std::uint8_t* a, const std::uint8_t* b) {
  std::size_t len = 2;
  while (len + 8 <= max_match) {
    std::uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (std::uint64_t diff = x ^ y) {
      if constexpr (std::endian::native == std::endian::little)
        return len + std::countr_zero(diff) / 8;
      else
        return len + std::countl_zero(diff) / 8;
    }
    len += 8;
  }
  while (len < max_match && a[len] == b[len]) ++len;
  return len;
}

inline std::pair<std::size_t, std::size_t> Deflater::longest_match(std::uint16_t cur) const {
  const std::uint8_t* win = ws_.window();
  const std::uint8_t* scan = win + strstart_;
  std::size_t match_start = match_start_;
  std::size_t best_len = min_match - 1;
  std::size_t chain = max_chain;
  if (best_len >= good_match) chain >>= 2;
  const std::size_t limit = strstart_ > max_dist ? strstart_ - max_dist : 0;

  // Cheap test on the first bytes and on the bytes around best_len; only candidates passing
  // it can be longer than the best so far.
  auto same = []<class Word>(const std::uint8_t* a, const std::uint8_t* b, Word) {
    Word x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x == y;
  };
  auto could_improve = [&](std::size_t c) {
    const std::uint8_t* m = win + c;
    if (best_len < 4)
      return same(m + best_len - 1, scan + best_len - 1, std::uint16_t{}) && same(m, scan, std::uint16_t{});
    if (best_len < 8)
      return same(m + best_len - 3, scan + best_len - 3, std::uint32_t{}) && same(m, scan, std::uint32_t{});
    return same(m + best_len - 7, scan + best_len - 7, std::uint64_t{}) && same(m, scan, std::uint64_t{});
  };

  // Walks the chain to the next candidate that could improve; false when the search ends on
  // the way. This walk is most of the matcher's time, and each step waits for the load of the
  // one before: the links of positions in the upper half of the window are read with the half
  // subtracted in the address (a constant offset) instead of masking the position, which
  // would add an instruction to every step.
  const std::uint16_t* prev = ws_.prev();
  auto skip_to_candidate = [&] {
    // The first step masks: a search that ends within a step or two (most of them, on input
    // that hardly repeats) would mispredict the choice of half.
    if (could_improve(cur)) return true;
    if (--chain == 0) return false;
    cur = prev[cur & w_mask];
    if (cur <= limit) return false;
    for (;;) {
      if (cur >= w_size) {
        do {
          if (could_improve(cur)) return true;
          if (--chain == 0) return false;
          cur = prev[cur - w_size];
          if (cur <= limit) return false;
        } while (cur >= w_size);
      } else {
        do {
          if (could_improve(cur)) return true;
          if (--chain == 0) return false;
          cur = prev[cur];
          if (cur <= limit) return false;
        } while (cur < w_size);
      }
    }
  };

  for (;;) {
    // The reference checks this only here, not while skipping candidates below.
    if (cur >= strstart_) break;
    if (!skip_to_candidate()) return {best_len, match_start};
    const std::size_t len = common_length(scan, win + cur);
    if (len > best_len) {
      match_start = cur;
      if (len > lookahead_) return {lookahead_, match_start};
      best_len = len;
      if (best_len >= nice_match) return {best_len, match_start};
    }
    if (--chain == 0) return {best_len, match_start};
    cur = prev[cur & w_mask];
    if (cur <= limit) return {best_len, match_start};
  }
  return {best_len, match_start};
}

inline void Deflater::find_match(Match& m, std::uint16_t hash_head) {
  std::ptrdiff_t dist = static_cast<std::ptrdiff_t>(strstart_) - hash_head;
  if (dist <= static_cast<std::ptrdiff_t>(max_dist) && dist > 0 && hash_head != 0) {
    auto [len, start] = longest_match(hash_head);
    match_start_ = start;
    m.length = static_cast<std::uint16_t>(len);
    m.start = static_cast<std::uint16_t>(start);
    if (m.start >= m.strstart) m.length = 1;
    if (m.length < want_min_match) m.length = 1;
  } else {
    m.start = 0;
    m.length = 1;
  }
}

inline void Deflater::insert_match(Match m) {
  if (lookahead_ <= m.length + want_min_match) return;
  if (m.length < want_min_match) return;  // a literal: its position is in the table already
  if (m.length <= 16 * max_insert && lookahead_ >= want_min_match) {
    m.length -= 1;  // the string at strstart is in the table already
    m.strstart += 1;
    if (m.strstart >= m.orgstart) {
      if (m.strstart + m.length > m.orgstart)
        insert_range(m.strstart, m.length);
      else
        insert_range(m.strstart, m.orgstart - m.strstart + 1);
    } else if (m.orgstart < m.strstart + m.length) {
      insert_range(m.orgstart, m.strstart + m.length - m.orgstart);
    }
  } else {
    std::size_t end = m.strstart + m.length;
    if (end >= 1) insert_one(end + 2 - min_match);
  }
}

inline void Deflater::fizzle_matches(Match& current, Match& next) const {
  if (current.length <= 1) return;
  if (current.length > 1 + next.start) return;
  if (current.length > 1 + next.strstart) return;
  const std::uint8_t* win = ws_.window();
  if (win[next.start - current.length + 1] != win[next.strstart - current.length + 1]) return;

  const std::size_t limit = next.strstart > max_dist ? next.strstart - max_dist : 0;
  Match c = current;
  Match n = next;
  std::size_t changed = 0;
  // Compare backwards from just before both starts.
  for (std::size_t back = 1; back <= next.start && win[next.start - back] == win[next.strstart - back];
       ++back) {
    if (c.length < 1 || n.strstart <= limit || n.length >= 256 || n.start <= 1) break;
    --n.strstart;
    --n.start;
    ++n.length;
    --c.length;
    ++changed;
  }
  if (changed == 0) return;
  if (c.length <= 1 && n.length != 2) {
    ++n.orgstart;
    current = c;
    next = n;
  }
}

inline bool Deflater::emit_match(const Match& m) {
  bool flush = false;
  if (m.length < want_min_match) {
    for (std::size_t i = 0; i < m.length; ++i) {
      flush |= tally_literal(ws_.window()[strstart_ + i]);
      --lookahead_;
    }
    return flush;
  }
  flush = tally_match(m.strstart - m.start, m.length - min_match);
  lookahead_ -= m.length;
  return flush;
}

void Deflater::compress() {
  // The matches live in locals here (kept in registers); the members hold them across flushes.
  Match current = current_;
  Match next = next_;
  for (;;) {
    if (lookahead_ < min_lookahead) {
      fill_window();
      if (lookahead_ < min_lookahead && !finishing_) {
        // A call without the finish flag returns at the end of the input; the next finishes.
        if (exact_)
          exact_->input_ended();
        else
          events_.push_back({0, true});
        finishing_ = true;
        continue;
      }
      if (lookahead_ == 0) break;
      next.length = 0;
    }

    if (next.length > 0) {
      current = next;
      next.length = 0;
      prefetch_head(current.strstart + current.length);
    } else {
      std::uint16_t hash_head = 0;
      if (lookahead_ >= want_min_match) hash_head = insert_one(strstart_);
      current.strstart = static_cast<std::uint16_t>(strstart_);
      current.orgstart = current.strstart;
      find_match(current, hash_head);
    }

    insert_match(current);

    // Look one match ahead: the match starting where the current one ends.
    if (lookahead_ > min_lookahead &&
        static_cast<std::size_t>(current.strstart + current.length) < window_size - min_lookahead) {
      strstart_ = current.strstart + current.length;
      std::uint16_t hash_head = insert_one(strstart_);
      prefetch_head(strstart_ + 1);
      next.strstart = static_cast<std::uint16_t>(strstart_);
      next.orgstart = next.strstart;
      find_match(next, hash_head);
      if (next.length >= want_min_match) fizzle_matches(current, next);
      strstart_ = current.strstart;
    } else {
      next.length = 0;
    }

    bool flush = emit_match(current);
    strstart_ += current.length;
    if (flush) {
      flush_block(false);
      current_ = current;
      next_ = next;
      if (call_ends_at_flush()) start_new_call();
      current = current_;
      next = next_;
    }
  }
  current_ = current;
  next_ = next;
  insert_ = std::min(strstart_, min_match - 1);
  flush_block(true);
}

}  // namespace automerge::codec::deflate_internal
