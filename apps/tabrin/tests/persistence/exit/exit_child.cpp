// Starts a workbook save, a workbook load and a recalculation, each on a thread of its own as the
// program starts them, and returns from main while they run, so that the statics they use are
// destroyed under them. argv[1]: a scratch folder; argv[2]: milliseconds to wait before exiting.
// Prints which of the three were still running at the moment of exit.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "automerge/document.hpp"
#include "formula/evaluator.hpp"
#include "persistence/jobs.hpp"
#include "worker/named_thread.hpp"

namespace {

using namespace tabrin;

std::atomic<int> save_state{0}, load_state{0}, recalc_state{0};  // 0 not started, 1 running, 2 done

// A workbook large enough that saving and loading it take a while.
automerge::Document large_document() {
  automerge::Document document;
  for (int i = 0; i < 20000; ++i) {
    const std::string key = "cell-" + std::to_string(i);
    if (!document.put(automerge::ObjId::root(), key, automerge::ScalarValue("text of " + key))) std::abort();
  }
  return document;
}

// A sheet large enough for the shared formula pool to take part.
formula::RawInputs large_sheet() {
  formula::RawInputs inputs;
  for (std::uint32_t row = 0; row < 40000; ++row) {
    inputs[{0, row}] = std::to_string(row);
    inputs[{1, row}] = "=A" + std::to_string(row + 1) + "*2+SUM(A1:A50)";
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::filesystem::path folder = argv[1];
  const int delay_ms = std::stoi(argv[2]);
  auto document = large_document();
  const auto path = folder / "workbook.automerge";
  {
    const auto bytes = document.save();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  auto inputs = std::make_shared<formula::RawInputs>(large_sheet());

  auto [load_sender, load_receiver] = worker::make_channel<persistence::PersistenceResult>();
  auto [save_sender, save_receiver] = worker::make_channel<persistence::PersistenceResult>();
  const bool started =
      worker::spawn_named("tabrin-persistence-load",
                          [job = persistence::LoadJob{path, 1, std::move(load_sender), {}}]() mutable {
                            load_state = 1;
                            persistence::run_load_job(std::move(job));
                            load_state = 2;
                          })
          .has_value() &&
      worker::spawn_named("tabrin-persistence-save",
                          [job = persistence::SaveJob{document.fork(), path, document.heads(), 2,
                                                      std::move(save_sender), false, {}}]() mutable {
                            save_state = 1;
                            persistence::run_save_job(std::move(job));
                            save_state = 2;
                          })
          .has_value();
  if (!started) return 3;
  std::thread([inputs] {
    recalc_state = 1;
    for (;;) formula::recalculate(*inputs);
  }).detach();

  while (save_state == 0 || load_state == 0 || recalc_state == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  std::printf("running at exit:%s%s%s\n", save_state == 1 ? " save" : "", load_state == 1 ? " load" : "",
              recalc_state == 1 ? " recalc" : "");
  std::fflush(stdout);
  return 0;
}
