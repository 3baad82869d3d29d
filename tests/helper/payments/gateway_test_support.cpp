#include "tests/helper/payments/gateway_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "helper/payments/gateway_http.h"

namespace ov::test {

std::vector<std::string> LogLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    // Empty lines are skipped, so "a\n\nb" gives {"a", "b"}; a last line with no newline is kept
    // by the check below.
    if (lf > start) lines.push_back(text.substr(start, lf - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

nlohmann::json Recorded(const StandIn& peer) {
  helper::HttpCall call;
  call.url = peer.base_url() + "/_standin/requests";
  const auto out = helper::HttpSend(call);
  // A transport failure or a non-200 answer gives a null value, which the filtering overload
  // iterates as empty.
  if (out.failure != helper::HttpFailure::None || out.answer.status != 200) return {};
  return nlohmann::json::parse(out.answer.body);
}

std::vector<nlohmann::json> Recorded(const StandIn& peer, const std::string& method,
                                     const std::string& path) {
  std::vector<nlohmann::json> out;
  for (const auto& r : Recorded(peer)) {
    if (r["method"] == method && r["path"] == path) out.push_back(r);
  }
  return out;
}

ByteRecorder::ByteRecorder() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address has port 0, so the kernel picks the port and getsockname reads it back.
  bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listen(fd_, 8);
  thread_ = std::thread([this] {
    for (;;) {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string bytes;
      char buffer[4096];
      for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
      close(client);
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(bytes));
      changed_.notify_all();
    }
  });
}

ByteRecorder::~ByteRecorder() {
  // Shutting the socket down makes the blocked accept fail, so the thread returns and join can
  // finish.
  shutdown(fd_, SHUT_RDWR);
  close(fd_);
  thread_.join();
}

std::vector<std::string> ByteRecorder::Connections(std::size_t count) {
  std::unique_lock lock(mutex_);
  // After five seconds, whatever has been stored is returned, even if it is fewer than count.
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return done_.size() >= count; });
  return done_;
}

}  // namespace ov::test
