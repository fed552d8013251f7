// Loads the workbook at argv[1] (if any), then grows it by one key per save, forever. Key k holds
// "value-k", so any state the file can be in is the keys 0..n-1 for some n. Writes "ready\n" to
// stdout once loaded.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "automerge/document.hpp"
#include "persistence/jobs.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path path = argv[1];
  automerge::Document document;
  std::uint64_t generation = 1;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file) {
    std::vector<std::uint8_t> bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    auto loaded = automerge::Document::load(bytes);
    if (!loaded) return 3;
    document = std::move(*loaded);
  }
  auto count = document.length(automerge::ObjId::root());
  if (!count) return 4;
  std::size_t next = *count;
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  while (true) {
    const std::string key = std::to_string(next);
    if (!document.put(automerge::ObjId::root(), key, automerge::ScalarValue(std::string("value-" + key)))) return 5;
    ++next;
    auto [sender, receiver] = worker::make_channel<tabrin::persistence::PersistenceResult>();
    tabrin::persistence::run_save_job(
        {document.fork(), path, document.heads(), generation++, std::move(sender), false, {}});
    auto result = receiver.try_receive();
    auto* message = std::get_if<tabrin::persistence::PersistenceResult>(&result);
    if (!message || std::get<tabrin::persistence::SaveOutcome>(message->outcome).error) return 6;
  }
}
