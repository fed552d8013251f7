#pragma once
// How the reference reads a compressed stream into the vector of a document's column data, and
// so where its compressor's calls end (see ColumnSink).

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "codec_deflate.hpp"

namespace automerge::codec::deflate_internal {

// The reference appends a compressed stream to a vector by reading it to the end: the read
// sizes follow the vector's growth (a 32-byte probe while it is full at its starting capacity,
// then the spare capacity, at most 8 KiB at first and twice as much after each read that filled
// a buffer of the maximum size). The compressor gives output only at block flushes; a flush that
// fills the current read ends the compressor's call. ReadModel follows those reads as the stream
// grows and updates the sink.
class ReadModel {
 public:
  // One event of a compression, for checking a guessed run against the true reads later.
  struct Event {
    std::size_t produced;  // stream length after a block flush; 0 for the end of the input
    bool ended_call;
  };

  explicit ReadModel(ColumnSink& sink, std::vector<Event>* record = nullptr)
      : sink_(sink), start_capacity_(sink.capacity), record_(record) {
    if (sink_.capacity - sink_.length < probe_size)
      start_probe(false);
    else
      begin_iteration();
  }

  // A block flush brought the stream to `produced` whole bytes; true when it ends the call.
  bool flush(std::size_t produced) {
    bool ended = false;
    while (!done_ && produced >= read_end()) {
      delivered_ = read_end();
      complete_read(room_);
      ended = true;  // the next read's call passes on what is pending, then compresses afresh
    }
    delivered_ = std::max(delivered_, std::min(produced, read_end()));
    if (record_) record_->push_back({produced, ended});
    return ended;
  }

  // A call without the finish flag ended at the end of the input: a read that got bytes in it
  // returns short; otherwise the same read makes another (finishing) call.
  void input_ended() {
    if (delivered_ > read_start_) complete_read(delivered_ - read_start_);
    if (record_) record_->push_back({0, true});
  }

  // The stream is complete at `total` bytes: the remaining reads, up to the one that gets none.
  void finish(std::size_t total) {
    while (!done_) {
      delivered_ = std::min(total, read_end());
      complete_read(delivered_ - read_start_);
    }
  }

  // Replays recorded events against this model; false at the first call that ends differently.
  bool replay(std::span<const Event> events) {
    for (const Event& e : events) {
      if (e.produced == 0) {
        input_ended();
      } else if (flush(e.produced) != e.ended_call) {
        return false;
      }
    }
    return true;
  }

 private:
  static constexpr std::size_t probe_size = 32;

  std::size_t read_end() const { return read_start_ + room_; }
  void grow(std::size_t needed) { sink_.capacity = std::max({sink_.capacity * 2, needed, std::size_t{8}}); }
  void start_probe(bool in_loop) {
    probe_ = true;
    probe_in_loop_ = in_loop;
    room_ = probe_size;
    read_start_ = delivered_;
  }
  void begin_iteration() {
    if (sink_.length == sink_.capacity && sink_.capacity == start_capacity_)
      start_probe(true);
    else
      begin_main();
  }
  void begin_main() {
    if (sink_.length == sink_.capacity) grow(sink_.length + probe_size);
    probe_ = false;
    room_ = std::min(sink_.capacity - sink_.length, max_read_);
    read_start_ = delivered_;
  }
  void complete_read(std::size_t n) {
    if (probe_ && sink_.length + n > sink_.capacity) grow(sink_.length + n);
    sink_.length += n;
    if (n == 0) {
      done_ = true;
      return;
    }
    if (probe_) {
      if (probe_in_loop_)
        begin_main();
      else
        begin_iteration();
      return;
    }
    if (room_ >= max_read_ && n == room_) max_read_ *= 2;
    begin_iteration();
  }

  ColumnSink& sink_;
  const std::size_t start_capacity_;
  std::vector<Event>* record_;
  std::size_t max_read_ = 8192;
  std::size_t delivered_ = 0;   // stream bytes handed to reads
  std::size_t read_start_ = 0;  // stream offset where the current read began
  std::size_t room_ = 0;        // size of the current read
  bool probe_ = false;
  bool probe_in_loop_ = false;
  bool done_ = false;
};

}  // namespace automerge::codec::deflate_internal
