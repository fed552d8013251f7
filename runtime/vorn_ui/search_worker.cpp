/*
 * Runs palette searches on one background thread. The UI thread posts queries with query(). Each
 * post bumps a generation counter and replaces any waiting job. The thread, started lazily by
 * ensure_thread, takes the job and asks each provider in turn outside the lock. It stores the
 * answer only if the generation is still current. set_providers and cancel also bump the
 * generation, so work begun before them is thrown away. Every field of Shared is guarded by its
 * mutex, and the thread holds its own shared_ptr to Shared.
 */
#include "vorn_ui/search_worker.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace vorn_ui::search {

struct SearchWorker::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  // Raised by query, cancel and set_providers. Jobs, work and answers are tagged with it, and any
  // tag that no longer equals it is stale.
  std::uint64_t generation = 0;
  // Held as a pointer to a const list, so the thread can go on using a list after set_providers
  // swaps in another.
  std::shared_ptr<const Providers> providers = std::make_shared<const Providers>();
  // The query waiting for the thread (only the latest one is kept).
  std::optional<std::pair<std::uint64_t, std::string>> job;
  // The generation the thread works on, if any.
  std::optional<std::uint64_t> working;
  std::optional<SearchAnswer> answer;
};

namespace {

// Only space, tab, CR and LF count as blank; an empty string is blank.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// A provider that throws (or fails to name itself) gives no hits; the others still answer.
ProviderHits ask(const SearchProvider& provider, const std::string& query, std::size_t limit) {
  ProviderHits out;
  try {
    out.provider = provider.name();
    out.hits = provider.search_limited(query, limit);
  } catch (...) {
    // The provider's name stays set if name() succeeded before the throw.
    out.hits.clear();
  }
  // Trimmed here even when a provider returns more than it was asked for.
  if (out.hits.size() > limit) out.hits.resize(limit);
  return out;
}

}  // namespace

SearchWorker::SearchWorker(std::string thread_name, std::size_t limit)
    : thread_name_(std::move(thread_name)), limit_(limit), shared_(std::make_shared<Shared>()) {}

// The thread notices the stop flag at its next wait or before its next provider, so the join waits
// for any provider call already under way.
SearchWorker::~SearchWorker() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SearchWorker::run(std::shared_ptr<Shared> shared, std::string name, std::size_t limit) {
  // Thread names on Linux hold at most 15 characters, so the name is cut to fit.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  std::unique_lock lock(shared->mutex);
  while (true) {
    // The predicate covers spurious wake-ups and a job posted before the thread began waiting.
    shared->wake.wait(lock, [&] { return shared->stop || shared->job.has_value(); });
    if (shared->stop) return;
    auto [generation, query] = std::move(*shared->job);
    // The job is cleared at once so a newer query can be posted while this one runs.
    shared->job.reset();
    shared->working = generation;
    const std::shared_ptr<const Providers> providers = shared->providers;
    lock.unlock();

    SearchAnswer answer{generation, query, {}};
    for (const auto& provider : *providers) {
      {
        // A newer query makes the rest of this one useless.
        std::lock_guard check(shared->mutex);
        // A query posted, or a cancel, between providers ends this run; the providers already
        // asked are wasted.
        if (shared->stop || shared->generation != generation) break;
      }
      ProviderHits hits = ask(*provider, query, limit);
      // Providers with no hits leave no group in the answer.
      if (!hits.hits.empty()) answer.groups.push_back(std::move(hits));
    }

    lock.lock();
    shared->working.reset();
    // Work overtaken by a newer generation is dropped without being stored.
    if (shared->generation == generation) shared->answer = std::move(answer);
  }
}

bool SearchWorker::ensure_thread() {
  // The thread starts on the first query that needs it; after a failed start it is never tried
  // again.
  if (thread_.joinable()) return true;
  if (thread_failed_) return false;
  try {
    thread_ = std::thread(&SearchWorker::run, shared_, thread_name_, limit_);
  } catch (const std::system_error&) {
    // Without a thread there is no search; the UI thread never runs one itself.
    thread_failed_ = true;
    return false;
  }
  return true;
}

void SearchWorker::set_providers(std::vector<std::unique_ptr<SearchProvider>> providers) {
  // The list is built before locking, so the lock covers only the swap.
  auto shared_providers = std::make_shared<const Providers>(std::move(providers));
  std::lock_guard lock(shared_->mutex);
  shared_->providers = std::move(shared_providers);
  ++shared_->generation;
  shared_->job.reset();
  shared_->answer.reset();
}

bool SearchWorker::has_providers() const {
  std::lock_guard lock(shared_->mutex);
  return !shared_->providers->empty();
}

// Returns the new generation even when no job is posted. Blank text or an empty provider list
// posts none, so pending() is false and take_answer() finds nothing.
std::uint64_t SearchWorker::query(std::string text) {
  std::uint64_t generation;
  bool ask_thread = false;
  {
    std::lock_guard lock(shared_->mutex);
    generation = ++shared_->generation;
    shared_->answer.reset();
    shared_->job.reset();
    if (!blank(text) && !shared_->providers->empty()) {
      shared_->job.emplace(generation, std::move(text));
      ask_thread = true;
    }
  }
  if (ask_thread) {
    if (ensure_thread()) {
      shared_->wake.notify_all();
    } else {
      // With no thread the job is taken back, so pending() does not report it forever.
      std::lock_guard lock(shared_->mutex);
      shared_->job.reset();
    }
  }
  return generation;
}

void SearchWorker::cancel() {
  std::lock_guard lock(shared_->mutex);
  ++shared_->generation;
  shared_->job.reset();
  shared_->answer.reset();
}

std::optional<SearchAnswer> SearchWorker::take_answer() {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->answer) return std::nullopt;
  // The answer is taken out even when it turns out to be stale.
  std::optional<SearchAnswer> out = std::exchange(shared_->answer, std::nullopt);
  // An answer whose generation differs from the current one is discarded.
  if (out->generation != shared_->generation) return std::nullopt;
  return out;
}

bool SearchWorker::pending() const {
  std::lock_guard lock(shared_->mutex);
  const std::uint64_t g = shared_->generation;
  // For example, after query() returns 7, this stays true while job 7 waits, while the thread
  // works on 7, or while answer 7 is still untaken.
  return (shared_->job && shared_->job->first == g) || shared_->working == g ||
         (shared_->answer && shared_->answer->generation == g);
}

std::uint64_t SearchWorker::generation() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->generation;
}

}  // namespace vorn_ui::search
