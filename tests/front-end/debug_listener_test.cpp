// The debug listener: line rules, answers, loopback only, and lines reaching the UI thread.
#include "front-end/debug_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QObject>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/fixtures.h"

namespace ov::front {
namespace {

// Each case gives a method, a path and a body and expects the exact line. From the table,
// CommandType follows the method (HEAD 1, GET 2, POST 3, DELETE 4, PUT 5, TRACE 6, any other such
// as PATCH 0). The escapes \n and \t vanish whole, while any other backslash alone is dropped
// ("x\y" gives "xy"). A JSON body comes back compact, with "mensaje" before "titulo" in the one
// case here.
TEST(LineaDebugTest, HeadAndBodyRules) {
  struct Caso {
    const char* metodo;
    const char* ruta;
    const char* cuerpo;
    const char* linea;
  };
  // The expected form is "URI: <path>\tCommandType: <n>\r\n<body>\r\n"; an empty body still ends
  // with its own CRLF.
  const Caso casos[] = {
      {"POST", "/x", "a\\nb", "URI: /x\tCommandType: 3\r\nab\r\n"},
      {"GET", "/debug", "{ \"titulo\" : \"T\",\n \"mensaje\": \"c:\\\\d\" }",
       "URI: /debug\tCommandType: 2\r\n{\"mensaje\":\"c:d\",\"titulo\":\"T\"}\r\n"},
      {"GET", "/debug", "not json\\t!", "URI: /debug\tCommandType: 2\r\nnot json!\r\n"},
      {"HEAD", "/", "", "URI: /\tCommandType: 1\r\n\r\n"},
      {"DELETE", "/a", "x\\y", "URI: /a\tCommandType: 4\r\nxy\r\n"},
      {"PUT", "/a", "", "URI: /a\tCommandType: 5\r\n\r\n"},
      {"TRACE", "/a", "", "URI: /a\tCommandType: 6\r\n\r\n"},
      {"PATCH", "/a", "", "URI: /a\tCommandType: 0\r\n\r\n"},
  };
  for (const auto& c : casos) {
    // The method and body are streamed into the failure message so that a failing row can be
    // identified.
    EXPECT_EQ(LineaDebug(c.metodo, c.ruta, c.cuerpo), c.linea) << c.metodo << " " << c.cuerpo;
  }
}

// Sends raw bytes to host:port and answers the reply (until the peer closes or 2 s pass).
std::string Enviar(const char* host, int puerto, const std::string& pedido, int familia = AF_INET) {
  const int fd = ::socket(familia, SOCK_STREAM, 0);
  // The two-second receive timeout makes recv return when the listener never answers or never
  // closes, so the test cannot hang.
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int r;
  // The family picks the IPv4 or IPv6 address structure; host must be a numeric literal, since
  // inet_pton parses it and no name lookup is done.
  if (familia == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    ::inet_pton(AF_INET, host, &a.sin_addr);
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(puerto));
    ::inet_pton(AF_INET6, host, &a.sin6_addr);
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // Any connect failure, not only a refusal, yields the "refused" string that the loopback and
  // restart tests compare against.
  if (r != 0) {
    ::close(fd);
    return "refused";
  }
  ::send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  // Reading stops on close, timeout or error (n <= 0), or once the blank line ending the headers
  // has arrived. A peer that keeps the connection open therefore does not cost the full two
  // seconds. The reply may hold only the status line and headers.
  for (;;) {
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.find("\r\n\r\n") != std::string::npos) break;
  }
  ::close(fd);
  return out;
}

class DebugListenerTest : public ::testing::Test {
 protected:
  // The delivery callback fails the test if it runs off the application's main thread. It keeps
  // only lines flagged true. receptor_, modo_ and lineas_ are declared before sync_ and listener_,
  // so they exist before the lambda and the listener use them.
  DebugListenerTest()
      : sync_(&receptor_,
              [this](const std::string& t, bool siempre) {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                if (siempre) lineas_.push_back(t);
              }),
        listener_(sync_, modo_) {}

