// The public entry points of the compressor, and the threaded column deflater: the columns of a
// save compressed at the same time, each as if the ones before it had been compressed first.
#include "codec_deflate.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "deflate_compressor.hpp"
#include "worker_pool.hpp"

namespace automerge::codec {

using namespace deflate_internal;
using detail::Job;
using detail::run_on_pool;

void ColumnSink::append(std::size_t n) {
  if (length + n > capacity) capacity = std::max({capacity * 2, length + n, std::size_t{8}});
  length += n;
}

Bytes deflate_raw(std::span<const std::uint8_t> data, ColumnSink& sink, WindowMemory& memory) {
  Bytes out = deflate_with(data, sink, memory.tail(data.size()));
  memory.take_over(data);
  return out;
}

Bytes deflate_raw(std::span<const std::uint8_t> data) {
  ColumnSink fresh;
  return deflate_with(data, fresh, Tail{});
}

// ---- ColumnDeflater ------------------------------------------------------------------------

// Where a column stands. The vector's state is carried along the columns in file order (the
// chain) as far as every column before is known: a long compressed column gets its start
// state when the chain reaches it and passes the chain on once it is done. The window memory
// is carried along the columns as far as every column before is added (its bytes are all it
// needs): a long column starts only once it got there, so it knows its stale bytes; a short one
// added earlier guesses them from the memory so far and is compressed again if that was wrong.
//
// Nobody waits for a column that is not added yet, and a thread about to wait for the columns
// before its own first compresses those nobody has taken: every column waited for is being
// compressed by a thread that itself waits only for earlier columns, so the waits always end,
// whichever threads (pool workers or not) do them and however busy the pool is.
struct ColumnDeflater::State {
  enum class Kind : std::uint8_t { missing, plain, short_packed, long_packed };
  struct Column {
    Kind kind = Kind::missing;  // missing until added (a short column: until compressed)
    bool added = false;
    bool packs = false;    // compressed
    std::size_t size = 0;  // plain: its length
    std::span<const std::uint8_t> data;
    Bytes packed;
    Tail tail_used{};  // short: the stale bytes it was compressed with
    Tail tail{};       // the true ones, once the memory gets here
    bool to_pool = false;    // long: handed to the pool once every column before it is added
    bool submitted = false;  // long: a pool job for it exists
    bool claimed = false;    // long: some thread compresses it
    bool done = false;       // long: compressed (or failed)
    std::atomic<bool> known{false};  // long: `start` is set
    ColumnStart start;
    ColumnSink end;
    Progress progress;
  };

  State(std::size_t n, Guess g) : columns(n), guess(g) { jobs.reserve(n); }

  // Column i is added (holds the lock): carries the window memory on as far as it can, and hands
  // the long columns that may start now to the pool.
  void added(std::size_t i, std::span<const std::uint8_t> data, bool packs, Kind kind, bool to_pool) {
    Column& c = columns.at(i);
    if (c.added) throw std::logic_error("column added twice");
    c.added = true;
    c.packs = packs;
    c.data = data;
    c.kind = kind;
    c.to_pool = to_pool;
    for (; memory_chain < columns.size() && columns[memory_chain].added; ++memory_chain) {
      Column& m = columns[memory_chain];
      if (!m.packs) continue;
      m.tail = memory.tail(m.data.size());
      memory.take_over(m.data);
    }
    submit_ready();
  }

  // Hands every long column that may start and waits for the pool to the pool. Holds the lock.
  void submit_ready() noexcept {
    for (std::size_t j = 0; j < memory_chain && !stop.load(std::memory_order_relaxed); ++j) {
      Column& c = columns[j];
      if (c.kind != Kind::long_packed || !c.to_pool || c.submitted || c.claimed) continue;
      c.submitted = true;
      // Capacity for one job per column is reserved: the push cannot allocate. A job that could
      // not be handed over (no memory) leaves its column to a thread that waits for it or to
      // finish().
      if (Job job = run_on_pool([this, j] { run_job(j); }); job.started()) jobs.push_back(std::move(job));
    }
  }

  // The stale bytes for compressing column i: the true ones once the memory got there, else a
  // guess from the memory so far. Holds the lock.
  Tail tail_for(std::size_t i) const {
    return memory_chain > i ? columns[i].tail : memory.tail(columns[i].data.size());
  }

  // Records the first failure and stops whatever waits. Holds the lock.
  void fail(const std::exception_ptr& why) noexcept {
    if (!failure) failure = why;
    stop.store(true, std::memory_order_relaxed);
    changed.notify_all();
  }

