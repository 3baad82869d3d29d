/*
 * Runs the Python peer script of the demo folder as a child through StartReadyProcess, turning
 * StandInOptions into its command line, and stops the child in the destructor. A non-empty
 * certificate turns on HTTPS and also picks base_url's scheme.
 */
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
#include "tests/support/ready_process.h"

namespace ov::test {

StandIn::StandIn(const StandInOptions& options) : tls_(!options.cert.empty()) {
  const std::string script = (SourceDir() / "demo" / "standin" / "standin.py").string();
  // Up to three attempts, each on a fresh FreePort, until a child reports ready.
  for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
    port_ = FreePort();
    std::vector<std::string> args = {SystemPython(), script,   "--peer",
                                     options.peer,   "--port", std::to_string(port_)};
    if (tls_) args.insert(args.end(), {"--cert", options.cert, "--key", options.key});
    if (!options.data.empty()) args.insert(args.end(), {"--data", options.data});
    if (options.connect_delay_ms > 0) {
      args.insert(args.end(), {"--connect-delay", std::to_string(options.connect_delay_ms)});
    }
    if (options.keep_requests > 0) {
      args.insert(args.end(), {"--keep-requests", std::to_string(options.keep_requests)});
      // --close-silently is passed only together with a positive keep_requests.
      if (options.close_silently) args.push_back("--close-silently");
    }
    for (const auto& o : options.options) args.insert(args.end(), {"--option", o});
    // The pairs go in front of the command and env before them, giving env NAME=VALUE python
    // script ..., so the child runs with those variables.
    if (!options.env.empty()) {
      args.insert(args.begin(), options.env.begin(), options.env.end());
      args.insert(args.begin(), "env");
    }
    pid_ = StartReadyProcess(args);
  }
  if (pid_ <= 0) ADD_FAILURE() << "stand-in " << options.peer << " did not start";
}

StandIn::~StandIn() { StopProcess(pid_); }

std::string StandIn::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace ov::test
