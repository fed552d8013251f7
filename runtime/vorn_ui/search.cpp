/*
 * Builds and queries an in-memory text index for the palette. Text is normalised (case-folded,
 * composed, runs of whitespace and controls collapsed to single spaces). It is then split into
 * unique alphanumeric tokens and three-code-point grams. Each entry gets a number, and the index
 * maps every token and gram to a sorted list of entry numbers, alongside number-to-key and
 * key-to-entry maps. upsert and remove change these under the exclusive lock and keep the posting
 * and character counts and the revision in step. matches reads under a shared lock, narrows
 * candidates per query token, ranks them by title and returns one page.
 */
#include "vorn_ui/search.hpp"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <mutex>

namespace vorn_ui::search {
namespace {

// Keys that begin with this prefix carry an encoded action address after it.
constexpr std::string_view kActionPrefix = "\x01" "action" "\x1f";
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Clamps instead of wrapping: for example, kMax - 1 plus 5 gives kMax.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

// Code point boundaries of a valid UTF-8 text, including its end.
std::vector<std::size_t> boundaries(std::string_view s) {
  std::vector<std::size_t> out;
  const char* end = s.data() + s.size();
  // Steps whole code points, so the text must be valid UTF-8. For "aé" (bytes 61 c3 a9) the result
  // is {0, 1, 3}, the final 3 being the end.
  for (const char* p = s.data(); p < end; p = g_utf8_next_char(p)) out.push_back(static_cast<std::size_t>(p - s.data()));
  out.push_back(s.size());
  return out;
}

}  // namespace

std::string SearchResult::action_key(const vorn_actions::ActionAddress& address) {
  return std::string(kActionPrefix) + address.encode();
}

std::optional<vorn_actions::ActionAddress> SearchResult::action_address() const {
  // Keys without the prefix give no address; otherwise the rest of the key is handed to
  // ActionAddress::decode.
  if (!key.starts_with(kActionPrefix)) return std::nullopt;
  return vorn_actions::ActionAddress::decode(std::string_view(key).substr(kActionPrefix.size()));
}

namespace provider {

// Produces the single form that both indexed text and queries are compared in. For example, "
// Foo\tBar " becomes "foo bar": leading and trailing whitespace is dropped and inner runs become
// one space.
std::string normalize_search_text(std::string_view text) {
  // Plain ASCII (nearly every cell) needs neither validation nor Unicode folding: case folding is
  // lower-casing and composition changes nothing, so it is normalised in one pass.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out;
    out.reserve(text.size());
    bool pending_space = false;
    for (const char c : text) {
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
        // A space is only owed once something has been written, so leading whitespace is dropped.
        // One still pending at the end is never written.
        pending_space = !out.empty();
        continue;
      }
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
  }
  // Controls (the separators U+0000 among them) become spaces before anything reads the text as a
  // C string.
  std::string valid(text);
  // Bytes of 0x80 and above are left as they are here; only ASCII controls and DEL are replaced.
  for (char& c : valid)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  if (!g_utf8_validate(valid.data(), static_cast<gssize>(valid.size()), nullptr)) {
    // Invalid sequences are replaced rather than rejected. GLib returns a new buffer, which is
    // copied and then freed.
    gchar* repaired = g_utf8_make_valid(valid.data(), static_cast<gssize>(valid.size()));
    valid = repaired;
    g_free(repaired);
  }
  gchar* folded = g_utf8_casefold(valid.data(), static_cast<gssize>(valid.size()));
  // G_NORMALIZE_ALL_COMPOSE is NFKC, so compatibility forms and decomposed accents match their
  // composed equivalents. The loop below also guards against a null result.
  gchar* composed = g_utf8_normalize(folded, -1, G_NORMALIZE_ALL_COMPOSE);
  g_free(folded);
  std::string out;
  bool pending_space = false;
  for (const gchar* p = composed; p && *p; p = g_utf8_next_char(p)) {
    gunichar cp = g_utf8_get_char(p);
    // Unicode spaces and controls collapse in the same way as ASCII whitespace does on the fast
    // path.
    if (g_unichar_isspace(cp) || g_unichar_iscntrl(cp)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  g_free(composed);
  return out;
}

// Splits at every non-alphanumeric code point and keeps each token once, in order of first
// appearance; for example, "foo-bar foo" gives {"foo", "bar"}.
std::vector<std::string> index_tokens(std::string_view normalized) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    if (!current.empty() && std::find(out.begin(), out.end(), current) == out.end()) out.push_back(current);
    current.clear();
  };
  const char* end = normalized.data() + normalized.size();
  for (const char* p = normalized.data(); p < end; p = g_utf8_next_char(p)) {
    if (g_unichar_isalnum(g_utf8_get_char(p)))
      current.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    else
      flush();
  }
  flush();
  return out;
}

// Grams are three code points wide and never cross tokens. "abcd" gives {"abc", "bcd"}, while a
// token under three code points gives none.
std::vector<std::string> index_grams(std::string_view normalized) {
  std::vector<std::string> out;
  for (const std::string& token : index_tokens(normalized)) {
    auto b = boundaries(token);
    for (std::size_t i = 0; i + 3 < b.size(); ++i) {
      std::string gram = token.substr(b[i], b[i + 3] - b[i]);
      if (std::find(out.begin(), out.end(), gram) == out.end()) out.push_back(std::move(gram));
    }
  }
  return out;
}

namespace {

bool add_posting(Index::Postings& postings, std::uint64_t number) {
  // Appending is the fast path for a number above every number already present, which is always
  // true for a new entry's number.
  if (postings.empty() || postings.back() < number) {
    postings.push_back(number);
    return true;
  }
  const auto at = std::lower_bound(postings.begin(), postings.end(), number);
  // Duplicates are refused, and false tells the caller not to count a posting.
  if (at != postings.end() && *at == number) return false;
  postings.insert(at, number);
  return true;
}

// Binary search on the sorted list; false means the number was not there.
bool remove_posting(Index::Postings& postings, std::uint64_t number) {
  const auto at = std::lower_bound(postings.begin(), postings.end(), number);
  if (at == postings.end() || *at != number) return false;
  postings.erase(at);
  return true;
}

}  // namespace

// Takes an entry's number out of every token and gram list its text produces. Lists left empty are
// deleted, and the posting count is lowered without going below zero.
void remove_postings(Index& index, std::uint64_t number, std::string_view normalized) {
  auto drop = [&](auto& postings, const std::vector<std::string>& keys) {
    for (const auto& k : keys) {
      auto it = postings.find(k);
      if (it == postings.end()) continue;
      if (remove_posting(it->second, number) && index.postings > 0) --index.postings;
      if (it->second.empty()) postings.erase(it);
    }
  };
  drop(index.tokens, index_tokens(normalized));
  drop(index.grams, index_grams(normalized));
}

}  // namespace provider

