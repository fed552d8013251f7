// Global search: catalogs of entries that applications fill, and providers through which the
// runtime's search (on its own thread) queries them. A catalog is a cheap shared handle; its index
// sits behind its own reader-writer lock.
//
// Matching: the search text and the query are normalised (case-folded, runs of white space and
// separators made one space) and split into tokens at every character that is not a letter or
// digit. An entry matches when every query token is a prefix of one of its tokens or, for query
// tokens of three or more characters, occurs anywhere in its normalised text (found through
// trigram postings). Hits are ranked: title starts with the query, title contains it, the rest;
// then in the order entries were first entered.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn_actions/action_spec.hpp"

namespace vorn_ui::search {

// One search hit. Its key names the action that opens it: U+0001 "action" U+001F and the encoded
// action address.
struct SearchResult {
  std::string key;
  std::string group;
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> icon;

  SearchResult() = default;
  SearchResult(std::string key_, std::string group_, std::string title_)
      : key(std::move(key_)), group(std::move(group_)), title(std::move(title_)) {}
  SearchResult&& with_detail(std::string text) && {
    detail = std::move(text);
    return std::move(*this);
  }
  // The action address read back from the key; none for a key of another form.
  std::optional<vorn_actions::ActionAddress> action_address() const;
  static std::string action_key(const vorn_actions::ActionAddress& address);

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

struct SearchStats {
  std::uint64_t revision = 0;
  std::uint64_t postings = 0;
  std::uint64_t characters = 0;
  std::uint64_t entries = 0;
  friend bool operator==(const SearchStats&, const SearchStats&) = default;
};

struct QueryPage {
  std::vector<SearchResult> results;
  std::uint64_t revision = 0;                // the catalog revision the page was taken at
  std::optional<std::size_t> next_offset;    // where the next page starts, if there is one
};

class SearchProvider {
 public:
  virtual ~SearchProvider() = default;
  // A short text shown while nothing has been typed; none by default.
  virtual std::optional<std::string> placeholder() const { return std::nullopt; }
  virtual std::string name() const = 0;
  virtual std::optional<SearchStats> stats() const { return std::nullopt; }
  // Whether results taken at `revision` are still current.
  virtual bool cursor_is_current(std::uint64_t revision) const { return false; }
  virtual std::vector<SearchResult> search(std::string_view query) const { return search_limited(query, 256); }
  virtual std::vector<SearchResult> search_limited(std::string_view query, std::size_t limit) const = 0;
  virtual QueryPage query_page(std::string_view query, std::size_t offset, std::size_t limit) const = 0;
  // The resource a chosen hit stands for.
  virtual std::optional<vorn_actions::Resource> resolve(const vorn_actions::ActionAddress& address) const {
    return std::nullopt;
  }
};

namespace provider {

std::string normalize_search_text(std::string_view text);
// Distinct tokens of a normalised text, in order of first appearance.
std::vector<std::string> index_tokens(std::string_view normalized);
// Distinct trigrams (of code points) of each token of a normalised text.
std::vector<std::string> index_grams(std::string_view normalized);

struct Index {
  struct Entry {
    SearchResult result;
    std::string normalized;
    std::uint64_t characters = 0;
    std::uint64_t number = 0;
  };
  // Entry numbers, ascending without repeats. Numbers are handed out in increasing order, so a
  // new entry's number is appended at the end.
  using Postings = std::vector<std::uint64_t>;
  std::map<std::string, Entry, std::less<>> entries;  // by key
  std::map<std::string, Postings, std::less<>> tokens;  // ordered: queries look up token prefixes
  std::unordered_map<std::string, Postings> grams;
  std::map<std::uint64_t, std::string> keys;  // entry number → key
  std::uint64_t revision = 0;
  std::uint64_t next_number = 0;
  std::uint64_t postings = 0;
  std::uint64_t characters = 0;
};

// Takes an entry's number out of the postings of its normalised text.
void remove_postings(Index& index, std::uint64_t number, std::string_view normalized);

}  // namespace provider

class SearchCatalog final : public SearchProvider {
 public:
  // Status of upsert.
  static constexpr std::uint8_t kStored = 255;
  static constexpr std::uint8_t kEmptyKey = 0;
  static constexpr std::uint8_t kNoAction = 1;
  static constexpr std::uint8_t kKeyMismatch = 2;
  static constexpr std::uint8_t kRevisionExhausted = 3;
  static constexpr std::uint8_t kNumbersExhausted = 4;

  explicit SearchCatalog(std::string name);

  // Enters or replaces the entry under `key`, searchable by `text`. The entry's action must name
  // `key` as its resource.
  std::uint8_t upsert(std::string_view key, std::string_view text, SearchResult entry);
  bool remove(std::string_view key);

  std::string name() const override { return *name_; }
  std::optional<SearchStats> stats() const override;
  bool cursor_is_current(std::uint64_t revision) const override;
  std::vector<SearchResult> search_limited(std::string_view query, std::size_t limit) const override;
  QueryPage query_page(std::string_view query, std::size_t offset, std::size_t limit) const override;

 private:
  struct Shared {
    mutable std::shared_mutex mutex;
    provider::Index index;
  };
  std::vector<SearchResult> matches(std::string_view query, std::size_t offset, std::size_t limit,
                                    std::uint64_t* revision, bool* more) const;

  std::shared_ptr<const std::string> name_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vorn_ui::search