  // Sends on another thread while the UI thread runs its events, as the window does.
  std::string Pedir(const std::string& pedido, const char* host = "127.0.0.1",
                    int familia = AF_INET) {
    // The request runs on its own thread; capturing by reference holds because f.get() is reached
    // before the locals go away.
    auto f = std::async(std::launch::async, [&] { return Enviar(host, puerto_, pedido, familia); });
    // Polling every 5 ms while processing events lets lines queued to the main thread reach
    // lineas_ during the request rather than after it.
    while (f.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      QCoreApplication::processEvents();
    }
    return f.get();
  }

  QObject receptor_;
  // modo_ is atomic because the listener reads it from its own thread while the test flips it.
  std::atomic<bool> modo_{true};
  std::vector<std::string> lineas_;
  TLogSync sync_;
  DebugListener listener_;
  // FreePort gives a port that was free when the fixture was built; listener_ does not bind until
  // Reiniciar.
  int puerto_ = test::FreePort();
};

TEST_F(DebugListenerTest, EveryRequestGets200AndOptionsWritesNothing) {
  listener_.Reiniciar(puerto_);
  // This is a preflight carrying a foreign Origin. It must get 200 and the method and header
  // lists, but no Allow-Origin or Allow-Credentials, and it must produce no line.
  const std::string opciones =
      Pedir("OPTIONS /debug HTTP/1.1\r\nHost: x\r\nOrigin: http://evil.example\r\n\r\n");
  // rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_EQ(opciones.rfind("HTTP/1.1 200", 0), 0u) << opciones;
  EXPECT_NE(opciones.find("Access-Control-Allow-Methods: POST, GET, OPTIONS, DELETE, PUT"),
            std::string::npos);
  EXPECT_NE(opciones.find("Access-Control-Allow-Headers: Authorization, Content-Type, Login-UID"),
            std::string::npos);
  EXPECT_EQ(opciones.find("Allow-Origin"), std::string::npos);
  EXPECT_EQ(opciones.find("Allow-Credentials"), std::string::npos);
  EXPECT_TRUE(lineas_.empty());

  // Content-Length 4 covers the four bytes a, backslash, n, b, which become "ab".
  const std::string post = Pedir("POST /x HTTP/1.1\r\nContent-Length: 4\r\n\r\na\\nb");
  EXPECT_EQ(post.rfind("HTTP/1.1 200", 0), 0u) << post;
  // ASSERT rather than EXPECT, because the next line indexes lineas_[0].
  ASSERT_EQ(lineas_.size(), 1u);
  EXPECT_EQ(lineas_[0], "URI: /x\tCommandType: 3\r\nab\r\n");

  // With debug mode off the request is still answered, but no line is kept.
  modo_ = false;
  Pedir("GET /debug HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_EQ(lineas_.size(), 1u) << "debug mode off drops the line";
}

TEST_F(DebugListenerTest, ServesLoopbackOnly) {
  listener_.Reiniciar(puerto_);
  // The IPv6 loopback must accept a connection too.
  EXPECT_NE(Pedir("GET / HTTP/1.1\r\n\r\n", "::1", AF_INET6), "refused");
  // Every non-loopback IPv4 address of the machine must be refused; on a machine with only
  // loopback the loop checks nothing.
  for (const auto& a : QNetworkInterface::allAddresses()) {
    if (a.isLoopback() || a.protocol() != QAbstractSocket::IPv4Protocol) continue;
    EXPECT_EQ(Pedir("GET / HTTP/1.1\r\n\r\n", a.toString().toStdString().c_str()), "refused")
        << a.toString().toStdString();
  }
}

TEST_F(DebugListenerTest, RestartMovesToTheNewPortAndABusyPortRaises) {
  listener_.Reiniciar(puerto_);
  const int otro = test::FreePort();
  listener_.Reiniciar(otro);
  // After a restart the old port no longer accepts.
  EXPECT_EQ(Pedir("GET / HTTP/1.1\r\n\r\n"), "refused");
  // Pedir always uses puerto_, so it is switched to the new port.
  puerto_ = otro;
  EXPECT_EQ(Pedir("GET / HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);

  QObject r2;
  TLogSync s2(&r2, [](const std::string&, bool) {});
  DebugListener segundo(s2, modo_);
  // A second listener on a port already held must throw, and so must port 0.
  EXPECT_THROW(segundo.Reiniciar(otro), std::runtime_error);
  EXPECT_THROW(segundo.Reiniciar(0), std::runtime_error);
}

}  // namespace
}  // namespace ov::front
