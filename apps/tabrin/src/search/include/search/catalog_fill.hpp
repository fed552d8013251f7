// Large refreshes of the catalog (a workbook just opened, sheets imported) run on the thread
// "tabrin-search-fill", so that the window shows the workbook while its cells are entered. The
// thread works on its own copy of the records and the shared handles, the same work
// refresh_index does. While it runs, searches wait for it and the window's own refreshes are
// skipped and noted (FillGate); poll(), called every frame, then brings the catalog from what the
// thread entered up to the records of the moment. Once nothing runs, the catalog holds exactly
// what refreshing it on the window's thread would have left.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "search/workbook_index.hpp"
#include "worker/named_thread.hpp"

namespace tabrin::search {

template <class Records>
class CatalogFill {
 public:
  // A refresh that enters more cells than this (cells of sheets that are new or renamed) runs on
  // its own thread; smaller ones cost less than starting it.
  static constexpr std::size_t kBackgroundCells = 4096;

  explicit CatalogFill(worker::StartDetached start = worker::start_detached) : start_(start) {}
  // Waits for a running fill: it must not outlive the application that started it.
  ~CatalogFill() {
    if (gate_) gate_->wait();
  }
  CatalogFill(const CatalogFill&) = delete;
  CatalogFill& operator=(const CatalogFill&) = delete;

  // Brings the catalog from `before` (what it holds) to `after`, as refresh_index does: at once
  // when that is small, else on the fill thread, returning at once.
  void refresh(SearchHandles& handles, Records before, const Records& after) {
    if (handles.fill->running() || cells_to_enter(before, after) <= kBackgroundCells) {
      refresh_index(handles, before, after);  // noted as skipped while a fill runs
      return;
    }
    start(handles, std::move(before), Records(after));
  }

  // Every frame, before the commit: once the thread is done, the catalog catches up with what the
  // window changed while it ran (nothing to do when it changed nothing).
  void poll(SearchHandles& handles, const Records& current) {
    if (!slot_) return;
    bool complete = false;
    std::optional<Records> entered;
    {
      std::lock_guard lock(slot_->mutex);
      if (!slot_->done) return;
      complete = slot_->complete;
      entered = std::move(slot_->entered);
    }
    slot_.reset();
    gate_.reset();
    const bool behind = handles.fill->take_behind();
    if (!complete) {
      rebuild_index(handles, current);  // the fill stopped part way
    } else if (behind && entered) {
      refresh(handles, std::move(*entered), current);
    }
  }

  // Whether bringing the catalog from `before` to `after` is large enough for the fill thread.
  static bool large(const Records& before, const Records& after) {
    return cells_to_enter(before, after) > kBackgroundCells;
  }

  // A fill was started and poll() has not yet taken its end.
  bool pending() const { return slot_ != nullptr; }

 private:
  struct Slot {
    std::mutex mutex;
    bool done = false;      // the thread is finished
    bool complete = false;  // and entered everything
    // What the thread brought the catalog to, kept only when the window's own refreshes were
    // skipped meanwhile (the catch-up starts from it).
    std::optional<Records> entered;
  };

  static std::size_t cells_to_enter(const Records& before, const Records& after) {
    std::unordered_map<std::string_view, std::string_view> names;
    for (const auto& sheet : before) names.emplace(sheet.id, sheet.name);
    std::size_t count = 0;
    for (const auto& sheet : after) {
      const auto it = names.find(sheet.id);
      if (it == names.end() || it->second != sheet.name) count += sheet.cells.size();
    }
    return count;
  }

  void start(SearchHandles& handles, Records before, Records after) {
    auto slot = std::make_shared<Slot>();
    auto work = std::make_shared<std::pair<Records, Records>>(std::move(before), std::move(after));
    handles.fill->begin();
    auto started = worker::spawn_named(
        "tabrin-search-fill",
        [handles, slot, work]() mutable {
          // Whatever happens here, searches must not wait for ever: the gate opens in any case,
          // and a fill that stopped part way is rebuilt in full by poll().
          bool complete = false;
          try {
            detail::refresh_index_now(handles, work->first, work->second);
            complete = true;
          } catch (...) {
          }
          const bool behind = handles.fill->end();
          std::lock_guard lock(slot->mutex);
          if (complete && behind) slot->entered = std::move(work->second);
          slot->complete = complete;
          slot->done = true;
        },
        start_);
    if (!started) {
      // No thread: the work is done here, as it was before fills had threads of their own.
      handles.fill->end();
      detail::refresh_index_now(handles, work->first, work->second);
      return;
    }
    slot_ = std::move(slot);
    gate_ = handles.fill;
  }

  worker::StartDetached start_;
  std::shared_ptr<Slot> slot_;
  std::shared_ptr<FillGate> gate_;
};

}  // namespace tabrin::search
