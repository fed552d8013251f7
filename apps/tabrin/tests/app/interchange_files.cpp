/*
 * Test helpers that write a CSV file of exactly the 64 MiB import limit and run LibreOffice's
 * headless converter as a child process with its output discarded.
 */
#include "interchange_files.hpp"

#include <chrono>
#include <cstdint>
#include <fstream>

#include "testkit/process.hpp"

namespace tabrin::app::testing {

namespace fs = std::filesystem;

void write_64mib_csv(const fs::path& p) {
  std::ofstream out(p, std::ios::binary);
  const std::string field(100, 'v');
  std::uint64_t written = 0;
  for (int r = 0; r < 640; ++r) {
    for (int c = 0; c < 100; ++c) out << (c ? "," : "") << field;
    out << "\n";
    // Each row is 100 fields of 100 bytes plus 99 commas and a newline, 10,100 bytes; after 640
    // rows, 6,464,000 bytes.
    written += 100 * 101;
  }
  // Pads with newlines up to 67,108,864 bytes.
  out << std::string(64ull * 1024 * 1024 - written, '\n');
}

bool office_convert(const fs::path& profile, const std::string& filter, const fs::path& input, const fs::path& outdir,
                    const std::vector<std::string>& env) {
  const pid_t pid = testkit::spawn({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless",
                                    "--norestore", "--convert-to", filter, "--outdir", outdir.string(), input.string()},
                                   env, {.out = testkit::kDiscard, .err = testkit::kDiscard});
  // Succeeds only when the spawn gave a pid and wait_exit reported 0 within five minutes.
  return pid > 0 && testkit::wait_exit(pid, std::chrono::minutes(5)) == 0;
}

}  // namespace tabrin::app::testing