SearchCatalog::SearchCatalog(std::string name)
    : name_(std::make_shared<const std::string>(std::move(name))), shared_(std::make_shared<Shared>()) {}

// Stores or replaces the entry under key. The key must be non-empty, and the entry's key must
// carry an action address whose resource id equals key. Each refusal returns its own code and
// changes nothing.
std::uint8_t SearchCatalog::upsert(std::string_view key, std::string_view text, SearchResult entry) {
  if (key.empty()) return kEmptyKey;
  auto address = entry.action_address();
  if (!address) return kNoAction;
  if (address->resource_id != key) return kKeyMismatch;
  // Normalising and splitting happen before the lock is taken, so the lock covers only changes to
  // the index.
  std::string normalized = provider::normalize_search_text(text);
  auto tokens = provider::index_tokens(normalized);
  auto grams = provider::index_grams(normalized);
  auto characters = static_cast<std::uint64_t>(g_utf8_strlen(normalized.data(), static_cast<gssize>(normalized.size())));

  std::unique_lock lock(shared_->mutex);
  provider::Index& index = shared_->index;
  auto it = index.entries.find(key);
  // An identical re-upsert leaves the revision alone, so cursors held by readers stay current.
  if (it != index.entries.end() && it->second.normalized == normalized && it->second.result == entry) return kStored;
  // Both exhaustion checks come before any change, so a refusal never leaves the index partly
  // updated.
  if (index.revision == kMax) return kRevisionExhausted;
  std::uint64_t number;
  // A changed entry keeps the postings its old and new texts share: taking them out and putting
  // them back would leave the same sets and the same count.
  std::vector<std::string> old_tokens, old_grams;
  if (it == index.entries.end()) {
    if (index.next_number == kMax) return kNumbersExhausted;
    // Numbers come from a counter that only grows here, so a new number sorts after every stored
    // posting.
    number = index.next_number++;
  } else {
    // A changed entry keeps its number, which also keeps its place among equally ranked results.
    number = it->second.number;
    old_tokens = provider::index_tokens(it->second.normalized);
    old_grams = provider::index_grams(it->second.normalized);
    auto drop = [&](auto& postings, const std::vector<std::string>& old_keys, const std::vector<std::string>& kept) {
      for (const auto& k : old_keys) {
        if (std::find(kept.begin(), kept.end(), k) != kept.end()) continue;
        auto p = postings.find(k);
        if (p == postings.end()) continue;
        if (provider::remove_posting(p->second, number) && index.postings > 0) --index.postings;
        if (p->second.empty()) postings.erase(p);
      }
    };
    drop(index.tokens, old_tokens, tokens);
    drop(index.grams, old_grams, grams);
    // The subtraction is clamped so the total cannot wrap below zero.
    index.characters -= std::min(index.characters, it->second.characters);
  }
  // A new entry's number is above every number in the postings, so it goes at their end.
  auto add = [&](auto& postings, const std::vector<std::string>& new_keys, const std::vector<std::string>& kept) {
    for (const auto& k : new_keys) {
      if (std::find(kept.begin(), kept.end(), k) != kept.end()) continue;
      // operator[] creates the list for a key seen for the first time.
      if (provider::add_posting(postings[k], number)) index.postings = saturating_add(index.postings, 1);
    }
  };
  add(index.tokens, tokens, old_tokens);
  add(index.grams, grams, old_grams);
  index.characters = saturating_add(index.characters, characters);
  // Lets a posting number lead back to its key and from there to its entry.
  index.keys[number] = std::string(key);
  index.entries.insert_or_assign(std::string(key),
                                 provider::Index::Entry{std::move(entry), std::move(normalized), characters, number});
  ++index.revision;
  return kStored;
}

