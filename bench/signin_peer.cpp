// A sign-in peer that answers at once, so a load run of a company route measures the service:
// every request gets the ERP web API's accepted sign-in of one user.
//   signin_peer <port> [user] [threads]
#include <cstdio>
#include <iostream>
#include <string>

#include "bench/instant_signin.h"
#include "bench/stop_signal.h"
#include "service/http/http_engine.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: signin_peer <port> [user] [threads]\n";
    return 2;
  }
  const std::string user = argc > 2 ? argv[2] : "SUPERVISOR";
  ov::rest::EngineOptions options;
  options.io_threads = argc > 3 ? static_cast<unsigned>(std::stoul(argv[3])) : 1;
  ov::rest::Engine engine(options);
  ov::bench::AnswerEverySignIn(engine, user);
  auto port = engine.Listen("127.0.0.1:" + std::string(argv[1]));
  if (!port) {
    std::cerr << port.error() << "\n";
    return 1;
  }
  std::printf("ready %d\n", *port);
  std::fflush(stdout);
  ov::bench::WaitForStopSignal();
  engine.Stop();
  return 0;
}
