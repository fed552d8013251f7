// need_peer PEER -- COMMAND [ARG...]: runs COMMAND when PEER is there; otherwise says what is
// missing and exits with 77 (CTest's skip), or with 1 under CI=true. PEER is a program on PATH,
// "automerge-oracle" (Node and the reference Automerge's packages) or "python3:MODULE".
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testkit/peers.hpp"
#include "testkit/process.hpp"

int main(int argc, char** argv) {
  using namespace tabrin::testkit;
  if (argc < 4 || std::string(argv[2]) != "--") {
    std::fprintf(stderr, "usage: need_peer PEER -- COMMAND [ARG...]\n");
    return 2;
  }
  const std::string peer = argv[1];
  std::optional<std::string> missing;
  if (peer == "automerge-oracle") missing = missing_automerge_oracle();
  else if (peer.starts_with("python3:")) missing = missing_python_module(peer.substr(8));
  else missing = missing_program(peer);
  if (missing) {
    if (missing_peer_fails()) {
      std::fprintf(stderr, "a peer is missing (CI=true makes that a failure): %s\n", missing->c_str());
      return 1;
    }
    std::printf("skipped: %s (scripts/setup installs it)\n", missing->c_str());
    return 77;
  }
  const auto program = find_program(argv[3]);
  if (!program) {
    std::fprintf(stderr, "need_peer: %s not found\n", argv[3]);
    return 1;
  }
  std::vector<char*> args(argv + 3, argv + argc);
  args.push_back(nullptr);
  ::execv(program->c_str(), args.data());
  std::perror("need_peer: exec");
  return 1;
}