bool SearchCatalog::remove(std::string_view key) {
  std::unique_lock lock(shared_->mutex);
  provider::Index& index = shared_->index;
  auto it = index.entries.find(key);
  if (it == index.entries.end()) return false;
  provider::remove_postings(index, it->second.number, it->second.normalized);
  index.characters -= std::min(index.characters, it->second.characters);
  index.keys.erase(it->second.number);
  index.entries.erase(it);
  // Guarded so the revision never wraps.
  if (index.revision < kMax) ++index.revision;
  return true;
}

std::optional<SearchStats> SearchCatalog::stats() const {
  // Read under the shared lock, so the four figures come from one state of the index.
  std::shared_lock lock(shared_->mutex);
  const auto& index = shared_->index;
  return SearchStats{index.revision, index.postings, index.characters, index.entries.size()};
}

// Compares a revision returned by matches or query_page with the current one; any stored change
// since then makes it false.
bool SearchCatalog::cursor_is_current(std::uint64_t revision) const {
  std::shared_lock lock(shared_->mutex);
  return shared_->index.revision == revision;
}

// Every query token must match, so hits are intersected across tokens. A token matches an entry
// holding a token that starts with it, or whose normalised text contains it. A query with no
// tokens returns nothing, though the revision is still reported.
std::vector<SearchResult> SearchCatalog::matches(std::string_view query, std::size_t offset, std::size_t limit,
                                                 std::uint64_t* revision, bool* more) const {
  std::string q = provider::normalize_search_text(query);
  auto q_tokens = provider::index_tokens(q);
  std::shared_lock lock(shared_->mutex);
  const provider::Index& index = shared_->index;
  if (revision) *revision = index.revision;
  if (more) *more = false;
  if (q_tokens.empty()) return {};

  std::optional<std::set<std::uint64_t>> found;
  for (const std::string& token : q_tokens) {
    std::set<std::uint64_t> hits;
    // Prefixes of whole tokens.
    for (auto it = index.tokens.lower_bound(token); it != index.tokens.end() && it->first.starts_with(token); ++it)
      hits.insert(it->second.begin(), it->second.end());
    // Anywhere in the text, through the token's trigrams.
    auto grams = provider::index_grams(token);
    // Query tokens under three code points have no grams and are found only through the prefix
    // scan above.
    if (!grams.empty()) {
      std::optional<provider::Index::Postings> common;
      for (const auto& g : grams) {
        auto it = index.grams.find(g);
        // A gram that no entry has means no entry can contain the token.
        if (it == index.grams.end()) {
          common = provider::Index::Postings{};
          break;
        }
        if (!common) {
          common = it->second;
        } else {
          provider::Index::Postings both;
          std::set_intersection(common->begin(), common->end(), it->second.begin(), it->second.end(),
                                std::back_inserter(both));
          common = std::move(both);
        }
      }
      // Sharing every gram does not make the token a substring. For example, text "abc xbcd" has
      // both grams of "abcd" but not "abcd" itself, so each candidate is checked against its
      // normalised text.
      for (std::uint64_t n : *common) {
        auto key = index.keys.find(n);
        if (key != index.keys.end() && index.entries.find(key->second)->second.normalized.find(token) != std::string::npos)
          hits.insert(n);
      }
    }
    if (!found) {
      found = std::move(hits);
    } else {
      std::set<std::uint64_t> both;
      std::set_intersection(found->begin(), found->end(), hits.begin(), hits.end(), std::inserter(both, both.end()));
      found = std::move(both);
    }
    // Once the intersection is empty no later token can add back, so the search ends early.
    if (found->empty()) return {};
  }

  struct Ranked {
    int rank;
    std::uint64_t number;
    const SearchResult* result;
  };
  std::vector<Ranked> ranked;
  for (std::uint64_t n : *found) {
    const auto& entry = index.entries.find(index.keys.at(n))->second;
    std::string title = provider::normalize_search_text(entry.result.title);
    // Rank 0 when the normalised title starts with the whole normalised query, 1 when it contains
    // it, 2 otherwise. For example, the query "new fi" ranks the title "New File" 0. Ties go to
    // the lower entry number.
    int rank = title.starts_with(q) ? 0 : (title.find(q) != std::string::npos ? 1 : 2);
    ranked.push_back({rank, n, &entry.result});
  }
  std::sort(ranked.begin(), ranked.end(),
            [](const Ranked& a, const Ranked& b) { return std::tie(a.rank, a.number) < std::tie(b.rank, b.number); });
  std::vector<SearchResult> out;
  // An offset at or past the end gives an empty page.
  for (std::size_t i = offset; i < ranked.size() && out.size() < limit; ++i) out.push_back(*ranked[i].result);
  // True when results remain after this page.
  if (more) *more = offset + out.size() < ranked.size();
  return out;
}

std::vector<SearchResult> SearchCatalog::search_limited(std::string_view query, std::size_t limit) const {
  // First page only, with no revision or more flag reported.
  return matches(query, 0, limit, nullptr, nullptr);
}

QueryPage SearchCatalog::query_page(std::string_view query, std::size_t offset, std::size_t limit) const {
  QueryPage page;
  bool more = false;
  page.results = matches(query, offset, limit, &page.revision, &more);
  // next_offset is set only when more results remain.
  if (more) page.next_offset = offset + page.results.size();
  return page;
}

}  // namespace vorn_ui::search
