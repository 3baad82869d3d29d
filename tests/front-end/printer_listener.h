// A TCP listener on a free loopback port standing for a ticket printer: it takes one connection
// and answers everything it received once the peer closes.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>

namespace ov::front {

class ImpresoraDePrueba {
 public:
  ImpresoraDePrueba() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    EXPECT_EQ(::listen(fd_, 1), 0);
    puerto_ = ntohs(a.sin_port);
    recibido_ = std::async(std::launch::async, [fd = fd_] {
      const int c = ::accept(fd, nullptr, nullptr);
      std::string out;
      if (c < 0) return out;
      char buf[512];
      for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;)
        out.append(buf, static_cast<size_t>(n));
      ::close(c);
      return out;
    });
  }
  ~ImpresoraDePrueba() {
    // Ends a pending accept when nothing connected.
    ::shutdown(fd_, SHUT_RDWR);
    if (recibido_.valid()) recibido_.wait();
    ::close(fd_);
  }
  int Puerto() const { return puerto_; }
  std::string Recibido() { return recibido_.get(); }

 private:
  int fd_ = -1;
  int puerto_ = 0;
  std::future<std::string> recibido_;
};

}  // namespace ov::front
