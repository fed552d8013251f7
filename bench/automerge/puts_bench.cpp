// 65,536 map puts in one transaction, then the commit: the size of the largest import. Each key
// "c,r" gets a new map holding two strings, so the change carries 196,608 ops.
// Prints ops/s for the edits, the commit time, and the reference implementation's time for the
// same edit when Node and the oracle folder are available (unless run with --no-reference).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "automerge/document.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  bool with_reference = !(argc > 1 && std::string(argv[1]) == "--no-reference");
  using namespace automerge;
  constexpr std::size_t count = 65536;
  constexpr std::size_t side = 256;
  double best_edit = 1e9, best_commit = 1e9;
  std::size_t ops = 0, bytes = 0;
  for (int run = 0; run < 3; ++run) {
    Document doc(*actor_from_hex("0123456789abcdef0123456789abcdef"));
    auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      std::string key = std::to_string(i % side) + "," + std::to_string(i / side);
      auto cell = doc.put_object(ObjId::root(), key, ObjType::map);
      if (!cell || !doc.put(*cell, "raw", "value " + std::to_string(i)) || !doc.put(*cell, "fmt", std::string("general"))) {
        std::fprintf(stderr, "edit failed\n");
        return 1;
      }
    }
    double edit = seconds_since(start);
    ops = doc.pending_ops();
    auto commit_start = Clock::now();
    auto hash = doc.commit();
    double commit = seconds_since(commit_start);
    if (!hash || !*hash) {
      std::fprintf(stderr, "commit failed\n");
      return 1;
    }
    bytes = doc.save().size();
    best_edit = std::min(best_edit, edit);
    best_commit = std::min(best_commit, commit);
  }
  double total = best_edit + best_commit;
  std::printf("automerge puts: %zu keys, %zu ops in one change (%zu bytes saved)\n", count, ops, bytes);
  std::printf("  edits:  %.3f s (%.0f ops/s)\n", best_edit, static_cast<double>(ops) / best_edit);
  std::printf("  commit: %.3f s\n", best_commit);
  std::printf("  total:  %.3f s (best of 3)\n", total);

  if (!with_reference) return 0;
  std::string command = std::string("node \"") + REFERENCE_SCRIPT + "\" \"" + ORACLE_DIR + "\" " +
                        std::to_string(count) + " 2>/dev/null";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    double ref = 0;
    int heads = 0;
    bool ok = std::fscanf(pipe, "%lf %d", &ref, &heads) == 2;
    int status = pclose(pipe);
    if (ok && status == 0) {
      std::printf("  reference (JS API, best of 3): %.3f s; this library is %.1fx faster\n", ref, ref / total);
      return 0;
    }
  }
  std::printf("  reference: not run (needs node and npm ci in automerge/tools/oracle)\n");
  return 0;
}
