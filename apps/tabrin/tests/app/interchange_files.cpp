#include "interchange_files.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>

#include "child_process.hpp"

namespace tabrin::app::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tabrin-io-XXXXXX").string();
  path = ::mkdtemp(tmpl.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_64mib_csv(const fs::path& p) {
  std::ofstream out(p, std::ios::binary);
  const std::string field(100, 'v');
  std::uint64_t written = 0;
  for (int r = 0; r < 640; ++r) {
    for (int c = 0; c < 100; ++c) out << (c ? "," : "") << field;
    out << "\n";
    written += 100 * 101;
  }
  out << std::string(64ull * 1024 * 1024 - written, '\n');
}

bool have_office() { return find_program("soffice").has_value(); }

bool office_convert(const fs::path& profile, const std::string& filter, const fs::path& input, const fs::path& outdir,
                    const std::vector<std::string>& env) {
  const auto soffice = find_program("soffice");
  if (!soffice) return false;
  const pid_t pid = spawn({soffice->string(), "-env:UserInstallation=file://" + profile.string(), "--headless",
                           "--norestore", "--convert-to", filter, "--outdir", outdir.string(), input.string()},
                          env, {.out = kDiscard, .err = kDiscard});
  if (pid < 0) return false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      stop(pid, SIGKILL);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tabrin::app::testing
