// A SQL Server Browser on loopback UDP for the tests: answers one CLNT_BCAST_EX request with the
// given instance records (SVR_RESP).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace ov::test {

// Answers one datagram at most: the thread makes a single recvfrom and then ends.
class SsrpAnswerer {
 public:
  explicit SsrpAnswerer(std::string records) : records_(std::move(records)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 on loopback; getsockname reads back the port the system picked.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      unsigned char buf[16];
      sockaddr_in from{};
      socklen_t flen = sizeof from;
      const ssize_t n =
          recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
      // Only a one-byte 0x02 request is answered; anything else ends the thread unanswered.
      if (n == 1 && buf[0] == 0x02) {
        got_request_ = true;
        // The two spaces hold the records' length, little-endian, after the 0x05 byte: 300 bytes
        // of records give 0x2C then 0x01.
        std::string reply = "\x05  " + records_;
        reply[1] = static_cast<char>(records_.size() & 0xFF);
        reply[2] = static_cast<char>(records_.size() >> 8);
        sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), flen);
      }
    });
  }
  // shutdown ends a recvfrom still waiting, so the join returns when no request came.
  ~SsrpAnswerer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  bool got_request() const { return got_request_; }

 private:
  std::string records_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> got_request_{false};
  std::thread thread_;
};

}  // namespace ov::test
