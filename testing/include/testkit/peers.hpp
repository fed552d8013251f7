// The programs tests talk to but do not build (Xvfb, xdotool, xclip, LibreOffice, Node and the
// reference Automerge's packages, openpyxl): whether one is there, and what a test does when it is
// not. Outside CI a missing peer skips the test that needs it; with CI=true in the environment it
// fails the test instead, so that a CI run cannot pass by skipping what it was meant to check.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tabrin::testkit {

// Whether CI=true (or CI=1) is set: a missing peer is then a failure.
bool missing_peer_fails();

// Why `program` cannot be used, or none when it is on PATH.
std::optional<std::string> missing_program(const std::string& program);
// Why the reference Automerge cannot be run (Node missing, or its packages not installed under
// automerge/tools/oracle), or none.
std::optional<std::string> missing_automerge_oracle();
// Why `<python> -c "import <module>"` fails, or none. The tests run Debian's interpreter, which is
// where the setup script installs the modules.
std::optional<std::string> missing_python_module(const std::string& module,
                                                 const std::string& python = "/usr/bin/python3");

// The reference Automerge's folder (automerge/tools/oracle of the source tree).
std::filesystem::path automerge_oracle_dir();

}  // namespace tabrin::testkit

// Skips (or, under CI=true, fails) the current test when `why` (a std::optional<std::string>, as the
// missing_* helpers give) holds a reason. Returns from the calling function either way.
#define TABRIN_NEED_PEER(why)                                                                        \
  do {                                                                                               \
    if (const std::optional<std::string> tabrin_missing_ = (why)) {                                  \
      if (::tabrin::testkit::missing_peer_fails())                                                   \
        GTEST_FAIL() << "a peer is missing (CI=true makes that a failure): " << *tabrin_missing_;    \
      else                                                                                           \
        GTEST_SKIP() << *tabrin_missing_ << " (scripts/setup installs it)";                          \
    }                                                                                                \
  } while (false)
