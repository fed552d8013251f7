/*
 * Compresses one column through a Deflater, either with the sink's starting state known (run) or
 * before it is known (run_ahead). When guessing, each block flush stores a checkpoint and a
 * guessed event from the foreseen sink state. Once the true start arrives, settle replays the
 * events against the true read model. It then rolls back to the first flush guessed wrongly, or to
 * the initial state when the stale tail bytes differ. Progress is published at each flush.
 */
#include "deflate_compressor.hpp"

#include <chrono>
#include <limits>
#include <thread>

namespace automerge::codec::deflate_internal {

Deflater::Deflater(std::span<const std::uint8_t> input, Bytes& out, const Tail& tail)
    : input_(input), ws_(Workspace::take()), bits_(out) {
  symbols_.resize(lit_bufsize);
  // Zeroes the tallies for the first block before any symbol is counted.
  init_block();
  put_tail(tail);
}

void Deflater::run(ColumnSink& sink) {
  exact_.emplace(sink);
  start_new_call();
  compress();
  exact_->finish(bits_.whole_bytes());
}

ColumnSink Deflater::run_ahead(StartSource& start, Progress* progress) {
  progress_ = progress;
  // A start already known needs no guessing, so this takes the same path as run.
  if (const ColumnStart* known = start.poll()) {
    sink_ = known->sink;
    put_tail(known->tail);
    run(sink_);
    return sink_;
  }
  start_ = &start;
  // The initial state is saved only when the tail is read, so that a wrong tail guess can restart
  // from scratch.
  if (reads_tail()) {
    tail_ = tail_in_window();
    initial_.emplace(save());
  }
  start_new_call();
  compress();
  // settle always sets exact_, so this body runs at most once: it resumes from any rolled-back
  // flush under the true reads.
  while (!exact_) {
    std::optional<bool> decision = settle(wait_for_start());
    if (!decision) break;  // every guess was right
    if (*decision) start_new_call();
    compress();
  }
  exact_->finish(bits_.whole_bytes());
  return sink_;
}

void Deflater::put_tail(const Tail& tail) {
  if (!reads_tail()) return;
  // Clamps to the room left past the input: an input 10 bytes short of window_size copies at most
  // 10 tail bytes.
  const std::size_t n = std::min(tail.size(), window_size - input_.size());
  std::memcpy(ws_.window() + input_.size(), tail.data(), n);
}

Tail Deflater::tail_in_window() const {
  Tail t{};
  if (reads_tail())
    std::memcpy(t.data(), ws_.window() + input_.size(), std::min(t.size(), window_size - input_.size()));
  return t;
}

bool Deflater::call_ends_at_flush() {
  constexpr std::size_t max_checkpoints = 32;  // then wait for the start instead of guessing on
  if (progress_) {
    // Bytes copied into the window minus those still waiting in the lookahead.
    progress_->consumed.store(next_in_ - lookahead_, std::memory_order_relaxed);
    progress_->written.store(bits_.whole_bytes(), std::memory_order_relaxed);
  }
  if (!exact_) {
    const ColumnStart* known = start_->poll();
    // Past 32 checkpoints, each a workspace copy, it blocks for the true start.
    if (!known && checkpoints_.size() >= max_checkpoints) known = &wait_for_start();
    if (known)
      if (std::optional<bool> decision = settle(*known)) return *decision;
  }
  if (exact_) return exact_->flush(bits_.whole_bytes());
  // Pushed before the guess is made, so checkpoints_[k] pairs with the k-th flush event.
  checkpoints_.push_back(save());
  return guess_flush(bits_.whole_bytes());
}

bool Deflater::guess_flush(std::size_t produced) {
  ColumnSink start = start_->predict();
  ReadModel model(start);
  for (const ReadModel::Event& e : events_) {
    if (e.produced == 0)
      model.input_ended();
    else
      model.flush(e.produced);
  }
  const bool ends = model.flush(produced);
  events_.push_back({produced, ends});
  return ends;
}

const ColumnStart& Deflater::wait_for_start() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
  do {
    if (const ColumnStart* known = start_->poll()) return *known;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return start_->wait();
}

std::optional<bool> Deflater::settle(const ColumnStart& start) {
  sink_ = start.sink;
  exact_.emplace(sink_);
  if (initial_) {
    const bool same_tail = start.tail == tail_;
    if (!same_tail) {
      restore(*initial_);
      put_tail(start.tail);
    }
    initial_.reset();
    if (!same_tail) {
      events_.clear();
      checkpoints_.clear();
      return true;  // a fresh call from the start
    }
  }
  std::optional<bool> decision;
  std::size_t flushes = 0;
  for (const ReadModel::Event& e : events_) {
    // Zero marks an end-of-input event from compress; it has no checkpoint, so it is not counted
    // in flushes.
    if (e.produced == 0) {
      exact_->input_ended();
      continue;
    }
    bool ends = exact_->flush(e.produced);
    if (ends != e.ended_call) {
      restore(checkpoints_[flushes]);
      decision = ends;
      break;
    }
    ++flushes;
  }
  events_.clear();
  checkpoints_.clear();
  return decision;
}

Deflater::Checkpoint Deflater::save() const {
  return {ws_.copy(),   next_in_, strstart_, lookahead_, insert_,     match_start_,
          block_start_, current_, next_,     finishing_, bits_.mark()};
}

void Deflater::restore(Checkpoint& c) {
  // Swaps the checkpoint's workspace in, leaving the checkpoint unusable afterwards. Tallies are
  // reset below because checkpoints follow a flush.
  ws_.swap(c.ws);
  next_in_ = c.next_in;
  strstart_ = c.strstart;
  lookahead_ = c.lookahead;
  insert_ = c.insert;
  match_start_ = c.match_start;
  block_start_ = c.block_start;
  current_ = c.current;
  next_ = c.next;
  finishing_ = c.finishing;
  bits_.rewind(c.output);
  init_block();
}

Bytes deflate_with(std::span<const std::uint8_t> data, ColumnSink& sink, const Tail& tail) {
  Bytes out;
  out.reserve(data.size() / 2 + 64);
  {
    Deflater deflater(data, out, tail);
    deflater.run(sink);
  }  // the writer trims `out` to the bytes written
  return out;
}

}  // namespace automerge::codec::deflate_internal