  // Moves the chain on as far as the columns allow. Holds the lock.
  void advance() noexcept {
    while (chain < columns.size()) {
      Column& c = columns[chain];
      switch (c.kind) {
        case Kind::missing:
          return;
        case Kind::plain:
          sink.append(c.size);
          break;
        case Kind::short_packed:
          // Compressed with stale bytes guessed wrongly: again, with the true ones (a column this
          // short is compressed in a moment). The memory is here: every column before is added.
          if (c.tail_used != c.tail) {
            try {
              ColumnSink fresh;
              c.packed = deflate_with(c.data, fresh, c.tail);
            } catch (...) {
              fail(std::current_exception());
              return;
            }
            c.tail_used = c.tail;
          }
          ReadModel(sink).finish(c.packed.size());  // its one block arrives at the end
          break;
        case Kind::long_packed:
          if (!c.known.load(std::memory_order_relaxed)) {
            c.start = ColumnStart{sink, c.tail};
            c.known.store(true, std::memory_order_release);
            changed.notify_all();
          }
          if (!c.done || failure) return;
          sink = c.end;
          break;
      }
      ++chain;
    }
  }

  // The state foreseen before column i while the columns before it are still being compressed:
  // what is known, and for a column still running, as much output again per input as so far.
  ColumnSink predict_start(std::size_t i) {
    std::lock_guard lock(mutex);
    ColumnSink s = sink;
    for (std::size_t j = chain; j < i && j < columns.size(); ++j) {
      Column& c = columns[j];
      switch (c.kind) {
        case Kind::missing:
          break;  // a short column being compressed: nothing foreseen
        case Kind::plain:
          s.append(c.size);
          break;
        case Kind::short_packed:
          ReadModel(s).finish(c.packed.size());
          break;
        case Kind::long_packed: {
          if (c.done && !failure) {
            s = c.end;
            break;
          }
          const std::size_t consumed = c.progress.consumed.load(std::memory_order_relaxed);
          const std::size_t written = c.progress.written.load(std::memory_order_relaxed);
          const double ratio =
              consumed > 0 ? static_cast<double>(written) / static_cast<double>(consumed) : 0.5;
          ReadModel(s).finish(static_cast<std::size_t>(ratio * static_cast<double>(c.data.size())) + 1);
          break;
        }
      }
    }
    return s;
  }

  // Compresses here every long column before i that nobody has taken (all are added), so that
  // whatever column i then waits for is being compressed.
  void help_before(std::size_t i) {
    for (;;) {
      std::size_t j = 0;
      {
        std::lock_guard lock(mutex);
        if (stop.load(std::memory_order_relaxed)) return;
        while (j < i && (columns[j].kind != Kind::long_packed || columns[j].claimed)) ++j;
        if (j == i) return;
        columns[j].claimed = true;
      }
      compress_long(j);
    }
  }

  // Column i learns its start here.
  struct Source final : StartSource {
    State& s;
    std::size_t i;
    Source(State& state, std::size_t column) : s(state), i(column) {}
    const ColumnStart* poll() override {
      if (s.stop.load(std::memory_order_relaxed)) throw Stopped{};
      Column& c = s.columns[i];
      return c.known.load(std::memory_order_acquire) ? &c.start : nullptr;
    }
    const ColumnStart& wait() override {
      s.help_before(i);
      std::unique_lock lock(s.mutex);
      Column& c = s.columns[i];
      s.changed.wait(lock, [&] { return c.known.load(std::memory_order_relaxed) || s.stop.load(std::memory_order_relaxed); });
      if (s.stop.load(std::memory_order_relaxed)) throw Stopped{};
      return c.start;
    }
    ColumnSink predict() override {
      if (s.guess == Guess::room_to_spare) return ColumnSink{0, std::numeric_limits<std::size_t>::max() / 4};
      return s.predict_start(i);
    }
  };

  // Compresses long column i, claimed by the caller (on any thread); never throws. Every column
  // before it is added.
  void compress_long(std::size_t i) noexcept {
    Column& c = columns[i];
    Bytes packed;
    ColumnSink end;
    std::exception_ptr error;
    bool stopped = false;
    try {
      packed.reserve(c.data.size() / 2 + 64);
      Tail tail{};  // guessing room to spare, a fresh window too
      if (guess == Guess::foreseen) {
        std::lock_guard lock(mutex);
        tail = tail_for(i);
      }
      Deflater deflater(c.data, packed, tail);
      Source source(*this, i);
      end = deflater.run_ahead(source, &c.progress);
    } catch (const Stopped&) {
      stopped = true;
    } catch (...) {
      error = std::current_exception();  // refers to the exception thrown: allocates nothing
    }
    std::lock_guard lock(mutex);
    c.done = true;
    if (error) fail(error);
    if (error || stopped) {
      changed.notify_all();
      return;
    }
    c.packed = std::move(packed);
    c.end = end;
    advance();
  }

  // A pool job: compresses column i unless another thread took it or the work was stopped.
  void run_job(std::size_t i) noexcept {
    {
      std::lock_guard lock(mutex);
      Column& c = columns[i];
      if (c.claimed || stop.load(std::memory_order_relaxed)) return;
      c.claimed = true;
    }
    compress_long(i);
  }

