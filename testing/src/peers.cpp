/*
 * Checks whether the programs and packages a test relies on are present. Each check returns a
 * sentence naming what is missing, or none; missing_peer_fails() decides from CI whether a missing
 * peer fails the test instead of skipping it.
 */
#include "testkit/peers.hpp"

#include <cstdlib>
#include <strings.h>

#include "testkit/process.hpp"

namespace tabrin::testkit {

bool missing_peer_fails() {
  const char* ci = std::getenv("CI");
  // "true" in any letter case or "1": CI=TRUE fails, CI=yes does not.
  return ci && (::strcasecmp(ci, "true") == 0 || std::string(ci) == "1");
}

std::optional<std::string> missing_program(const std::string& program) {
  if (find_program(program)) return std::nullopt;
  return program + " is not installed (not found on PATH)";
}

std::filesystem::path automerge_oracle_dir() {
#ifdef TABRIN_SOURCE_DIR
  // TABRIN_SOURCE_DIR comes from the build; without it the path is relative to the working
  // directory.
  return std::filesystem::path(TABRIN_SOURCE_DIR) / "automerge" / "tools" / "oracle";
#else
  return std::filesystem::path("automerge") / "tools" / "oracle";
#endif
}

std::optional<std::string> missing_automerge_oracle() {
  if (auto node = missing_program("node")) return node;
  const auto package = automerge_oracle_dir() / "node_modules" / "@automerge" / "automerge";
  std::error_code ec;
  // The error_code overload makes an unreadable path count as missing instead of throwing.
  if (!std::filesystem::is_directory(package, ec))
    return "the reference Automerge is not installed: run \"npm ci\" in " + automerge_oracle_dir().string();
  return std::nullopt;
}

std::optional<std::string> missing_python_module(const std::string& module, const std::string& python) {
  if (auto missing = missing_program(python)) return missing;
  // The import's exit status decides: a module that fails to import counts as missing.
  const auto result = run_program({python, "-c", "import " + module}, {}, std::chrono::seconds(60));
  if (result.ok()) return std::nullopt;
  return "the Python module " + module + " is not installed for " + python;
}

}  // namespace tabrin::testkit
