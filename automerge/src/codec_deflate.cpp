// The public entry points of the compressor, and the threaded column deflater: the columns of a
// save compressed at the same time, each as if the ones before it had been compressed first.
#include "codec_deflate.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "deflate_compressor.hpp"

namespace automerge::codec {

using namespace deflate_internal;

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
// needs); a column compressed before that guesses its stale bytes from the memory so far, and is
// compressed again if the guess was wrong.
struct ColumnDeflater::State {
  enum class Kind : std::uint8_t { missing, plain, short_packed, long_packed };
  struct Column {
    Kind kind = Kind::missing;
    bool added = false;
    bool packs = false;    // compressed
    std::size_t size = 0;  // plain: its length
    std::span<const std::uint8_t> data;
    Bytes packed;
    Tail tail_used{};  // short: the stale bytes it was compressed with
    Tail tail{};       // the true ones, once the memory gets here
    std::promise<ColumnStart> start;
    std::shared_future<ColumnStart> start_future = start.get_future().share();
    bool start_given = false;
    bool done = false;      // long: compressed (or failed)
    bool deferred = false;  // long: no thread of its own; compress() or finish() does it
    bool claimed = false;   // long: some thread compresses it
    ColumnSink end;
    Progress progress;
  };

  State(std::size_t n, Guess g) : columns(n), guess(g) {}

  // Column i is added (holds the lock): carries the window memory on as far as it can.
  void added(std::size_t i, std::span<const std::uint8_t> data, bool packs) {
    Column& c = columns.at(i);
    if (c.added) throw std::logic_error("column added twice");
    c.added = true;
    c.packs = packs;
    c.data = data;
    for (; memory_chain < columns.size() && columns[memory_chain].added; ++memory_chain) {
      Column& m = columns[memory_chain];
      if (!m.packs) continue;
      m.tail = memory.tail(m.data.size());
      memory.take_over(m.data);
    }
  }
  // The stale bytes for compressing column i: the true ones once the memory got there, else a
  // guess from the memory so far. Holds the lock.
  Tail tail_for(std::size_t i) const {
    return memory_chain > i ? columns[i].tail : memory.tail(columns[i].data.size());
  }

  // Moves the chain on as far as the columns allow. Holds the lock.
  void advance() {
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
            ColumnSink fresh;
            c.packed = deflate_with(c.data, fresh, c.tail);
            c.tail_used = c.tail;
          }
          ReadModel(sink).finish(c.packed.size());  // its one block arrives at the end
          break;
        case Kind::long_packed:
          if (!c.start_given) {
            c.start.set_value(ColumnStart{sink, c.tail});
            c.start_given = true;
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
          break;  // not written yet: nothing foreseen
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

  // Releases every column still waiting for its start (they fail with `why`). Holds the lock.
  void stop_waiting(std::exception_ptr why) {
    for (Column& c : columns)
      if (c.kind == Kind::long_packed && !c.start_given) {
        c.start.set_exception(why);
        c.start_given = true;
      }
  }

  // Compresses long column i (on any thread); never throws.
  void compress_long(std::size_t i) {
    Column& c = columns[i];
    Bytes packed;
    ColumnSink end;
    std::exception_ptr error;
    try {
      packed.reserve(c.data.size() / 2 + 64);
      Tail tail{};  // guessing room to spare, a fresh window too
      if (guess == Guess::foreseen) {
        std::lock_guard lock(mutex);
        tail = tail_for(i);
      }
      Deflater deflater(c.data, packed, tail);
      std::function<ColumnSink()> predict;
      if (guess == Guess::foreseen) predict = [this, i] { return predict_start(i); };
      end = deflater.run_ahead(c.start_future, std::move(predict), &c.progress);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex);
    c.done = true;
    if (error) {
      if (!failure) failure = error;
      stop_waiting(error);
      return;
    }
    c.packed = std::move(packed);
    c.end = end;
    advance();
  }

  std::mutex mutex;
  std::vector<Column> columns;
  std::size_t chain = 0;         // first column whose start state is not passed on yet
  ColumnSink sink;               // the vector before columns[chain]
  std::size_t memory_chain = 0;  // first column whose stale bytes are not known yet
  WindowMemory memory;           // the window memory before columns[memory_chain]
  std::exception_ptr failure;
  std::vector<std::thread> threads;
  bool finished = false;
  Guess guess;
};

ColumnDeflater::ColumnDeflater(std::size_t columns, Guess guess)
    : state_(std::make_unique<State>(columns, guess)) {}

ColumnDeflater::~ColumnDeflater() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop_waiting(std::make_exception_ptr(std::runtime_error("column compression stopped")));
  }
  for (auto& t : state_->threads)
    if (t.joinable()) t.join();
}