  std::mutex mutex;
  std::condition_variable changed;  // a start given, a failure, or stopping
  std::vector<Column> columns;
  std::size_t chain = 0;         // first column whose start state is not passed on yet
  ColumnSink sink;               // the vector before columns[chain]
  std::size_t memory_chain = 0;  // first column not added yet
  WindowMemory memory;           // the window memory before columns[memory_chain]
  std::exception_ptr failure;
  std::atomic<bool> stop{false};  // failed, abandoned or being destroyed: stop compressing
  std::vector<Job> jobs;          // one at most per column
  bool finished = false;
  Guess guess;
};

ColumnDeflater::ColumnDeflater(std::size_t columns, Guess guess)
    : state_(std::make_unique<State>(columns, guess)) {}

ColumnDeflater::~ColumnDeflater() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stop.store(true, std::memory_order_relaxed);
    s.changed.notify_all();
  }
  // A job nobody took runs here, finds the work stopped and returns at once.
  for (Job& job : s.jobs) (void)job.wait();
}

void ColumnDeflater::add(std::size_t i, std::span<const std::uint8_t> data, bool compress, bool to_pool) {
  State& s = *state_;
  using Kind = State::Kind;
  if (!compress) {
    std::lock_guard lock(s.mutex);
    s.added(i, data, false, Kind::plain, false);
    s.columns[i].size = data.size();
    s.advance();
    return;
  }
  if (data.size() >= block_symbols) {
    std::lock_guard lock(s.mutex);
    s.added(i, data, true, Kind::long_packed, to_pool);
    s.advance();
    return;
  }
  // A column shorter than one block's symbol budget is compressed in one block whatever the
  // reads: its bytes do not depend on the vector. Those are done at once, here.
  Tail tail;
  {
    std::lock_guard lock(s.mutex);
    s.added(i, data, true, Kind::missing, false);
    tail = s.tail_for(i);
  }
  try {
    ColumnSink fresh;
    Bytes packed = deflate_with(data, fresh, tail);
    std::lock_guard lock(s.mutex);
    State::Column& c = s.columns[i];
    c.kind = Kind::short_packed;
    c.packed = std::move(packed);
    c.tail_used = tail;
    s.advance();
  } catch (...) {
    // The column stays unfinished: nothing after it can complete, so stop it all.
    std::lock_guard lock(s.mutex);
    s.fail(std::current_exception());
    throw;
  }
}

bool ColumnDeflater::compress(std::size_t i) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.failure) std::rethrow_exception(s.failure);
    State::Column& c = s.columns.at(i);
    if (c.kind != State::Kind::long_packed || c.claimed) return false;
    if (s.memory_chain <= i) {
      // Columns before it are still to come: the pool takes it once they are all added.
      c.to_pool = true;
      return false;
    }
    c.claimed = true;
  }
  s.compress_long(i);
  std::lock_guard lock(s.mutex);
  if (s.failure) std::rethrow_exception(s.failure);
  return true;
}

void ColumnDeflater::abandon(std::exception_ptr why) noexcept {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.fail(why);
}

std::vector<Bytes> ColumnDeflater::finish() {
  State& s = *state_;
  std::vector<std::size_t> mine;
  mine.reserve(s.columns.size());
  {
    std::lock_guard lock(s.mutex);
    if (s.finished) throw std::logic_error("columns finished twice");
    s.finished = true;
    if (s.failure) std::rethrow_exception(s.failure);
    if (s.memory_chain < s.columns.size()) throw std::logic_error("a column was never added");
    for (std::size_t i = 0; i < s.columns.size(); ++i) {
      State::Column& c = s.columns[i];
      if (c.kind == State::Kind::long_packed && !c.claimed) {
        c.claimed = true;
        mine.push_back(i);
      }
    }
  }
  // In file order: each one waits only for columns before it, all being compressed elsewhere or
  // here already.
  for (std::size_t i : mine) s.compress_long(i);
  for (Job& job : s.jobs) (void)job.wait();
  std::lock_guard lock(s.mutex);
  if (s.failure) std::rethrow_exception(s.failure);
  std::vector<Bytes> out(s.columns.size());
  for (std::size_t i = 0; i < s.columns.size(); ++i) out[i] = std::move(s.columns[i].packed);
  return out;
}

std::vector<Bytes> deflate_columns(std::span<const std::span<const std::uint8_t>> columns,
                                   std::span<const char> compress) {
  auto marked = [&](std::size_t i) { return i < compress.size() && compress[i]; };
  std::size_t last_long = columns.size();
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (marked(i) && columns[i].size() >= block_symbols) last_long = i;
  ColumnDeflater deflater(columns.size());
  // The last long column is compressed on this thread (by finish()), the others on the pool.
  for (std::size_t i = 0; i < columns.size(); ++i) deflater.add(i, columns[i], marked(i), i != last_long);
  return deflater.finish();
}

}  // namespace automerge::codec
