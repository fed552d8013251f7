// Global search off the UI thread: a worker thread of its own asks every provider for hits to a
// query and hands the answer back to be taken without waiting. Every query gets a generation
// number; an answer whose generation is no longer the latest (the text changed meanwhile) is
// dropped, never shown.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorn_ui/search.hpp"

namespace vorn_ui::search {

// One provider's hits, in the order the provider ranked them.
struct ProviderHits {
  std::string provider;
  std::vector<SearchResult> hits;
  friend bool operator==(const ProviderHits&, const ProviderHits&) = default;
};

struct SearchAnswer {
  std::uint64_t generation = 0;
  std::string query;
  // Providers with at least one hit, in the order the providers were given.
  std::vector<ProviderHits> groups;
};

class SearchWorker {
 public:
  static constexpr std::size_t kDefaultLimit = 50;

  explicit SearchWorker(std::string thread_name = "vorn-search", std::size_t limit = kDefaultLimit);
  // Stops the thread; a provider call in progress is waited for.
  ~SearchWorker();
  SearchWorker(const SearchWorker&) = delete;
  SearchWorker& operator=(const SearchWorker&) = delete;

  // Replaces the providers; any query not yet answered becomes stale.
  void set_providers(std::vector<std::unique_ptr<SearchProvider>> providers);
  bool has_providers() const;
  // Asks for hits to `query` and returns its generation. An empty (or blank) query asks nothing:
  // it only makes earlier answers stale.
  std::uint64_t query(std::string text);
  // Makes every earlier answer stale.
  void cancel();
  // The answer to the latest query, once, when it has come; stale answers are dropped.
  std::optional<SearchAnswer> take_answer();
  // A query is asked and its answer not yet taken.
  bool pending() const;
  std::uint64_t generation() const;

 private:
  struct Shared;
  using Providers = std::vector<std::unique_ptr<SearchProvider>>;
  static void run(std::shared_ptr<Shared> shared, std::string name, std::size_t limit);
  bool ensure_thread();

  std::string thread_name_;
  std::size_t limit_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  bool thread_failed_ = false;
};

}  // namespace vorn_ui::search