void ColumnDeflater::add(std::size_t i, std::span<const std::uint8_t> data, bool compress, bool own_thread) {
  State& s = *state_;
  using Kind = State::Kind;
  if (!compress) {
    std::lock_guard lock(s.mutex);
    s.added(i, data, false);
    State::Column& c = s.columns[i];
    c.kind = Kind::plain;
    c.size = data.size();
    s.advance();
    return;
  }
  // A column shorter than one block's symbol budget is compressed in one block whatever the
  // reads: its bytes do not depend on the vector. Those are done at once, here.
  if (data.size() < block_symbols) {
    Tail tail;
    {
      std::lock_guard lock(s.mutex);
      s.added(i, data, true);
      tail = s.tail_for(i);
    }
    ColumnSink fresh;
    Bytes packed = deflate_with(data, fresh, tail);
    std::lock_guard lock(s.mutex);
    State::Column& c = s.columns[i];
    c.kind = Kind::short_packed;
    c.packed = std::move(packed);
    c.tail_used = tail;
    s.advance();
    return;
  }
  std::lock_guard lock(s.mutex);
  s.added(i, data, true);
  State::Column& c = s.columns[i];
  c.kind = Kind::long_packed;
  c.deferred = true;
  if (s.failure) {
    s.stop_waiting(s.failure);  // abandoned already: nothing more to compress
    return;
  }
  if (own_thread) {
    try {
      s.threads.reserve(s.columns.size());
      s.threads.emplace_back([&s, i] { s.compress_long(i); });
      c.deferred = false;
      c.claimed = true;
    } catch (...) {
      // No thread available: finish() compresses it.
    }
  }
  s.advance();
}

bool ColumnDeflater::compress(std::size_t i) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    State::Column& c = s.columns.at(i);
    if (c.kind != State::Kind::long_packed || !c.deferred || c.claimed) return false;
    c.claimed = true;
  }
  s.compress_long(i);
  std::lock_guard lock(s.mutex);
  if (s.failure) std::rethrow_exception(s.failure);
  return true;
}

void ColumnDeflater::abandon(std::exception_ptr why) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.failure) s.failure = why;
  s.stop_waiting(why);
}

std::vector<Bytes> ColumnDeflater::finish() {
  State& s = *state_;
  std::vector<std::size_t> deferred;
  {
    std::lock_guard lock(s.mutex);
    if (s.finished) throw std::logic_error("columns finished twice");
    s.finished = true;
    for (std::size_t i = 0; i < s.columns.size() && !s.failure; ++i) {
      State::Column& c = s.columns[i];
      if (c.kind == State::Kind::missing) {
        s.failure = std::make_exception_ptr(std::logic_error("a column was never added"));
        s.stop_waiting(s.failure);
      } else if (c.kind == State::Kind::long_packed && c.deferred && !c.claimed) {
        c.claimed = true;
        deferred.push_back(i);
      }
    }
  }
  // In file order: each one's start comes from the columns before it, all added and either
  // being compressed elsewhere or here already.
  for (std::size_t i : deferred) s.compress_long(i);
  for (auto& t : s.threads) t.join();
  s.threads.clear();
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
  // The last long column is compressed on this thread, the others each on a thread of its own.
  for (std::size_t i = 0; i < columns.size(); ++i) deflater.add(i, columns[i], marked(i), i != last_long);
  return deflater.finish();
}

}  // namespace automerge::codec
