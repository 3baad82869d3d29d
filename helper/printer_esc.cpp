/*
 * Sends ticket text to an ESC/POS printer over raw TCP. ConnectTo resolves the address and tries
 * each resolved address with a non-blocking connect bounded by the connect timeout, then puts the
 * socket back in blocking mode; the caller then sets a send timeout on it. Print splits the text
 * at line feeds and transcodes every line to CP850 once. For each copy it sends the opening, then
 * each line or the sequences of a directive line, then two blank lines and the cut. Socket owns
 * the descriptor, so each connection closes when Print or SendRaw returns.
 */
#include "helper/printer_esc.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "helper/iconv_text.h"

namespace ov::helper {

namespace {

using namespace std::string_view_literals;

// ESC t 2 selects PC850, the table the text is transcoded to; the rest is the usual reset.
constexpr std::string_view kOpening =
    "\x1b\x40"
    "\x1b\x74\x02"
    "\x1c\x2e"
    "\x1d\x21\x00"
    "\x1b\x61\x00"
    "\x1b\x45\x00"sv;
// These are the sequences Print sends for the directive lines "@NORMAL", "@NEGRITA" and "@TITULO",
// plus the line end and the cut that end every copy.
constexpr std::string_view kAlignLeft = "\x1b\x61\x00"sv;
constexpr std::string_view kCentre = "\x1b\x61\x01"sv;
constexpr std::string_view kNormalSize = "\x1d\x21\x00"sv;
constexpr std::string_view kDoubleSize = "\x1d\x21\x11"sv;
constexpr std::string_view kBoldOff = "\x1b\x45\x00"sv;
constexpr std::string_view kBoldOn = "\x1b\x45\x01"sv;
constexpr std::string_view kCut = "\x1d\x56\x42\x00"sv;
constexpr std::string_view kFeed = "\n"sv;

// Owns one descriptor, with -1 meaning none. A move construction leaves the source empty. A move
// assignment swaps, so the source is left holding the target's old descriptor and closes it when
// it is destroyed.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Splits at the last colon, so an IPv6 literal keeps its inner colons. For example, "[::1]:9100"
// gives host "[::1]", which the bracket step reduces to "::1", and port "9100". It fails for no
// colon, an empty host or an empty port.
bool SplitAddress(const std::string& address, std::string* host, std::string* port) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
  *host = address.substr(0, colon);
  *port = address.substr(colon + 1);
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') {
    *host = host->substr(1, host->size() - 2);
  }
  return true;
}

// On success it returns empty and moves the connected socket into out; otherwise it returns the
// error of the last address tried. Each address gets its own timeout, so the total wait can reach
// the timeout times the number of resolved addresses.
std::string ConnectTo(const std::string& address, std::chrono::milliseconds timeout, Socket* out) {
  std::string host, port;
  if (!SplitAddress(address, &host, &port)) return "dirección inválida";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return gai_strerror(rc);
  }
  // Frees the resolver's list on every return path, including the early success return inside the
  // loop.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
  std::string error = "no address";
  for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    // The socket is non-blocking so that connect returns at once with EINPROGRESS, and poll can
    // then bound the wait.
    Socket s(
        socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (s.get() < 0) {
      error = std::strerror(errno);
      continue;
    }
    if (connect(s.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        error = std::strerror(errno);
        continue;
      }
      pollfd pfd{s.get(), POLLOUT, 0};
      const int ready = poll(&pfd, 1, static_cast<int>(timeout.count()));
      if (ready == 0) {
        error = "connection timed out";
        continue;
      }
      // A socket that turns writable is not necessarily connected; SO_ERROR holds the outcome of
      // the pending connect.
      int so_error = 0;
      socklen_t len = sizeof so_error;
      getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &so_error, &len);
      if (ready < 0 || so_error != 0) {
        error = std::strerror(ready < 0 ? errno : so_error);
        continue;
      }
    }
    // Blocking again, so each send waits for buffer space, bounded by the SO_SNDTIMEO the caller
    // sets next.
    const int flags = fcntl(s.get(), F_GETFL);
    fcntl(s.get(), F_SETFL, flags & ~O_NONBLOCK);
    *out = std::move(s);
    return {};
  }
  return error;
}

// One write on the connection; the cause when it failed (Print only notes it and goes on).
std::string Send(const Socket& s, std::string_view bytes) {
  // Loops because send may accept fewer bytes than asked. EINTR is retried. MSG_NOSIGNAL makes a
  // write to a closed peer fail with EPIPE instead of raising SIGPIPE.
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(s.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? std::strerror(errno) : "connection closed";
    }
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

void SetWriteTimeout(const Socket& s, std::chrono::milliseconds timeout) {
  timeval tv{};
  // For example, 10000 ms gives 10 s and 0 µs, and 1500 ms gives 1 s and 500000 µs.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

void PrinterESCNetwork::Print(std::string_view text, int copies) const {
  Socket s;
  if (const std::string error = ConnectTo(Address, ConnectTimeout, &s); !error.empty()) {
    SPDLOG_ERROR("Impresora {}: {}", Address, error);
    return;
  }
  SetWriteTimeout(s, WriteTimeout);

  // "a\nb" gives "a" and "b". A text ending in a line feed, such as "a\n", gives "a" and a final
  // empty line, which prints as a blank line.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const auto lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  std::vector<std::string> printable;
  printable.reserve(lines.size());
  // Transcoded once before the copies, and index for index with lines, so printable[i] is the
  // printed form of lines[i].
  for (const auto line : lines) printable.push_back(Utf8ToCharset(line, "CP850"));

  // A copies value of zero or less sends nothing, although the connection has still been opened.
  for (int copy = 1; copy <= copies; ++copy) {
    Send(s, kOpening);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Directives are matched against the untranscoded line and must equal the word exactly;
      // trailing spaces or a carriage return make it an ordinary printed line.
      if (lines[i] == "@NORMAL") {
        Send(s, kAlignLeft);
        Send(s, kNormalSize);
        Send(s, kBoldOff);
      } else if (lines[i] == "@NEGRITA") {
        Send(s, kAlignLeft);
        Send(s, kNormalSize);
        Send(s, kBoldOn);
      } else if (lines[i] == "@TITULO") {
        Send(s, kCentre);
        Send(s, kDoubleSize);
        Send(s, kBoldOff);
      } else {
        Send(s, printable[i]);
        Send(s, kFeed);
      }
    }
    Send(s, "\n\n");
    Send(s, kCut);
  }
}

// Returns the connect error, or else the result of the single Send.
std::string PrinterESCNetwork::SendRaw(std::string_view bytes) const {
  Socket s;
  if (std::string error = ConnectTo(Address, ConnectTimeout, &s); !error.empty()) return error;
  SetWriteTimeout(s, WriteTimeout);
  return Send(s, bytes);
}

}  // namespace ov::helper
