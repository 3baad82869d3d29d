// Test helpers of the gateway clients: a TCP listener that keeps the bytes, log line splitting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/standin.h"

namespace ov::test {

// The non-empty lines of a captured log.
std::vector<std::string> LogLines(const std::string& text);

// What a gateway stand-in was sent so far, oldest first.
nlohmann::json Recorded(const StandIn& peer);
// Those of one method and path.
std::vector<nlohmann::json> Recorded(const StandIn& peer, const std::string& method,
                                     const std::string& path);

// Accepts connections on 127.0.0.1 one after the other and keeps what each one sent.
class ByteRecorder {
 public:
  ByteRecorder();
  ~ByteRecorder();
  ByteRecorder(const ByteRecorder&) = delete;
  ByteRecorder& operator=(const ByteRecorder&) = delete;
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The bytes of every connection closed so far, waiting up to a few seconds for `count`.
  std::vector<std::string> Connections(std::size_t count);

 private:
  int fd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> done_;
  std::thread thread_;
};

}  // namespace ov::test
