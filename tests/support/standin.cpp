#include "tests/support/standin.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/support/fixtures.h"

namespace ov::test {

StandIn::StandIn(const StandInOptions& options) : tls_(!options.cert.empty()) {
  const std::string script = (SourceDir() / "demo" / "standin" / "standin.py").string();
  for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
    port_ = FreePort();
    std::vector<std::string> args = {"python3", script, "--peer", options.peer, "--port",
                                     std::to_string(port_)};
    if (tls_) args.insert(args.end(), {"--cert", options.cert, "--key", options.key});
    if (!options.data.empty()) args.insert(args.end(), {"--data", options.data});
    for (const auto& o : options.options) args.insert(args.end(), {"--option", o});
    int out[2];
    if (pipe(out) != 0) break;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      _exit(127);
    }
    close(out[1]);
    // The stand-in prints "ready <port>" once it listens.
    FILE* f = fdopen(out[0], "r");
    char line[128] = {0};
    const bool ready = f && fgets(line, sizeof line, f) && std::strncmp(line, "ready ", 6) == 0;
    if (f) fclose(f);
    if (ready) {
      pid_ = pid;
    } else {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (pid_ <= 0) ADD_FAILURE() << "stand-in " << options.peer << " did not start";
}

StandIn::~StandIn() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string StandIn::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace ov::test
