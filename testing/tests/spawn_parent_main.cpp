// spawn_parent child COMMAND [ARG...] | spawn_parent xvfb: starts COMMAND (or a private X server)
// the way tests start their programs, prints its process id on a line and waits to be killed.
// The toolkit's tests kill it to see that what it started goes with it.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "testkit/process.hpp"
#include "testkit/x_display.hpp"

int main(int argc, char** argv) {
  using namespace tabrin::testkit;
  const std::string mode = argc > 1 ? argv[1] : "";
  std::optional<XServer> server;
  pid_t started = -1;
  if (mode == "child" && argc > 2) {
    started = spawn(std::vector<std::string>(argv + 2, argv + argc));
  } else if (mode == "xvfb") {
    std::string why;
    server = XServer::start(320, 200, &why);
    if (!server) std::fprintf(stderr, "spawn_parent: %s\n", why.c_str());
    else started = server->pid();
  } else {
    std::fprintf(stderr, "usage: spawn_parent child COMMAND [ARG...] | spawn_parent xvfb\n");
    return 2;
  }
  if (started <= 0) return 1;
  std::printf("%d\n", static_cast<int>(started));
  std::fflush(stdout);
  while (true) ::pause();
}
