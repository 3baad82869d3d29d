// A blocking web-socket client for the tests, with a time limit on every read.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace ov::test {

class WsClient {
 public:
  // Connects to ws://127.0.0.1:port<target>.
  WsClient(int port, const std::string& target);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;
  // The next text frame, or nothing when none arrives in time.
  std::optional<std::string> Read(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Sends one text frame; false when it could not be written.
  bool Write(const std::string& text);
  void Close();

 private:
  // Beast stays in one unit: the test files that use the client compile much faster.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ov::test
