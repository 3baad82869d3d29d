// Starts one of the project's loopback stand-ins of an outside peer for the life of a test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ov::test {

struct StandInOptions {
  std::string peer;                  // module demo/standin/peers/<peer>.py
  std::string cert, key;             // serve HTTPS with these PEM files when set
  std::string data;                  // --data folder for the peer
  std::vector<std::string> options;  // KEY=VALUE passed as --option
  std::vector<std::string> env;      // NAME=VALUE set in the peer's environment (its TZ, say)
  int connect_delay_ms = 0;          // each new connection waits so long, as over a network
  int keep_requests = 0;             // a connection closes after so many answers (0: never)
  bool close_silently = false;       // its last answer does not say so
};

class StandIn {
 public:
  explicit StandIn(const StandInOptions& options);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string base_url() const;
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace ov::test
