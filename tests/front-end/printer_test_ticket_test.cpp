// The printers' test ticket on an in-test TCP listener standing for the printer.
#include "front-end/printer_test_ticket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "tests/support/fixtures.h"

namespace ov::front {
namespace {

TEST(PrinterTicketTest, ExactBytesReachThePrinter) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(::listen(fd, 1), 0);
  auto recibido = std::async(std::launch::async, [fd] {
    const int c = ::accept(fd, nullptr, nullptr);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    ::close(c);
    return out;
  });
  EXPECT_EQ(ImprimirPrueba("127.0.0.1", ntohs(a.sin_port)), "");
  const std::string bytes = recibido.get();
  ::close(fd);
  ASSERT_EQ(bytes.size(), 121u);
  EXPECT_EQ(bytes, TicketPrueba());
  EXPECT_EQ(bytes.substr(0, 13),
            std::string("\x1b\x40\x1b\x74\x00\x1c\x2e\x1b\x61\x01\x1d\x21\x11", 13));
  EXPECT_EQ(bytes.substr(13, 16), "Felicitaciones\n\n");
  EXPECT_EQ(bytes.substr(115), std::string("\x1d\x56\x41\x00\r\n", 6));
}

TEST(PrinterTicketTest, NothingListeningOrABadPortFails) {
  EXPECT_NE(ImprimirPrueba("127.0.0.1", test::FreePort()), "");
  for (const int puerto : {0, 70000, -1}) EXPECT_NE(ImprimirPrueba("127.0.0.1", puerto), "");
  EXPECT_NE(ImprimirPrueba("no-such-host.invalid", 9100), "");
}

}  // namespace
}  // namespace ov::front
